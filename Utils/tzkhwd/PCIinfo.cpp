// The <bootsystem> and <pci> sections of tzkhwd (see PCIinfo.h).
#include "Utils/tzkhwd/PCIinfo.h"

#include "platform/jvrcommon/machine/BlockDevices.h"
#include "Utils/bootcd/BootCdText.h"

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

// Turns the numeric PCI listing into XML, first for the boot controller and then for the devices
// in turn. The constructor opens the input files, works out the boot location and makes two passes
// over the listing. In both passes a device's header and detail lines are collected in `lines`,
// and displayDevices formats what it finds there. Names come from the board list, searched by ID,
// or else from the index, searched by location. These searches share `boardLine`, so each one
// overwrites what the last one left.
const char* const boardListFile = "/root/tresko/allboards.xml";
const char* const hexFile = "/root/tresko/pcihex";
const char* const indexFile = "/root/tresko/pciindex";
const char* const bootDrive = "/dev/kvsd";
// Room for seven lines of 100 bytes: six for one device's entry and one, at offset 600, for the
// board list and the index.
const int blockSize = 804;
const unsigned lunSharedBit = 1u << 16;

void MediaLines(bool both) {
    std::fputs("   There may be a media problem try running \n", stdout);
    if (both)
        std::fputs("   'root/tresko/tzkihwd.sh'  from the console.\n", stdout);
}

// Characters `first` to `last` of `line` (fewer where the line ends).
std::string Span(const char* line, size_t first, size_t last) {
    std::string text;
    size_t length = std::strlen(line);
    for (size_t i = first; i <= last && i < length; ++i)
        text += line[i];
    return text;
}

bool At(const char* line, size_t position, const char* text) {
    size_t length = std::strlen(line);
    size_t count = std::strlen(text);
    return position + count <= length && std::memcmp(line + position, text, count) == 0;
}

// Past the end of a line this gives NUL, so a short line fails the header tests instead of being
// read beyond its terminator.
char Digit(const char* line, size_t position) { return std::strlen(line) > position ? line[position] : '\0'; }

// 'B' - '0' is 18, and 18 - 7 gives 11. Letters are expected as capitals.
int HexDigit(char c) {
    int value = c - '0';
    return value > 9 ? value - 7 : value;
}

}  // namespace

PCIinfo::PCIinfo(FILE* out, const char* bootOrder, int debug) : debugLevel(debug) {
    block = new char[blockSize]();
    for (int i = 0; i < 6; ++i)
        lines[i] = block + i * lineRoom;
    boardLine = block + 6 * lineRoom;
    if (echoFrom(15, 21))
        std::printf("## PCIinfo::initConvert  LINELENGTH: %d Segments: %d block: %d\n", lineRoom, readRoom, blockSize);
    loadAllboards();
    loadHex();
    loadIndex();
    // Must come before getBootInfo, which compares the location formed here with the listing.
    getBootBusDevFun(bootOrder);
    getBootInfo(out);
    // getBootInfo may leave the listing part way through or at its end, so it must go back to the
    // start for the full device pass. A listing that could not be opened gets a second try.
    if (hex)
        std::rewind(hex);
    else
        loadHex();
    getPCIinfo(out);
}

PCIinfo::~PCIinfo() {
    if (hex)
        std::fclose(hex);
    else
        std::fputs("CloseHex: Error file was already closed\n", stderr);
    hex = nullptr;
    if (index)
        std::fclose(index);
    else
        std::fputs("CloseIndex: Error file was already closed\n", stderr);
    index = nullptr;
    if (boardList)
        std::fclose(boardList);
    else
        std::fputs("CloseAllboards: Error file was already closed\n", stderr);
    boardList = nullptr;
    delete[] block;
}

void PCIinfo::put(FILE* out, bool echo, const char* format, ...) {
    va_list arguments;
    if (out) {
        va_start(arguments, format);
        std::vfprintf(out, format, arguments);
        va_end(arguments);
    }
    if (echo) {
        // The first vfprintf uses up the argument list, so it is started afresh for the console.
        va_start(arguments, format);
        std::vfprintf(stdout, format, arguments);
        va_end(arguments);
    }
}

