/*
 * Turns a raw SMBIOS table into an XML document with one element per structure. DecodeSmbiosTable
 * has the bytes split by ParseSmbiosTable, picks a decode function by type number through InfoFor,
 * and lets it fill the element through a StructureWriter. The decode functions hold the field
 * offsets and code tables, while the writer checks the structure's length and pairs the readable
 * value with its raw number. A type without its own decode function is written as a hex dump with
 * its strings. No state is kept from one table to the next.
 */
#include "platform/jvrcommon/smbios/SmbiosDecoder.h"

#include "platform/jvrcommon/base/JvrStrings.h"
#include "platform/jvrcommon/machine/MachineText.h"
#include "platform/jvrcommon/smbios/SmbiosTable.h"
#include "xml/TextHelpers.h"
#include "xml/smbdef.h"
#include "xml/xmldef.h"

#include <initializer_list>

namespace {

// One entry of a lookup table. CodeText compares value with the whole field, but BitNames takes it
// as a bit position, so 3 there stands for the mask 0x08. A Codes list does not own its entries: a
// list written inside a call lives only until that call's statement ends, so a callee must not
// keep it.
struct Code {
    unsigned value;
    const char* text;
};
using Codes = std::initializer_list<Code>;

// Searches the list in order and returns the first match, so a duplicate value later in the list
// is never reached. A value without an entry is still reported with its number, for example "Out
// of spec (21)", so gaps in the tables show up in the output.
std::string CodeText(Codes codes, unsigned value) {
    for (const Code& code : codes)
        if (code.value == value)
            return code.text;
    return strprintf("Out of spec (%u)", value);
}

// The names of the bits that are set, separated by blanks; "None" when no
// named bit is set.
std::string BitNames(Codes bits, unsigned value) {
    // With sramTypes, 0x0028 has bits 3 and 5 set and gives "Burst Synchronous". The order is that
    // of the list, not of the bits, and a set bit without a name leaves no trace in this text; it
    // shows only in the raw number that Bits writes beside it.
    std::string text;
    for (const Code& bit : bits) {
        if (value & (1u << bit.value))
            text += (text.empty() ? "" : " ") + std::string(bit.text);
    }
    return text.empty() ? "None" : text;
}

// The form used for raw attributes: one decimal digit below ten, otherwise uppercase hexadecimal
// with an H suffix. So 9 gives "9", 10 gives "AH" and 64 gives "40H".
std::string RawText(uint64_t number) {
    return number < 10 ? strprintf("%u", static_cast<unsigned>(number))
                       : strprintf("%llXH", static_cast<unsigned long long>(number));
}

// Shared by the handle attribute of an element and by the properties that refer to other
// structures, so both have the same four-digit form and a reader can match them as text.
std::string HandleText(unsigned handle) { return strprintf("0x%04X", handle); }

// Sizes in kilobytes as a reader would write them.
std::string SizeText(uint64_t kilobytes) {
    // Only exact multiples move up a unit, so nothing is rounded: 1048576 gives "1 GB", 2048 gives
    // "2 MB" and 1536 stays "1536 KB". Zero divides evenly by everything, so without the test for
    // it an empty size would read "0 GB" instead of "0 KB".
    if (kilobytes != 0 && kilobytes % (1024 * 1024) == 0)
        return strprintf("%llu GB", static_cast<unsigned long long>(kilobytes / (1024 * 1024)));
    if (kilobytes != 0 && kilobytes % 1024 == 0)
        return strprintf("%llu MB", static_cast<unsigned long long>(kilobytes / 1024));
    return strprintf("%llu KB", static_cast<unsigned long long>(kilobytes));
}

// Adds the properties of one structure, skipping fields that lie beyond the
// structure's length (older table versions have fewer fields).
class StructureWriter {
public:
    // Keeps references to both arguments, so the structure and the element must outlive the
    // writer. DecodeSmbiosTable creates a new writer for each structure inside its loop.
    StructureWriter(const SmbiosStructure& data, XmlObject& element) : s(data), e(element) {}

    // The writer's other methods all end here. An empty raw text means that the value has no
    // separate raw form, and the attribute is then left out instead of being written empty.
    void Property(const char* name, const char* caption, const std::string& value, const std::string& raw = "",
                  int flag = xafPhysical) {
        XmlObject* property = e.AddProperty(name, caption, value, flag);
        if (!raw.empty())
            property->SetAttribute(smbdef::raw, raw);
    }
    // Does no length check of its own: the caller must have tested the field with Has before
    // reading the number. The raw attribute is derived from the number passed in, so a masked or
    // converted number appears there in its changed form.
    void Number(const char* name, const char* caption, uint64_t number, const std::string& value) {
        Property(name, caption, value, RawText(number));
    }

