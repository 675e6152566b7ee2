// System identification of tzkhwd (see BaseSystem.h).
#include "Utils/tzkhwd/BaseSystem.h"

#include "Utils/bootcd/BootCdText.h"
#include "platform/jvrcommon/rom/PhysicalMemory.h"
#include "platform/jvrcommon/qhx.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Identifies the machine from its hardware and firmware. The constructor reads a system ID from an
// I/O port, or failing that from a scan of the option ROM area, and then walks the SMBIOS tables
// for memory size, ROM family and date, and product name. A later name lookup searches the support
// file for a key, takes the support level from the matching line and prefers the SMBIOS product
// name to the one in the file. Most failures leave default values and print a message.
const char* const supportFile = "/root/tresko/kvhwsup.xml";
const unsigned short idPort = 0xC80;
const uint32_t optionRomArea = 0xC8000;
const uint32_t systemRomArea = 0xF0000;
const size_t mapSize = 0x10000;
const uint32_t pageSize = 4096;
const size_t lineRoom = 81;
const char* const noId = "FFFFFFFF";

// Reads four bytes, lowest first: 78 56 34 12 gives 0x12345678. The top byte is widened before the
// shift, so it does not move into the sign bit of an int.
uint32_t Dword(const unsigned char* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }

// A read-only copy of `size` bytes of physical memory from `address`.
bool Map(uint32_t address, std::vector<unsigned char>& map) {
    map.assign(mapSize, 0);
    return qhxReadPhysicalMemory(address, map.data(), map.size());
}

// Writes the bytes in memory order as eight lower-case digits; `text` needs room for nine
// characters with the terminator.
void HexText(const unsigned char* bytes, char* text) {
    std::snprintf(text, 9, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
}

// String `number` (from 1) of the structure whose strings start at `strings`
// and end before `end`; empty for 0 or a number past the set.
std::string StringOf(const unsigned char* strings, const unsigned char* end, unsigned number) {
    if (number == 0)
        return std::string();
    const unsigned char* at = strings;
    // For "AB", NUL, "CD", NUL, NUL and number 2, the first pass moves past "AB" and the second
    // returns "CD". Number 3 meets the empty string and ends the loop.
    for (unsigned n = 1; at < end && *at; ++n) {
        const unsigned char* stop = static_cast<const unsigned char*>(std::memchr(at, 0, end - at));
        if (!stop)
            break;
        if (n == number)
            return std::string(reinterpret_cast<const char*>(at), stop - at);
        at = stop + 1;
    }
    return std::string();
}

// Cuts the text to fit and always terminates it. `room` must be at least 1, since room - 1 would
// wrap around at 0.
void CopyField(const std::string& text, char* field, size_t room) {
    size_t count = std::min(text.size(), room - 1);
    std::memcpy(field, text.data(), count);
    field[count] = '\0';
}

}  // namespace

BaseSystem::BaseSystem() {
    // One zeroed block serves both texts: the first 16 characters for the system ID, the rest for
    // the ID text being worked on. Only `work` is deleted.
    work = new char[160]();
    systemId = work;
    idText = work + 16;
    std::strcpy(supportLevel, "X");
    findSystemID();
    findSMBIOSInformation();
}

BaseSystem::~BaseSystem() { delete[] work; }

// Copies the eight characters without a terminator, so the caller has to supply one.
bool BaseSystem::getSystemID(char* dst) const {
    if (!dst)
        return false;
    std::memcpy(dst, systemId, 8);
    return true;
}

void BaseSystem::getROMInfo(char* dst) const { std::sprintf(dst, "%s %s", romFamily, romDate); }

// The slower ROM scan runs only when the port gives no ID. The ID text is copied in either case,
// so a failed search leaves "FFFFFFFF" as the system ID.
bool BaseSystem::findSystemID() {
    bool found = getPortSystemID();
    if (!found)
        found = scanROMforSystemID();
    std::memcpy(systemId, idText, 8);
    systemId[8] = '\0';
    return found;
}

bool BaseSystem::getPortSystemID() {
    // The simulated ports answer without a raised I/O privilege.
    unsigned word = qhxIoportinl(idPort);
    // The lowest byte of the port's word comes first. The vendor number is then compared with its
    // high byte first, which is the order it has in the ID.
    unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                              static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    if (bytes[0] == (qhxMakerPciVendorId >> 8) && bytes[1] == (qhxMakerPciVendorId & 0xFF)) {
        HexText(bytes, idText);
        return true;
    }
    std::strcpy(idText, noId);
    return false;
}

