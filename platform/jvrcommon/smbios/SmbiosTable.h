// Splits a raw SMBIOS structure table (the bytes Linux exposes as
// /sys/firmware/dmi/tables/DMI) into its structures. Nothing here trusts the
// table: every field read is checked against the structure's length.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <cstdint>
#include <string>
#include <vector>

class JVRCOMMON_API SmbiosStructure {
public:
    SmbiosStructure(std::vector<uint8_t> formatted, std::vector<std::string> strings);

    uint8_t Type() const { return formatted[0]; }
    uint8_t Length() const { return formatted[1]; }
    uint16_t Handle() const { return Word(2); }

    // Whether the formatted area holds `size` bytes from `offset` on.
    bool Has(unsigned offset, unsigned size) const;
    // Little-endian fields of the formatted area; 0 beyond its end.
    uint8_t Byte(unsigned offset) const;
    uint16_t Word(unsigned offset) const;
    uint32_t DWord(unsigned offset) const;
    uint64_t QWord(unsigned offset) const;
    // The string that the byte at `offset` numbers (from 1); empty for 0, for
    // a number beyond the string set and beyond the formatted area.
    std::string String(unsigned offset) const;

    const std::vector<uint8_t>& Formatted() const { return formatted; }
    const std::vector<std::string>& Strings() const { return strings; }

private:
    std::vector<uint8_t> formatted;  // header included
    std::vector<std::string> strings;
};

// The structures of the table in order, through the end-of-table structure
// (type 127) or the last whole structure: a structure shorter than its
// header, or one that runs past the end of the table, ends the walk.
JVRCOMMON_API std::vector<SmbiosStructure> ParseSmbiosTable(const std::vector<uint8_t>& table);