    // In SMBIOS a text field holds a one-byte number that points into the strings behind the
    // structure, so one byte is all that must be present here. The text passes through
    // CleanMachineText before it is written.
    void String(unsigned offset, const char* name, const char* caption) {
        if (s.Has(offset, 1))
            Property(name, caption, CleanMachineText(s.String(offset)));
    }
    // The format receives exactly one unsigned long long, so a caller that passes its own must use
    // one matching conversion such as %llu or %llX. Unlike in Measure, a zero here is a real count
    // and is written as "0".
    void Count(unsigned offset, unsigned width, const char* name, const char* caption, const char* format = "%llu") {
        if (!s.Has(offset, width))
            return;
        uint64_t number = Read(offset, width);
        Number(name, caption, number, strprintf(format, static_cast<unsigned long long>(number)));
    }
    // A number where 0 means that it is not known.
    void Measure(unsigned offset, unsigned width, const char* name, const char* caption, const char* unit) {
        if (!s.Has(offset, width))
            return;
        uint64_t number = Read(offset, width);
        Number(name, caption, number,
               number ? strprintf("%llu %s", static_cast<unsigned long long>(number), unit) : "Unknown");
    }
    // The mask is applied before the lookup and before the raw attribute is made, so both show the
    // masked value only. With mask 0x7F a byte of 0x83 is looked up as 3 and its raw text is "3".
    void Coded(unsigned offset, const char* name, const char* caption, Codes codes, unsigned mask = 0xFF) {
        if (!s.Has(offset, 1))
            return;
        unsigned value = s.Byte(offset) & mask;
        Number(name, caption, value, CodeText(codes, value));
    }
    // Reads a 16-bit field, so the positions in the list have to lie between 0 and 15.
    void Bits(unsigned offset, const char* name, const char* caption, Codes bits) {
        if (!s.Has(offset, 2))
            return;
        unsigned value = s.Word(offset);
        Number(name, caption, value, BitNames(bits, value));
    }
    void Handle(unsigned offset, const char* name, const char* caption) {
        if (!s.Has(offset, 2))
            return;
        unsigned handle = s.Word(offset);
        std::string text = HandleText(handle);
        // All ones is the SMBIOS mark for a missing reference. The value says so in words, while
        // the raw attribute still carries "0xFFFF".
        if (handle == 0xFFFF)
            Property(name, caption, "Not Provided", text);
        else
            Property(name, caption, text, text);
    }
    // The offset serves only to test that the 32-bit field exists. The value comes from the
    // caller, because it may have been taken from the extended fields instead. Value and raw
    // attribute are the same kilobyte number in RawText form.
    void Address(unsigned offset, const char* name, const char* caption, uint64_t kilobytes) {
        if (s.Has(offset, 4))
            Property(name, caption, RawText(kilobytes), RawText(kilobytes));
    }

private:
    // Callers check the length with Has first. Any width other than 1, 2 or 4 is read as eight
    // bytes, so a new width needs its own case.
    uint64_t Read(unsigned offset, unsigned width) const {
        switch (width) {
        case 1: return s.Byte(offset);
        case 2: return s.Word(offset);
        case 4: return s.DWord(offset);
        default: return s.QWord(offset);
        }
    }