bool BaseSystem::scanROMforSystemID() {
    std::strcpy(idText, noId);
    if (!qhxPhysicalMemoryPresent()) {
        std::fputs("error opening /dev/mem... your probably not root!\n", stdout);
        std::fputs("error opening /dev/mem... your probably not root!\n", stderr);
        std::fputs("  You may have a hardware or media problem. \n", stdout);
        WaitForEnter();
        return false;
    }
    std::vector<unsigned char> map;
    if (!Map(optionRomArea, map)) {
        std::fputs("baseSystem::findSystemID   unable to map memory!\n", stderr);
        std::fputs("baseSystem::findSystemID   unable to map memory!\n", stdout);
        std::fputs("    You may have a hardware or media problem.   \n", stdout);
        std::fputs("     This CD requires a minimum 128MB of RAM the server.  \n", stdout);
        WaitForEnter();
        return false;
    }
    const unsigned char tail[3] = {0x66, 0xEF, 0x66};
    // Remembers the latest match. A match without the tail bytes does not end the search, but it
    // stands as the result if no better one follows.
    long candidate = -1;
    size_t examined = 0;
    for (size_t offset = 0; offset <= 0xFFFD; ++offset) {
        // Looks at 1024 offsets, then jumps 0x4000 ahead. The windows start at 0, 0x4400, 0x8800
        // and 0xCC00; the next jump would reach 0x11000 and ends the loop.
        if (examined == 1024) {
            examined = 0;
            offset += 0x4000;
            if (offset > 0xFFFD)
                break;
        }
        ++examined;
        if (offset + 4 > map.size() || map[offset] != (qhxMakerPciVendorId >> 8) ||
            map[offset + 1] != (qhxMakerPciVendorId & 0xFF))
            continue;
        candidate = static_cast<long>(offset);
        HexText(&map[offset], idText);
        // The three tail bytes may follow directly after the four ID bytes or three bytes later;
        // either place confirms the match and stops the scan.
        bool endsAt4 = offset + 7 <= map.size() && std::memcmp(&map[offset + 4], tail, 3) == 0;
        bool endsAt7 = offset + 10 <= map.size() && std::memcmp(&map[offset + 7], tail, 3) == 0;
        if (endsAt4 || endsAt7)
            break;
    }
    if (candidate >= 0 && debugLevel >= 1 && debugLevel <= 5) {
        std::fputs("baseSystem::findSystemID   ---------dump---------- \n", stdout);
        // Shows up to 32 bytes, fewer when the match lies near the end of the map.
        hexdump(&map[candidate], static_cast<int>(std::min<size_t>(32, map.size() - candidate)));
        std::fputs("baseSystem::findSystemID   ---------dump---------- \n", stdout);
    }
    // The placeholder begins with a capital F, while a match is written in lower-case digits, so
    // even an ID starting with f counts as found.
    return idText[0] != 'F';
}

void BaseSystem::findSMBIOSInformation() {
    memorySize = 0;
    if (!qhxPhysicalMemoryPresent()) {
        std::fputs("You need to be root to run this program!\n", stdout);
        return;
    }
    std::vector<unsigned char> map;
    if (!Map(systemRomArea, map)) {
        std::fputs("unable to map memory!\n", stdout);
        return;
    }
    // The anchor is looked for at 16-byte steps. The bound keeps the fields read below, up to
    // offset 0x1D, inside the map.
    for (size_t at = 0; at + 0x20 <= map.size(); at += 16) {
        if (std::memcmp(&map[at], "_SM_", 4) != 0)
            continue;
        size_t length = map[at + 5];
        if (length < 0x1F || at + length > map.size())
            continue;
        // The bytes of the entry, checksum included, must add up to 0 modulo 256; otherwise the
        // text "_SM_" is taken as chance and the search goes on.
        unsigned char sum = 0;
        for (size_t i = 0; i < length; ++i)
            sum = static_cast<unsigned char>(sum + map[at + i]);
        if (sum != 0)
            continue;
        size_t tableLength = map[at + 0x16] | map[at + 0x17] << 8;
        uint32_t address = Dword(&map[at + 0x18]);
        unsigned count = map[at + 0x1C] | map[at + 0x1D] << 8;
        // A table inside the ROM's 64 KB is read there; any other is mapped
        // at its address aligned down to a page.
        if (address >= systemRomArea && address - systemRomArea < map.size()) {
            size_t offset = address - systemRomArea;
            walkStructures(&map[offset], std::min(tableLength, map.size() - offset), count);
        } else {
            // For 0xE1234 the map starts at 0xE1000 and the table at offset 0x234 in it. A table
            // running past the map's end is cut there.
            uint32_t aligned = address & ~(pageSize - 1);
            std::vector<unsigned char> table;
            if (!Map(aligned, table)) {
                std::fputs("unable to map memory!\n", stdout);
                return;
            }
            size_t offset = address - aligned;
            walkStructures(&table[offset], std::min(tableLength, table.size() - offset), count);
        }
        break;  // only the first valid anchor
    }
}