void PCIinfo::loadAllboards() {
    if (boardList) {
        std::fputs("loadAllboards: Error file is already open\n", stdout);
        MediaLines(true);
        WaitForEnter();
        return;
    }
    boardList = OpenFixedFile(boardListFile, "r");
    if (!boardList) {
        std::fputs("lloadAllboards: Error file was not found\n", stdout);
        std::fputs("loadAllboards: Error file was not found\n", stderr);
        MediaLines(true);
        WaitForEnter();
        return;
    }
    findPciPositionInAllboards();
}

void PCIinfo::loadHex() {
    if (hex) {
        std::fputs("loadHex: Error file is already open\n", stdout);
        MediaLines(true);
        WaitForEnter();
        return;
    }
    hex = OpenFixedFile(hexFile, "r");
    if (!hex) {
        std::fputs("loadHex: Error file was not found\n", stdout);
        std::fputs("loadHex: Error file was not found\n", stderr);
        MediaLines(true);
        WaitForEnter();
    }
}

void PCIinfo::loadIndex() {
    if (index) {
        std::fputs("loadIndex: Error file is already open\n", stderr);
        return;
    }
    index = OpenFixedFile(indexFile, "r");
    if (!index) {
        std::fputs("loadIndex: Error File was not found\n", stdout);
        std::fputs("loadIndex: Error File was not found\n", stderr);
        MediaLines(false);
        WaitForEnter();
    }
}

// Reads at most 95 characters and strips the line end; the rest of a longer line comes back on the
// next call. An empty line returns true with empty text, which callers use to see the end of a
// device's entry, while a null file or the end of the file returns false.
bool PCIinfo::readLine(FILE* file, char* line) {
    std::memset(line, 0, lineRoom);
    if (!file || !std::fgets(line, readRoom, file))
        return false;
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        line[--length] = '\0';
    return true;
}

// Leaves `boardLine` alone. displayDevices looks at detail lines whether or not they were read for
// the current device, so lines kept from an earlier one could give it a wrong port or interrupt.
void PCIinfo::clearLines() { std::memset(block, 0, 6 * lineRoom); }

void PCIinfo::findPciPositionInAllboards() {
    if (!boardList)
        return;
    std::rewind(boardList);
    if (std::ferror(boardList)) {
        std::perror("### Allboards file problem: ");
        std::clearerr(boardList);
        std::fputs(std::ferror(boardList) ? "(1)\n" : "(0)\n", stdout);
    }
    boardListLines = 0;
    while (readLine(boardList, boardLine)) {
        ++boardListLines;
        if (strSearchNoCase("</Controllers>", boardLine) > 0)
            break;
    }
    // This is the place just after "</Controllers>", or the end of the file when that tag is
    // missing. setPciPositionInAllboards returns here before a search and passes over one more
    // line.
    boardListPosition = std::ftell(boardList);
}

bool PCIinfo::setPciPositionInAllboards() {
    if (!boardList) {
        std::fputs("####  ALLBOARDS.XML was not opened.\n", stdout);
        loadAllboards();
        if (!boardList)
            return false;
    }
    std::rewind(boardList);
    if (std::fseek(boardList, boardListPosition, SEEK_SET) != 0)
        return false;
    readLine(boardList, boardLine);
    return true;
}

bool PCIinfo::getTagValue(const char* line, char* value) {
    std::memset(value, 0, 94);
    size_t length = std::strlen(line);
    // The search for '>' starts at offset 3: "<name>Card A</name>" has it at 5 and gives "Card A".
    // An empty value still returns true; false means that no '>' was found within reach.
    size_t open = 3;
    while (open < length && line[open] != '>')
        ++open;
    if (open >= length)
        return false;
    if (open > 94) {
        std::fprintf(stderr, "# -e-   PCIinfo::getTagValue Error Reading Line Tag _%zu_\n", open);
        return false;
    }
    size_t count = 0;
    for (size_t i = open + 1; i < length && i <= 96 && line[i] != '<' && count < 95; ++i)
        value[count++] = line[i];
    value[count] = '\0';
    return count <= 95;
}

bool PCIinfo::getBootBusDevFun(const char* bootOrder) {
    bootBusDevFun[0] = '\0';
    if (!bootOrder)
        return false;
    if (!bootOrder[1] && !bootOrder[2] && !bootOrder[3] && !bootOrder[4] && !bootOrder[6] && !bootOrder[9])
        return false;
    // Characters 12 and 13 are one byte in hex, with the device in the upper five bits and the
    // function in the lower three. "0220" in characters 10 to 13 gives bus "02" and 0x20, so
    // "02:04.0". The mask holds the text to seven characters, which with the terminator fill the
    // eight bytes exactly.
    int devFn = (HexDigit(bootOrder[12]) * 16 + HexDigit(bootOrder[13])) & 0xFF;
    std::snprintf(bootBusDevFun, sizeof bootBusDevFun, "%c%c:%02x.%d", bootOrder[10] ? bootOrder[10] : ' ',
                  bootOrder[11] ? bootOrder[11] : ' ', devFn >> 3, devFn & 7);
    return true;
}