    // Both are borrowed from the caller for the time of one decode call.
    const SmbiosStructure& s;
    XmlObject& e;
};

// At namespace scope the entries behind the list live as long as the list itself, so the chassis
// fields that share it can use it at any time while the program runs.
const Codes enabledStates = {{1, "Other"},   {2, "Unknown"},  {3, "Safe"},
                             {4, "Warning"}, {5, "Critical"}, {6, "Non-recoverable"}};

void DecodeBios(const SmbiosStructure& s, StructureWriter& w) {
    w.String(0x04, smbdef::vendor, "Vendor");
    w.String(0x05, smbdef::biosVersion, "Version");
    w.String(0x08, smbdef::biosReleaseDate, "Release Date");
    if (s.Has(0x09, 1)) {
        // The byte counts 64 KB blocks less one: 0x7F gives 128 * 64 = 8192 KB, shown as "8 MB".
        // The ull suffix makes the arithmetic 64-bit from the start.
        uint64_t kilobytes = (s.Byte(0x09) + 1ull) * 64;
        // 0xFF means that the size is in the extended word, whose low 14 bits are the amount and
        // whose top two bits are the unit: 1 for gigabytes, and anything else is taken as
        // megabytes. So 0x0020 gives 32 MB and 0x4001 gives 1 GB. When the structure is too short
        // for that word, the byte formula stands and gives 256 * 64 KB = 16 MB.
        if (s.Byte(0x09) == 0xFF && s.Has(0x18, 2)) {
            unsigned extended = s.Word(0x18);
            kilobytes = (extended & 0x3FFFull) * (extended >> 14 == 1 ? 1024 * 1024 : 1024);
        }
        w.Number(smbdef::size, "ROM Size", kilobytes, SizeText(kilobytes));
    }
    // A major release of 0xFF means that the firmware does not state its release, so both numbers
    // are left out rather than shown as 255.
    if (s.Has(0x14, 2) && s.Byte(0x14) != 0xFF) {
        w.Count(0x14, 1, smbdef::majorVersion, "System BIOS Major Release");
        w.Count(0x15, 1, smbdef::minorVersion, "System BIOS Minor Release");
    }
}

// Reads 16 bytes from the offset without a length check, so the caller must make it, as
// DecodeSystem does. All zero and all ones are reserved by the standard for an identifier that is
// absent or not yet set, and they are answered in words before any formatting.
std::string UuidText(const SmbiosStructure& s, unsigned offset) {
    bool allZero = true;
    bool allOnes = true;
    for (unsigned i = 0; i < 16; ++i) {
        allZero = allZero && s.Byte(offset + i) == 0;
        allOnes = allOnes && s.Byte(offset + i) == 0xFF;
    }
    if (allZero)
        return "Not Present";
    if (allOnes)
        return "Not Settable";
    // The first three fields are stored little-endian.
    std::string text = strprintf("%08X-%04X-%04X-", s.DWord(offset), s.Word(offset + 4), s.Word(offset + 6));
    // The last eight bytes are printed in stored order, with a dash before the tenth to close the
    // fourth group. Stored bytes 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF give
    // 00112233-4455-6677-8899-AABBCCDDEEFF.
    for (unsigned i = 8; i < 16; ++i)
        text += strprintf(i == 10 ? "-%02X" : "%02X", s.Byte(offset + i));
    return text;
}

void DecodeSystem(const SmbiosStructure& s, StructureWriter& w) {
    w.String(0x04, smbdef::manufacturer, "Manufacturer");
    w.String(0x05, smbdef::productName, "Product Name");
    w.String(0x06, smbdef::version, "Version");
    w.String(0x07, smbdef::serialNumber, "Serial Number");
    // The identifier is written only when all 16 bytes are present. Older tables end the structure
    // before it, and the fields after it then drop out through the writer's own checks.
    if (s.Has(0x08, 16))
        w.Property(smbdef::universalUniqueID, "UUID", UuidText(s, 0x08));
    w.Coded(0x18, "wakeUpType", "Wake-up Type",
            {{0, "Reserved"},
             {1, "Other"},
             {2, "Unknown"},
             {3, "APM Timer"},
             {4, "Modem Ring"},
             {5, "LAN Remote"},
             {6, "Power Switch"},
             {7, "PCI PME#"},
             {8, "AC Power Restored"}});
    w.String(0x19, "skuNumber", "SKU Number");
    w.String(0x1A, smbdef::family, "Family");
}

// Every field goes through the writer, so the structure itself is not needed here. The parameter
// remains because TypeInfo's function pointer requires this signature.
void DecodeBoard(const SmbiosStructure&, StructureWriter& w) {
    w.String(0x04, smbdef::manufacturer, "Manufacturer");
    w.String(0x05, smbdef::product, "Product Name");
    w.String(0x06, smbdef::version, "Version");
    w.String(0x07, smbdef::serialNumber, "Serial Number");
    w.String(0x08, smbdef::assetTagNumber, "Asset Tag");
    w.String(0x0A, smbdef::location, "Location In Chassis");
    w.Handle(0x0B, "chassisHandle", "Chassis Handle");
    w.Coded(0x0D, "boardType", "Type",
            {{1, "Unknown"},
             {2, "Other"},
             {3, "Server Blade"},
             {4, "Connectivity Switch"},
             {5, "System Management Module"},
             {6, "Processor Module"},
             {7, "I/O Module"},
             {8, "Memory Module"},
             {9, "Daughter Board"},
             {10, "Motherboard"},
             {11, "Processor+Memory Module"},
             {12, "Processor+I/O Module"},
             {13, "Interconnect Board"}});
}

void DecodeChassis(const SmbiosStructure& s, StructureWriter& w) {
    w.String(0x04, smbdef::manufacturer, "Manufacturer");
    // The top bit of this byte is the chassis lock flag and not part of the type, hence the mask
    // at the end of the call: 0x8A is looked up as 10, "Notebook".
    w.Coded(0x05, "chassisType", "Type",
            {{1, "Other"},
             {2, "Unknown"},
             {3, "Desktop"},
             {4, "Low Profile Desktop"},
             {5, "Pizza Box"},
             {6, "Mini Tower"},
             {7, "Tower"},
             {8, "Portable"},
             {9, "Laptop"},
             {10, "Notebook"},
             {17, "Main Server Chassis"},
             {22, "Multi-system Chassis"},
             {23, "Rack Mount Chassis"},
             {24, "Sealed-case PC"},
             {25, "Multi-system Chassis"},
             {28, "Blade"},
             {29, "Blade Enclosure"}},
            0x7F);
    w.String(0x06, smbdef::version, "Version");
    w.String(0x07, smbdef::serialNumber, "Serial Number");
    w.String(0x08, smbdef::assetTagNumber, "Asset Tag");
    w.Coded(0x09, "bootUpState", "Boot-up State", enabledStates);
    w.Coded(0x0A, "powerSupplyState", "Power Supply State", enabledStates);
    w.Coded(0x0B, "thermalState", "Thermal State", enabledStates);
    w.Coded(0x0C, "securityStatus", "Security Status",
            {{1, "Other"},
             {2, "Unknown"},
             {3, "None"},
             {4, "External Interface Locked Out"},
             {5, "External Interface Enabled"}});
    w.Measure(0x11, 1, "height", "Height", "U");
    w.Count(0x12, 1, "numberOfPowerCords", "Number Of Power Cords");
    // The SKU number follows a list of variable size, so its offset has to be computed: the byte
    // at 0x13 is the number of records and the one at 0x14 the length of each. Two records of
    // three bytes put it at 0x15 + 6 = 0x1B; with no records it is at 0x15. String then checks
    // that the computed offset is still inside the structure.
    if (s.Has(0x14, 1)) {
        unsigned sku = 0x15 + s.Byte(0x13) * s.Byte(0x14);
        w.String(sku, "skuNumber", "SKU Number");
    }
}

const Codes processorFamilies = {
    {1, "Other"},      {2, "Unknown"},    {0x0B, "Pentium"}, {0x6B, "Zen"},     {0xB3, "Xeon"},
    {0xC6, "Core i7"}, {0xC5, "Core i5"}, {0xCD, "Core i3"}, {0xB5, "Xeon MP"},
};

void DecodeProcessor(const SmbiosStructure& s, StructureWriter& w) {
    w.String(0x04, smbdef::socketDesignation, "Socket Designation");
    w.Coded(0x05, "processorType", "Type",
            {{1, "Other"},
             {2, "Unknown"},
             {3, "Central Processor"},
             {4, "Math Processor"},
             {5, "DSP Processor"},
             {6, "Video Processor"}});
    if (s.Has(0x06, 1)) {
        unsigned family = s.Byte(0x06);
        // 0xFE is the escape value for families that do not fit into a byte; the real number is
        // then the word at 0x28. If the structure ends before that word, 0xFE itself is looked up.
        if (family == 0xFE && s.Has(0x28, 2))
            family = s.Word(0x28);
        w.Number(smbdef::family, "Family", family, CodeText(processorFamilies, family));
    }
    w.String(0x07, smbdef::manufacturer, "Manufacturer");
    // One check covers both double words, at 0x08 and 0x0C. The value is padded to eight digits
    // while the raw attribute is not: a signature of 0x000306F2 reads "000306F2" with raw
    // "306F2H".
    if (s.Has(0x08, 8)) {
        w.Number(smbdef::cpuidStdLv1eax, "Signature", s.DWord(0x08), strprintf("%08X", s.DWord(0x08)));
        w.Number(smbdef::cpuidStdLv1edx, "Feature Flags", s.DWord(0x0C), strprintf("%08X", s.DWord(0x0C)));
    }
    w.String(0x10, smbdef::processorVersion, "Version");
    w.Measure(0x12, 2, smbdef::externalClock, "External Clock", "MHz");
    w.Measure(0x14, 2, smbdef::maximumSpeed, "Max Speed", "MHz");
    w.Measure(0x16, 2, smbdef::currentSpeed, "Current Speed", "MHz");
    if (s.Has(0x18, 1)) {
        // One byte yields two properties: bit 6 tells whether the socket is populated, and the low
        // three bits are the processor's status. 0x41 gives "true" and "Enabled", while 0x00 gives
        // "false" and "Unknown".
        unsigned status = s.Byte(0x18);
        bool populated = status & 0x40;
        w.Number(smbdef::socketPopulated, "Socket Populated", populated ? 1 : 0, populated ? "true" : "false");
        w.Coded(0x18, "cpuStatus", "Status",
                {{0, "Unknown"},
                 {1, "Enabled"},
                 {2, "Disabled By User"},
                 {3, "Disabled By BIOS"},
                 {4, "Idle"},
                 {7, "Other"}},
                0x07);
    }
    w.Coded(0x19, smbdef::socket, "Upgrade",
            {{1, "Other"},
             {2, "Unknown"},
             {3, "Daughter Board"},
             {4, "ZIF Socket"},
             {6, "None"},
             {0x2B, "Socket LGA2011-3"},
             {0x31, "Socket AM4"},
             {0x36, "Socket LGA3647-1"},
             {0x37, "Socket SP3"}});
    // These refer to the cache structures by handle. The text has the same form as the handle
    // attribute on their elements, which is how a reader finds the matching cache.
    w.Handle(0x1A, smbdef::l1cache, "L1 Cache Handle");
    w.Handle(0x1C, smbdef::l2cache, "L2 Cache Handle");
    w.Handle(0x1E, smbdef::l3cache, "L3 Cache Handle");
    w.String(0x20, smbdef::serialNumber, "Serial Number");
    w.String(0x21, smbdef::assetTagNumber, "Asset Tag");
    w.String(0x22, "partNumber", "Part Number");
    if (s.Has(0x23, 3)) {
        bool extended = s.Byte(0x23) == 0xFF && s.Has(0x2A, 6);
        w.Count(extended ? 0x2A : 0x23, extended ? 2 : 1, "coreCount", "Core Count");
        w.Count(extended ? 0x2C : 0x24, extended ? 2 : 1, "coreEnabled", "Core Enabled");
        w.Count(extended ? 0x2E : 0x25, extended ? 2 : 1, "threadCount", "Thread Count");
    }
}

// Cache sizes: a word with a 64K granularity bit, or its double-word
// successor when the word is all ones.
uint64_t CacheKilobytes(const SmbiosStructure& s, unsigned wordOffset, unsigned dwordOffset) {
    // The word must have been checked by the caller; only the double word is checked here. The top
    // bit selects 64 KB units, so 0x8010 is 16 * 64 = 1024 KB and 0x0200 is 512 KB. The ull masks
    // keep the products in 64 bits, which the largest double-word size times 64 needs.
    unsigned word = s.Word(wordOffset);
    if (word == 0xFFFF && s.Has(dwordOffset, 4)) {
        uint32_t size = s.DWord(dwordOffset);
        return (size & 0x7FFFFFFFull) * (size & 0x80000000u ? 64 : 1);
    }
    return (word & 0x7FFFull) * (word & 0x8000 ? 64 : 1);
}

const Codes sramTypes = {{0, "Other"},          {1, "Unknown"},     {2, "Non-Burst"},   {3, "Burst"},
                         {4, "Pipeline Burst"}, {5, "Synchronous"}, {6, "Asynchronous"}};

void DecodeCache(const SmbiosStructure& s, StructureWriter& w) {
    w.String(0x04, smbdef::socketDesignation, "Socket Designation");
    if (s.Has(0x05, 2)) {
        // Several fields are packed into this word: level less one in bits 0-2, socketed in bit 3,
        // location in bits 5-6, enabled in bit 7 and the write mode in bits 8-9. For example
        // 0x0181 is an L2 cache, not socketed, internal, enabled and "Write Back".
        unsigned configuration = s.Word(0x05);
        unsigned level = (configuration & 0x07) + 1;
        w.Number(smbdef::cacheLevel, "Level", level, strprintf("L%u", level));
        bool socketed = configuration & 0x08;
        w.Number(smbdef::socketed, "Socketed", socketed ? 1 : 0, socketed ? "Yes" : "No");
        unsigned location = (configuration >> 5) & 0x03;
        w.Number(smbdef::location, "Location", location,
                 CodeText({{0, "Internal"}, {1, "External"}, {2, "Reserved"}, {3, "Unknown"}}, location));
        bool enabled = configuration & 0x80;
        w.Number(smbdef::enableBit, "Enabled", enabled ? 1 : 0, enabled ? "Enabled" : "Disabled");
        unsigned mode = (configuration >> 8) & 0x03;
        w.Number(smbdef::opMode, "Operational Mode", mode,
                 CodeText({{0, "Write Through"}, {1, "Write Back"}, {2, "Varies With Memory Address"}, {3, "Unknown"}},
                          mode));
    }
    // Four bytes cover both size words, 0x07 for the maximum and 0x09 for the installed size,
    // which CacheKilobytes reads without a check. Each has its own double-word successor, at 0x13
    // and 0x17.
    if (s.Has(0x07, 4)) {
        uint64_t maximum = CacheKilobytes(s, 0x07, 0x13);
        w.Number(smbdef::maxCacheSize, "Maximum Size", maximum, SizeText(maximum));
        uint64_t installed = CacheKilobytes(s, 0x09, 0x17);
        w.Number(smbdef::installedCacheSize, "Installed Size", installed, SizeText(installed));
    }
    w.Bits(0x0B, smbdef::supportedSRAM, "Supported SRAM Types", sramTypes);
    w.Bits(0x0D, smbdef::currentSRAM, "Installed SRAM Type", sramTypes);
    w.Measure(0x0F, 1, smbdef::speed, "Speed", "ns");
    w.Coded(0x10, smbdef::errorCType, "Error Correction Type",
            {{1, "Other"}, {2, "Unknown"}, {3, "None"}, {4, "Parity"}, {5, "Single-bit ECC"}, {6, "Multi-bit ECC"}});
    w.Coded(0x11, smbdef::sysCacheType, "System Type",
            {{1, "Other"}, {2, "Unknown"}, {3, "Instruction"}, {4, "Data"}, {5, "Unified"}});
    w.Coded(0x12, "associativity", "Associativity",
            {{1, "Other"},
             {2, "Unknown"},
             {3, "Direct Mapped"},
             {4, "2-way Set-associative"},
             {5, "4-way Set-associative"},
             {6, "Fully Associative"},
             {7, "8-way Set-associative"},
             {8, "16-way Set-associative"},
             {9, "12-way Set-associative"},
             {10, "24-way Set-associative"},
             {11, "32-way Set-associative"},
             {12, "48-way Set-associative"},
             {13, "64-way Set-associative"},
             {14, "20-way Set-associative"}});
}

void DecodeSlot(const SmbiosStructure& s, StructureWriter& w) {
    w.String(0x04, smbdef::slotDesignation, "Designation");
    // Type numbers missing from the list, such as 0xB7 between the Gen 3 and Gen 4 entries, come
    // out as "Out of spec" with their decimal number.
    w.Coded(0x05, smbdef::slotType, "Type",
            {{1, "Other"},
             {2, "Unknown"},
             {3, "ISA"},
             {6, "PCI"},
             {0x0E, "PCI-66"},
             {0x0F, "AGP"},
             {0x12, "PCI-X"},
             {0xA5, "PCI Express"},
             {0xA6, "PCI Express x1"},
             {0xA7, "PCI Express x2"},
             {0xA8, "PCI Express x4"},
             {0xA9, "PCI Express x8"},
             {0xAA, "PCI Express x16"},
             {0xAB, "PCI Express Gen 2"},
             {0xAC, "PCI Express Gen 2 x1"},
             {0xAD, "PCI Express Gen 2 x2"},
             {0xAE, "PCI Express Gen 2 x4"},
             {0xAF, "PCI Express Gen 2 x8"},
             {0xB0, "PCI Express Gen 2 x16"},
             {0xB1, "PCI Express Gen 3"},
             {0xB2, "PCI Express Gen 3 x1"},
             {0xB3, "PCI Express Gen 3 x2"},
             {0xB4, "PCI Express Gen 3 x4"},
             {0xB5, "PCI Express Gen 3 x8"},
             {0xB6, "PCI Express Gen 3 x16"},
             {0xB8, "PCI Express Gen 4"},
             {0xB9, "PCI Express Gen 4 x1"},
             {0xBA, "PCI Express Gen 4 x2"},
             {0xBB, "PCI Express Gen 4 x4"},
             {0xBC, "PCI Express Gen 4 x8"},
             {0xBD, "PCI Express Gen 4 x16"}});
    w.Coded(0x06, smbdef::slotDataBusWidth, "Data Bus Width",
            {{1, "Other"},
             {2, "Unknown"},
             {3, "8 bit"},
             {4, "16 bit"},
             {5, "32 bit"},
             {6, "64 bit"},
             {7, "128 bit"},
             {8, "x1"},
             {9, "x2"},
             {10, "x4"},
             {11, "x8"},
             {12, "x12"},
             {13, "x16"},
             {14, "x32"}});
    w.Coded(0x07, "CurrentUsage", "Current Usage",
            {{1, "Other"}, {2, "Unknown"}, {3, "Available"}, {4, "In Use"}, {5, "Unavailable"}});
    w.Coded(0x08, "slotLength", "Length", {{1, "Other"}, {2, "Unknown"}, {3, "Short"}, {4, "Long"}});
    w.Count(0x09, 2, "slotID", "ID");
    // The check spans 0x0D to 0x10 so that the bus byte and the device/function byte are both
    // present. When both are 0xFF the slot has no such address, and the three properties are left
    // out.
    if (s.Has(0x0D, 4) && !(s.Byte(0x0F) == 0xFF && s.Byte(0x10) == 0xFF)) {
        unsigned bus = s.Byte(0x0F);
        // The upper five bits are the device and the lower three the function, as in PCI
        // addressing: 0xE5 gives device 1C and function 5. Bus and device are shown in
        // hexadecimal, as is usual for PCI.
        unsigned deviceFunction = s.Byte(0x10);
        w.Number(smbdef::bus, "Bus", bus, strprintf("%02X", bus));
        w.Number("device", "Device", deviceFunction >> 3, strprintf("%02X", deviceFunction >> 3));
        w.Number(smbdef::function, "Function", deviceFunction & 7, strprintf("%u", deviceFunction & 7));
    }
}

void DecodeMemoryArray(const SmbiosStructure& s, StructureWriter& w) {
    w.Coded(0x04, smbdef::location, "Location",
            {{1, "Other"},
             {2, "Unknown"},
             {3, "System Board Or Motherboard"},
             {4, "ISA Add-on Card"},
             {5, "EISA Add-on Card"},
             {6, "PCI Add-on Card"},
             {7, "MCA Add-on Card"},
             {8, "PCMCIA Add-on Card"},
             {9, "Proprietary Add-on Card"},
             {10, "NuBus"}});
    w.Coded(0x05, smbdef::use, "Use",
            {{1, "Other"},
             {2, "Unknown"},
             {3, "System Memory"},
             {4, "Video Memory"},
             {5, "Flash Memory"},
             {6, "Non-volatile RAM"},
             {7, "Cache Memory"}});
    w.Coded(0x06, smbdef::memoryErrorCorrection, "Error Correction Type",
            {{1, "Other"},
             {2, "Unknown"},
             {3, "None"},
             {4, "Parity"},
             {5, "Single-bit ECC"},
             {6, "Multi-bit ECC"},
             {7, "CRC"}});
    if (s.Has(0x07, 4)) {
        uint64_t kilobytes = s.DWord(0x07);
        // The field counts kilobytes; exactly 0x80000000 means that the capacity is in the 64-bit
        // field at 0x0F, which counts bytes and is therefore divided by 1024. A byte value of 2^42
        // becomes 4294967296 KB, shown as "4096 GB". Without that field the marker is taken as a
        // plain size, 2048 GB.
        if (kilobytes == 0x80000000u && s.Has(0x0F, 8))
            kilobytes = s.QWord(0x0F) / 1024;
        w.Number(smbdef::maxCapacity, "Maximum Capacity", kilobytes, SizeText(kilobytes));
    }
    w.Handle(0x0B, smbdef::memoryErrorInfoHandle, "Error Information Handle");
    w.Count(0x0D, 2, smbdef::numberOfMemoryDevices, "Number Of Devices");
}

// The handle of the owning memory array at 0x04 is not written here, because DecodeSmbiosTable
// puts it on the element as an attribute.
void DecodeMemoryDevice(const SmbiosStructure& s, StructureWriter& w) {
    w.Handle(0x06, smbdef::memoryErrorInfoHandle, "Error Information Handle");
    // Widths have their own helper because here 0xFFFF, not 0, means unknown, so Measure would
    // show the wrong text. A width of 72 reads "72 bits", and 0 reads "0 bits".
    auto width = [&](unsigned offset, const char* name, const char* caption) {
        if (!s.Has(offset, 2))
            return;
        unsigned bits = s.Word(offset);
        w.Number(name, caption, bits, bits == 0xFFFF ? "Unknown" : strprintf("%u bits", bits));
    };
    width(0x08, smbdef::totalWidth, "Total Width");
    width(0x0A, smbdef::dataWidth, "Data Width");
    if (s.Has(0x0C, 2)) {
        // The order of the tests matters: the special values 0, 0xFFFF and 0x7FFF must be caught
        // before the general rule, where bit 15 selects kilobytes and its absence megabytes.
        // 0x4000 gives "16384 MB" and 0x8200 gives "512 KB". For 0x7FFF the double word at 0x1C
        // holds the size in megabytes, so 0x00010000 there gives "65536 MB".
        unsigned size = s.Word(0x0C);
        std::string text;
        if (size == 0)
            text = "No Module Installed";
        else if (size == 0xFFFF)
            text = "Unknown";
        else if (size == 0x7FFF && s.Has(0x1C, 4))
            text = strprintf("%u MB", s.DWord(0x1C) & 0x7FFFFFFF);
        else if (size & 0x8000)
            text = strprintf("%u KB", size & 0x7FFF);
        else
            text = strprintf("%u MB", size);
        // The raw attribute keeps the word from 0x0C as stored, even when the text comes from the
        // extended size; such a module shows "7FFFH" there.
        w.Number(smbdef::size, "Size", size, text);
    }
    w.Coded(0x0E, smbdef::formFactor, "Form Factor",
            {{1, "Other"},
             {2, "Unknown"},
             {3, "SIMM"},
             {4, "SIP"},
             {5, "Chip"},
             {6, "DIP"},
             {7, "ZIP"},
             {8, "Proprietary Card"},
             {9, "DIMM"},
             {10, "TSOP"},
             {11, "Row Of Chips"},
             {12, "RIMM"},
             {13, "SODIMM"},
             {14, "SRIMM"},
             {15, "FB-DIMM"},
             {16, "Die"}});
    if (s.Has(0x0F, 1)) {
        // Two values are not set numbers: 0 means that the device belongs to no set, and 0xFF that
        // this is not known.
        unsigned set = s.Byte(0x0F);
        w.Number(smbdef::deviceSet, "Set", set, set == 0 ? "None" : set == 0xFF ? "Unknown" : strprintf("%u", set));
    }
    w.String(0x10, smbdef::deviceLocator, "Locator");
    w.String(0x11, smbdef::bankLocator, "Bank Locator");
    // The numbers 21 to 23 have no entry and appear as "Out of spec"; a newer memory type does the
    // same until it is added here.
    w.Coded(0x12, smbdef::memoryType, "Type",
            {{1, "Other"},   {2, "Unknown"}, {3, "DRAM"},    {4, "EDRAM"},
             {5, "VRAM"},    {6, "SRAM"},    {7, "RAM"},     {8, "ROM"},
             {9, "Flash"},   {10, "EEPROM"}, {11, "FEPROM"}, {12, "EPROM"},
             {13, "CDRAM"},  {14, "3DRAM"},  {15, "SDRAM"},  {16, "SGRAM"},
             {17, "RDRAM"},  {18, "DDR"},    {19, "DDR2"},   {20, "DDR2 FB-DIMM"},
             {24, "DDR3"},   {25, "FBD2"},   {26, "DDR4"},   {27, "LPDDR"},
             {28, "LPDDR2"}, {29, "LPDDR3"}, {30, "LPDDR4"}, {31, "Logical Non-volatile Device"},
             {32, "HBM"},    {33, "HBM2"},   {34, "DDR5"},   {35, "LPDDR5"}});
    // The names start at bit 1, so bit 0 is visible only in the raw number. 0x2080 has bits 7 and
    // 13 set and reads "Synchronous Registered (Buffered)".
    w.Bits(0x13, smbdef::typeDetail, "Type Detail",
           {{1, "Other"},
            {2, "Unknown"},
            {3, "Fast-paged"},
            {4, "Static Column"},
            {5, "Pseudo-static"},
            {6, "RAMBus"},
            {7, "Synchronous"},
            {8, "CMOS"},
            {9, "EDO"},
            {10, "Window DRAM"},
            {11, "Cache DRAM"},
            {12, "Non-Volatile"},
            {13, "Registered (Buffered)"},
            {14, "Unbuffered (Unregistered)"},
            {15, "LRDIMM"}});
    w.Measure(0x15, 2, smbdef::speed, "Speed", "MT/s");
    w.String(0x17, smbdef::manufacturer, "Manufacturer");
    w.String(0x18, smbdef::serialNumber, "Serial Number");
    w.String(0x19, smbdef::assetTagNumber, "Asset Tag");
    w.String(0x1A, "partNumber", "Part Number");
    if (s.Has(0x1B, 1)) {
        // Only the low four bits are the rank. The upper four are dropped from both value and raw
        // attribute, so 0x12 is shown as rank 2.
        unsigned rank = s.Byte(0x1B) & 0x0F;
        w.Number("rank", "Rank", rank, rank ? strprintf("%u", rank) : "Unknown");
    }
    w.Measure(0x20, 2, "configuredSpeed", "Configured Memory Speed", "MT/s");
}

// Serves both the array mapping (type 19) and the device mapping (type 20). They share the start
// and end fields, but the fields from 0x0C on differ, which also moves the extended addresses:
// 0x0F for an array, 0x13 for a device.
void DecodeMappedAddress(const SmbiosStructure& s, StructureWriter& w, bool device) {
    // Kilobyte addresses; all ones in the start means that the byte
    // addresses of the extended fields apply.
    unsigned extended = device ? 0x13 : 0x0F;
    uint64_t start = s.DWord(0x04);
    uint64_t end = s.DWord(0x08);
    // Both 64-bit addresses must be present, 16 bytes in all, since start and end are replaced
    // together. Shifting by 10 turns bytes into the kilobytes used by the short fields: a start of
    // 0x1000000000 becomes 0x4000000.
    if (start == 0xFFFFFFFFu && s.Has(extended, 16)) {
        start = s.QWord(extended) >> 10;
        end = s.QWord(extended + 8) >> 10;
    }
    w.Address(0x04, smbdef::StartAddr, "Starting Address", start);
    w.Address(0x08, smbdef::EndAddr, "Ending Address", end);
    if (device) {
        w.Handle(0x0C, smbdef::MemDeviceHandle, "Physical Device Handle");
        w.Handle(0x0E, smbdef::MemArrayMapAddr, "Memory Array Mapped Address Handle");
        w.Count(0x10, 1, smbdef::PartitionRowPosition, "Partition Row Position");
        w.Count(0x11, 1, smbdef::InterleavePosition, "Interleave Position");
        w.Count(0x12, 1, smbdef::InterleaveDataDepth, "Interleaved Data Depth");
    } else {
        w.Handle(0x0C, smbdef::MemArrayHandle, "Physical Array Handle");
        w.Count(0x0E, 1, smbdef::PartitionWidth, "Partition Width");
    }
}

void DecodeBootInformation(const SmbiosStructure& s, StructureWriter& w) {
    if (!s.Has(0x0A, 1))
        return;
    // Only the first status byte is decoded. Codes 9 to 127 have no name and keep the "Out of
    // spec" text from CodeText.
    unsigned status = s.Byte(0x0A);
    std::string text = CodeText({{0, "No errors detected"},
                                 {1, "No bootable media"},
                                 {2, "Operating system failed to load"},
                                 {3, "Firmware-detected hardware failure"},
                                 {4, "Operating system-detected hardware failure"},
                                 {5, "User-requested boot"},
                                 {6, "System security violation"},
                                 {7, "Previously-requested image"},
                                 {8, "System watchdog timer expired"}},
                                status);
    // The upper half of the range belongs to makers, so the text found above is replaced: 128 to
    // 191 is vendor-specific, 192 to 255 product-specific. The number still appears in the raw
    // attribute.
    if (status >= 128)
        text = status < 192 ? "Vendor/OEM-specific" : "Product-specific";
    w.Number(smbdef::BootStatus, "Boot Status", status, text);
}

// The maker's memory-mode record (type 208), our layout: offset 4, one byte
// of mode bits, bit 0 set while the memory runs in dual-channel mode.
void DecodeMemoryMode(const SmbiosStructure& s, StructureWriter& w) {
    if (!s.Has(0x04, 1))
        return;
    // The other mode bits are dropped, so 0x03 and 0x01 both give "1". Without the byte no
    // property is written, which keeps "not reported" apart from "0".
    unsigned dual = s.Byte(0x04) & 0x01;
    w.Number(smbdef::ddrDualChannelMemory, "Dual Channel Memory Mode", dual, strprintf("%u", dual));
}

// Fallback for types that InfoFor does not list, so that their content is still visible. The dump
// starts at offset 4 because the four header bytes hold the type, length and handle; type and
// handle are already attributes of the element.
void DecodeUnknown(const SmbiosStructure& s, StructureWriter& w) {
    std::string bytes;
    const std::vector<uint8_t>& formatted = s.Formatted();
    for (size_t i = 4; i < formatted.size(); ++i)
        bytes += strprintf(i == 4 ? "%02X" : " %02X", formatted[i]);
    w.Property(smbdef::SmbiosStructureData, "Structure Data", bytes, "", xafHexData);
    // Names count from 1, as SMBIOS string numbers do, so a byte of 2 in the dump may refer to
    // "string2". Which bytes are string numbers is not known for these types, so all strings are
    // listed.
    for (size_t i = 0; i < s.Strings().size(); ++i) {
        std::string name = strprintf("string%zu", i + 1);
        w.Property(name.c_str(), "String", CleanMachineText(s.Strings()[i]));
    }
}

// How one structure type is presented. Name and caption may be null, in which case
// DecodeSmbiosTable makes them from the type number. The decode member is a plain function
// pointer, so a lambda stored in it must not capture anything.
struct TypeInfo {
    const char* name;
    const char* caption;
    void (*decode)(const SmbiosStructure&, StructureWriter&);
};

// The one place where type numbers are bound to decode functions: a new type needs its function
// above and a case here. The default keeps decode non-null, so the caller can call it without a
// test.
TypeInfo InfoFor(unsigned type) {
    switch (type) {
    case 0: return {smbdef::biosInfo, "BIOS Information", DecodeBios};
    case 1: return {smbdef::sysInfo, "System Information", DecodeSystem};
    case 2: return {"boardInfo", "Base Board Information", DecodeBoard};
    case 3: return {smbdef::chassis, "Chassis Information", DecodeChassis};
    case 4: return {smbdef::procInfo, "Processor Information", DecodeProcessor};
    case 7: return {smbdef::cacheInfo, "Cache Information", DecodeCache};
    case 9: return {smbdef::slotInfo, "System Slot Information", DecodeSlot};
    case 16: return {smbdef::memArray, "Physical Memory Array", DecodeMemoryArray};
    case 17: return {xmldef::memDevice, "Memory Device", DecodeMemoryDevice};
    // Types 19 and 20 share one function that takes an extra argument, so a small lambda fixes
    // that argument and fits the common signature.
    case 19:
        return {smbdef::MemArrayMapAddr, "Memory Array Mapped Address",
                [](const SmbiosStructure& s, StructureWriter& w) { DecodeMappedAddress(s, w, false); }};
    case 20:
        return {smbdef::MemDeviceMapAddr, "Memory Device Mapped Address",
                [](const SmbiosStructure& s, StructureWriter& w) { DecodeMappedAddress(s, w, true); }};
    case 32: return {smbdef::SystemBootInfo, "System Boot Information", DecodeBootInformation};
    case 208: return {"memoryMode", "Memory Mode", DecodeMemoryMode};
    // The end marker carries no data, so its function does nothing and its element has only
    // attributes.
    case 127: return {"endOfTable", "End Of Table", [](const SmbiosStructure&, StructureWriter&) {}};
    default: return {nullptr, nullptr, DecodeUnknown};
    }
}

}  // namespace