// Walks at most `count` structures and stops early when one is shorter than its four-byte header
// or runs past the table. What was gathered before that point is kept.
void BaseSystem::walkStructures(const unsigned char* table, size_t size, unsigned count) {
    const unsigned char* end = table + size;
    const unsigned char* at = table;
    long megabytes = 0;
    for (unsigned n = 0; n < count && end - at >= 4; ++n) {
        unsigned type = at[0];
        unsigned length = at[1];
        if (length < 4 || length > static_cast<size_t>(end - at))
            break;
        const unsigned char* strings = at + length;
        // The string set ends with an empty string: two NULs in a row.
        const unsigned char* next = nullptr;
        for (const unsigned char* p = strings; p + 1 < end; ++p)
            if (p[0] == 0 && p[1] == 0) {
                next = p + 2;
                break;
            }
        // Leaves the last string's own NUL inside the range, which StringOf needs to find its end,
        // and leaves out the second NUL.
        const unsigned char* stringsEnd = next ? next - 1 : end;
        if (type == 19 && length >= 12) {
            // The addresses count kilobytes and the end is inclusive: 0 to 0x1FFFF is 0x20000 KB,
            // or 128 MB. With 64 bits the + 1 cannot wrap at 0xFFFFFFFF. The ranges are summed,
            // each rounded down to whole megabytes.
            uint64_t start = Dword(at + 4), stop = Dword(at + 8);
            if (stop >= start)
                megabytes += static_cast<long>((stop - start + 1) >> 10);
        } else if (type == 0 && length >= 9) {
            CopyField(StringOf(strings, stringsEnd, at[5]), romFamily, sizeof romFamily);
            CopyField(StringOf(strings, stringsEnd, at[8]), romDate, sizeof romDate);
        } else if (type == 1 && length >= 6) {
            CopyField(StringOf(strings, stringsEnd, at[5]), productName, sizeof productName);
        }
        // Without the double NUL the start of the next structure is unknown, so the walk ends
        // after using this one.
        if (!next)
            break;
        at = next;
    }
    memorySize = static_cast<int>(megabytes);
}

// Fills `name`, which needs nameRoom characters, and returns true when a line matches the key. On
// false `name` is left as it was.
bool BaseSystem::getSystemName(const char* key, char* name) {
    FILE* file = OpenFixedFile(supportFile, "r");
    if (!file) {
        std::fputs("getSystemID:  ERROR opening /root/tresko/kvhwsup.xml, file was not found\n", stdout);
        WaitForEnter();
        return false;
    }
    char line[lineRoom] = {};
    bool found = false;
    // The first line is read and dropped, so it is not searched. Lines of more than 80 characters
    // arrive in pieces, and each piece is searched alone.
    if (std::fgets(line, sizeof line, file))
        while (std::fgets(line, sizeof line, file))
            if (strSearch(key, line) >= 1) {
                found = true;
                break;
            }
    std::fclose(file);
    if (!found)
        return false;

    findSystemSupportLevel(line);
    if (productName[0]) {
        CopyField(productName, name, nameRoom);
    } else {
        name[0] = '\0';
        if (const char* open = std::strstr(line, "\">")) {
            const char* start = open + 2;
            const char* stop = std::strchr(start, '<');
            // Takes the text between "> and the next <, or up to the line's end if no < follows.
            CopyField(std::string(start, stop ? stop - start : std::strcspn(start, "\r\n")), name, nameRoom);
        }
    }
    return true;
}

// Takes the quoted text after the attribute as the level, so evel="A1" gives A1. The level falls
// back to "X" when a quote is missing or the text is longer than 15 characters.
void BaseSystem::findSystemSupportLevel(const char* line) {
    int position = strSearch("evel=", line);
    size_t length = std::strlen(line);
    size_t at = position > 0 ? static_cast<size_t>(position) : 0;
    while (at < length && line[at] != '"')
        ++at;
    std::strcpy(supportLevel, "X");
    if (at >= length)
        return;
    char level[17] = {};
    size_t count = 0;
    size_t i = at + 1;
    for (; i < length && i < 78 && line[i] != '"' && count < 16; ++i)
        level[count++] = line[i];
    // A count of 16 means the text did not fit, and the last test makes sure the loop ended at a
    // closing quote and not at a limit.
    if (count > 15 || i >= length || line[i] != '"')
        return;
    std::memcpy(supportLevel, level, count + 1);
}

// Prints 16 bytes a row with an extra gap before the ninth, then the same bytes as text. A short
// last row is not padded, so its text starts further left.
void BaseSystem::hexdump(const unsigned char* data, int length) const {
    for (int start = 0; start < length; start += 16) {
        int count = std::min(16, length - start);
        for (int i = 0; i < count; ++i)
            std::fprintf(out, "%s%02X ", i == 8 ? " " : "", data[start + i]);
        for (int i = 0; i < count; ++i) {
            unsigned char c = data[start + i];
            std::fputc(c < 0x20 || c > 0x7A ? '.' : c, out);
        }
        std::fputc('\n', out);
    }
}