void PCIinfo::getBootInfo(FILE* out) {
    if (!out) {
        std::fputs("PCIinfo::getBootInfo  Error NULL Pointer \n", stdout);
        return;
    }
    bool echo = echoFrom(9, 15);
    driveMegabytes = 0;
    sharedStorage = 0;
    int drive = qhxOpenBlockDevice(bootDrive);
    if (drive < 0) {
        std::fputs("Open of /dev/kvsd failed \n", stdout);
    } else {
        BlockGeometry geometry{};
        // The product counts sectors, and the shift by 11 divides by 2048, the number of 512-byte
        // sectors in a megabyte: 255 heads, 63 sectors and 1024 cylinders give 8032. A failed
        // request leaves 0.
        if (qhxBlockDeviceRequest(drive, blockGeometryRequest, &geometry) == 0)
            driveMegabytes = (long(geometry.heads) * geometry.sectors * geometry.cylinders) >> 11;
        qhxCloseBlockDevice(drive);
        drive = qhxOpenBlockDevice(bootDrive);
        LogicalVolumeInfo volume{};
        // The result stays 0 when the drive cannot be opened again or the request fails; only a
        // set bit 16 in the LUN ID reports shared storage.
        if (drive >= 0 && qhxBlockDeviceRequest(drive, logicalVolumeInfoRequest, &volume) == 0)
            sharedStorage = (volume.lunId & lunSharedBit) ? 1 : 0;
        if (drive >= 0)
            qhxCloseBlockDevice(drive);
    }
    put(out, echo, "  <bootsystem>\n");
    put(out, echo, "    <size>%ld</size>\n", driveMegabytes);
    put(out, echo, "    <sharedstorage>%d</sharedstorage>\n", sharedStorage);

    bool found = false;
    while (!found && readLine(hex, lines[0])) {
        const char* header = lines[0];
        // A header such as "02:04.0 Class 0100: 1234:5678" has ':' at 2, '.' at 5 and "Class" at
        // 8. Character 15 is then the second digit of the class code, here 1.
        if (!(Digit(header, 2) == ':' && Digit(header, 5) == '.' && At(header, 8, "Class")))
            continue;
        char kind = Digit(header, 15);
        if (kind == '6' || kind == '8')
            continue;
        auto readAndEcho = [&](int n) {
            bool read = readLine(hex, lines[n]);
            if (debugLevel == 10)
                std::printf("     %s  \n", lines[n]);
            return read;
        };
        readAndEcho(1);
        readAndEcho(2);
        if (kind != '2' && lines[2][0]) {
            readAndEcho(3);
            if (lines[3][0]) {
                readAndEcho(4);
                if (kind != '1' && lines[4][0])
                    readAndEcho(5);
            }
        }
        // With an empty boot location nothing is compared, and the placeholder controller below is
        // written.
        if (bootBusDevFun[0] && strSearchNoCase(bootBusDevFun, header) > 0) {
            displayBootDevice(out);
            found = true;
        }
    }
    if (!found) {
        put(out, echo, "    <controller>\n");
        put(out, echo, "      <mainid>00000000</mainid>\n");
        put(out, echo, "      <subid>00000000</subid>\n");
        put(out, echo, "      <classcode>.</classcode>\n");
        put(out, echo, "      <allboards>0</allboards>\n");
        put(out, echo, "      <name>(Unknown Device)</name>\n");
        put(out, echo, "      <oshold>1</oshold>\n");
        put(out, echo, "      <busdevfun>%s</busdevfun>\n", bootBusDevFun);
        put(out, echo, "    </controller>\n");
    }
    put(out, echo, "  </bootsystem>\n");
    clearLines();
}

void PCIinfo::displayBootDevice(FILE* out) {
    put(out, false, "    <controller>\n");
    displayDevices(out, true);
    put(out, echoFrom(15, 15), "    </controller>\n");
}