// Keeps the order in which ParseSmbiosTable returns the structures. When it returns none, the
// document still has its tag and attributes, with a structure count of 0.
XmlObject DecodeSmbiosTable(const std::vector<uint8_t>& table) {
    std::vector<SmbiosStructure> structures = ParseSmbiosTable(table);

    XmlObject document;
    document.SetTag(xmldef::structure);
    document.AddAttribute(xmldef::name, "smbios");
    document.AddAttribute(xmldef::caption, "SMBIOS");
    document.AddAttribute(smbdef::structCount, static_cast<int>(structures.size()));

    for (const SmbiosStructure& s : structures) {
        TypeInfo info = InfoFor(s.Type());
        // Unlisted types get generated labels: type 221 becomes "smbiosType221" with the caption
        // "OEM-specific Type 221", since the standard leaves 128 and above to makers, while type 8
        // is captioned "SMBIOS Type 8". Elements of the same type share their name and are told
        // apart by the handle.
        std::string name = info.name ? info.name : strprintf("smbiosType%u", s.Type());
        std::string caption = info.caption      ? info.caption
                              : s.Type() >= 128 ? strprintf("OEM-specific Type %u", s.Type())
                                                : strprintf("SMBIOS Type %u", s.Type());
        XmlObject element;
        element.SetTag(xmldef::structure);
        element.AddAttribute(xmldef::name, name);
        element.AddAttribute(xmldef::caption, caption);
        element.AddAttribute(xmldef::type, static_cast<int>(s.Type()));
        element.AddAttribute(smbdef::handle, HandleText(s.Handle()));
        // Ties a memory device to its array: the text equals the handle attribute on the element
        // of that type 16 structure.
        if (s.Type() == 17 && s.Has(0x04, 2))
            element.AddAttribute(smbdef::arrayHandle, HandleText(s.Word(0x04)));
        // The writer fills this element by reference, so decoding has to be finished before the
        // element is handed to the document.
        StructureWriter writer(s, element);
        info.decode(s, writer);
        document.AddObject(element);
    }
    return document;
}
