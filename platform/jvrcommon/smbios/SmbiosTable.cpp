/*
 * Walks the table with one moving position and cuts each structure into its formatted bytes and
 * its list of strings. Both are copied into a SmbiosStructure, which no longer needs the table
 * afterwards. Fields are decoded on demand: the wider readers are built from the narrower ones,
 * and each checks its whole width first, so a field cut off by the end reads as 0 instead of as a
 * partial number.
 */
#include "platform/jvrcommon/smbios/SmbiosTable.h"

#include <cstring>
#include <utility>

namespace {

const unsigned headerLength = 4;
const uint8_t endOfTable = 127;

}  // namespace

SmbiosStructure::SmbiosStructure(std::vector<uint8_t> formattedArea, std::vector<std::string> texts)
    : formatted(std::move(formattedArea)), strings(std::move(texts)) {}

bool SmbiosStructure::Has(unsigned offset, unsigned size) const {
    // The size is compared with what remains after the offset, because offset + size could wrap
    // around for large arguments.
    return offset <= formatted.size() && size <= formatted.size() - offset;
}

uint8_t SmbiosStructure::Byte(unsigned offset) const { return Has(offset, 1) ? formatted[offset] : 0; }

uint16_t SmbiosStructure::Word(unsigned offset) const {
    // The low byte comes first: the bytes 34 12 give 0x1234.
    return Has(offset, 2) ? static_cast<uint16_t>(formatted[offset] | formatted[offset + 1] << 8) : 0;
}

uint32_t SmbiosStructure::DWord(unsigned offset) const {
    return Has(offset, 4) ? static_cast<uint32_t>(Word(offset)) | static_cast<uint32_t>(Word(offset + 2)) << 16 : 0;
}

uint64_t SmbiosStructure::QWord(unsigned offset) const {
    return Has(offset, 8) ? static_cast<uint64_t>(DWord(offset)) | static_cast<uint64_t>(DWord(offset + 4)) << 32 : 0;
}

std::string SmbiosStructure::String(unsigned offset) const {
    uint8_t number = Byte(offset);
    if (number == 0 || number > strings.size())
        return "";
    return strings[number - 1];
}

std::vector<SmbiosStructure> ParseSmbiosTable(const std::vector<uint8_t>& table) {
    std::vector<SmbiosStructure> structures;
    size_t at = 0;
    while (table.size() - at >= headerLength) {
        uint8_t type = table[at];
        uint8_t length = table[at + 1];
        // The minimum of four also keeps Type and Length, which read bytes 0 and 1 without a
        // check, inside the formatted area.
        if (length < headerLength || length > table.size() - at)
            break;
        std::vector<uint8_t> formatted(table.begin() + at, table.begin() + at + length);

        // The string set: texts ended by a zero byte, the set by one more.
        // A structure without strings ends with two zero bytes.
        std::vector<std::string> strings;
        size_t next = at + length;
        bool closed = false;
        // The loop below would take the first of these two zeros as an empty string and report one
        // string instead of none.
        if (table.size() - next >= 2 && table[next] == 0 && table[next + 1] == 0) {
            next += 2;
            closed = true;
        } else {
            while (next < table.size()) {
                const void* end = std::memchr(&table[next], 0, table.size() - next);
                if (!end)
                    break;
                size_t stop = static_cast<const uint8_t*>(end) - table.data();
                strings.emplace_back(reinterpret_cast<const char*>(&table[next]), stop - next);
                next = stop + 1;
                // For "A", 0, "B", 0, 0 the zero after B's terminator closes the set with two
                // strings.
                if (next < table.size() && table[next] == 0) {
                    ++next;
                    closed = true;
                    break;
                }
            }
        }
        // Bytes ran out inside the string set, so this structure is dropped and the earlier ones
        // are kept.
        if (!closed)
            break;
        structures.emplace_back(std::move(formatted), std::move(strings));
        if (type == endOfTable)
            break;
        at = next;
    }
    return structures;
}