void PCIinfo::displayDevices(FILE* out, bool boot) {
    const char* header = lines[0];
    bool all = echoFrom(15, 15);
    std::string mainId = Span(header, 20, 23) + Span(header, 25, 28);
    put(out, all && !boot, "      <mainid>%s</mainid>\n", ElementText(mainId.c_str()).c_str());
    // Zeros stand in for a missing subsystem and keep the search key at 16 digits.
    std::string subId = At(lines[1], 1, "Sub") ? Span(lines[1], 12, 15) + Span(lines[1], 17, 20) : "00000000";
    put(out, boot ? echoFrom(9, 15) : all, "      <subid>%s</subid>\n", ElementText(subId.c_str()).c_str());
    std::string key = mainId + subId;
    std::string busdevfun = Span(header, 0, 6);

    getName(busdevfun.c_str(), out, key.c_str());
    if (boot)
        getOSHoldStatus(busdevfun.c_str(), out, key.c_str());

    // The offsets fit a position counted from 1: "Class " at offset 8 is position 9, so 9 + 5 to 9
    // + 8 covers the code digits at 14 to 17.
    int classAt = strSearch("Class ", header);
    std::string classCode = classAt > 0 ? Span(header, classAt + 5, classAt + 8) : "    ";
    put(out, boot ? echoFrom(14, 15) : all, "      <classcode>%s</classcode>\n",
        ElementText(classCode.c_str()).c_str());
    put(out, all, "      <busdevfun>%s</busdevfun>\n", ElementText(busdevfun.c_str()).c_str());

    const char* portLine = lines[4];
    for (int n : {2, 3})
        if (strSearch("I/O ports at", lines[n]) > 0) {
            portLine = lines[n];
            break;
        }
    put(out, all, "      <portaddress>%s</portaddress>\n", ElementText(Span(portLine, 14, 17).c_str()).c_str());

    std::string interrupt = "00";
    for (int n : {1, 2, 3, 4}) {
        int at = strSearch(", IRQ ", lines[n]);
        if (at > 0) {
            // The position again counts from 1, so adding 5 reaches the first digit. ", IRQ 11"
            // gives "11" and ", IRQ 5" at the end of a line gives "5"; with no such line "00"
            // stays.
            const char* number = lines[n] + at + 5;
            interrupt = std::string(1, number[0]);
            if (number[0] && number[1] >= '0' && number[1] <= 'f')
                interrupt += number[1];
            break;
        }
    }
    put(out, all, "      <interrupt>%s</interrupt>\n", ElementText(interrupt.c_str()).c_str());
    if (out)
        std::fflush(out);
}

// The <allboards> flag tells where the name came from: 1 is the board list, 0 the index or no
// source at all, and 2 an index name that contains "Unknown".
void PCIinfo::getName(const char* busdevfun, FILE* out, const char* key) {
    std::string upper = key;
    for (char& c : upper)
        if (static_cast<unsigned char>(c) > 0x5F && c != 0x7F)
            c = static_cast<char>(c & 0x5F);

    std::string name;
    char flag = '0';
    bool named = false;
    bool listed = false;
    if (setPciPositionInAllboards()) {
        while (readLine(boardList, boardLine))
            if (strSearchNoCase(upper.c_str(), boardLine) > 0) {
                listed = true;
                char value[readRoom] = {};
                // The name stands on the line after the one with the ID. Once the ID is listed the
                // index is not consulted, even if this line yields no value.
                if (readLine(boardList, boardLine) && getTagValue(boardLine, value)) {
                    name = value;
                    flag = '1';
                    named = true;
                }
                break;
            }
    }
    if (!listed && index) {
        // The index stays where the previous search stopped, so the first pass goes on from there.
        // If that fails, the rewind lets the second pass cover the lines before it.
        for (int pass = 0; pass < 2 && !named; ++pass) {
            while (readLine(index, boardLine))
                if (strSearchNoCase(busdevfun, boardLine) > 0) {
                    named = true;
                    break;
                }
            if (!named)
                std::rewind(index);
        }
        if (named) {
            const char* line = boardLine;
            // Starting at offset 8 passes over the colon in the location. "02:04.0 SCSI storage
            // controller: Card A (rev 01)" gives "Card A (rev 01)", which the cut at the
            // parenthesis reduces to "Card A".
            const char* colon = std::strlen(line) > 8 ? std::strstr(line + 8, ": ") : nullptr;
            name.clear();
            if (colon)
                for (const char* c = colon + 2; static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F; ++c)
                    name += *c;
            size_t parenthesis = name.find('(');
            if (parenthesis != std::string::npos) {
                name.erase(parenthesis);
                if (!name.empty() && name.back() == ' ')
                    name.pop_back();
            }
            flag = name.find("Unknown") != std::string::npos ? '2' : '0';
        }
    }
    bool echo = echoFrom(14, 15);
    if (named) {
        put(out, echo, "      <allboards>%c</allboards>\n", flag);
        put(out, echo, "      <name>%s</name>\n", ElementText(name.c_str()).c_str());
    } else {
        put(out, echo, "      <allboards>0</allboards>\n");
        put(out, echo, "      <name>(Unknown Device)</name>\n");
    }
}

void PCIinfo::getOSHoldStatus(const char* busdevfun, FILE* out, const char* key) {
    if (echoFrom(13, 15))
        std::printf("#### PCIinfo::getOSHoldStatus_%s_%p_%s_\n", busdevfun, static_cast<void*>(out), key);
    bool echo = echoFrom(4, 15);
    char value[readRoom] = {};
    bool found = false;
    if (setPciPositionInAllboards()) {
        while (readLine(boardList, boardLine)) {
            if (echoFrom(2, 3))
                std::printf("####             strSearch(_%s_%s_)\n", key, boardLine);
            if (strSearchNoCase(key, boardLine) >= 2) {
                if (echoFrom(2, 3))
                    std::printf("##### %s\n", boardLine);
                // The first read passes over the name line and the second brings the line with the
                // hold value. If either read fails or the line has no tag value, the status falls
                // back to 1.
                if (readLine(boardList, boardLine) && readLine(boardList, boardLine) && getTagValue(boardLine, value)) {
                    if (echoFrom(2, 3))
                        std::printf("##### %s\n", boardLine);
                    found = true;
                }
                break;
            }
        }
    }
    if (found) {
        if (echoFrom(2, 15))
            std::printf("####       <oshold>%s</oshold>\n", value);
        if (echoFrom(2, 4))
            std::printf("##.### %s\n", value);
        put(out, echo, "      <oshold>%s</oshold>\n", ElementText(value).c_str());
    } else {
        put(out, echo, "      <oshold>1</oshold>\n");
    }
}

void PCIinfo::getPCIinfo(FILE* out) {
    put(out, echoFrom(14, 15), "  <pci>\n");
    int deviceIndex = 0;
    auto isHeader = [](const char* line) {
        return Digit(line, 2) == ':' && Digit(line, 5) == '.' && At(line, 8, "Cl");
    };
    while (readLine(hex, lines[0])) {
        if (!isHeader(lines[0]))
            continue;
        char d2 = Digit(lines[0], 15), d3 = Digit(lines[0], 16), d4 = Digit(lines[0], 17);
        // The message means that the line just read was the next device's header; the outer loop
        // will then not see it as a device of its own.
        auto read = [&](int n) {
            readLine(hex, lines[n]);
            if (isHeader(lines[n]))
                std::printf("\n** Error Line %d went to far **\n", n);
            return lines[n][0] != '\0';
        };
        read(1);
        bool more = !((d2 == '5' && d3 == '0') || (d2 == '6' && (d4 == '0' || d4 == '1' || d4 == '8')) || d2 == 'c');
        if (more) {
            bool filled = read(2);
            more = filled &&
                   !((d2 == '1' && d4 == '1') || (d2 == '6' && (d4 == '0' || d4 == '1')) || (d2 == 'c' && d4 == '3'));
        }
        if (more) {
            bool filled = read(3);
            more = filled && !((d2 == '6' && d4 == '0') || (d2 == '8' && d4 == '4'));
        }
        if (more) {
            bool filled = read(4);
            more = filled &&
                   !(d2 == '3' || (d2 == '4' && d4 == '1') || (d2 == '2' && d3 == '8') || (d2 == '6' && d3 == '8'));
        }
        if (more)
            read(5);
        put(out, echoFrom(14, 15), "    <device>\n");
        // Devices are numbered from 0 in listing order. The boot controller is among them, since
        // the listing was rewound before this pass.
        put(out, echoFrom(9, 15), "      <index>%d</index>\n", deviceIndex++);
        displayDevices(out, false);
        put(out, echoFrom(14, 15), "    </device>\n");
        clearLines();
    }
    put(out, echoFrom(9, 15), "  </pci>\n");
}
