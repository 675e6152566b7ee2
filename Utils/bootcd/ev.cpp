// The ROM environment-variable class ev (see ev.h).
#include "Utils/bootcd/ev.h"

#include "platform/jvrcommon/rom/PhysicalMemory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Reads, writes and lists the variables held by a server's ROM, using one name buffer and one
// value buffer that the methods share with the ROM call. The constructor allocates both and looks
// for the ROM signature; when another text stands there, it releases them and romcall refuses to
// work. A caller loads the name before getEVbyName, or walks the positions from 0 with
// getEVbyOrder, which fills in the name too. romcall tries the interrupt entry first and then a
// service found through the BIOS32 directory, and leaves the length in valueLength for the
// printing methods.
const uint32_t signatureBlock = 0xFF000;
// Counted from signatureBlock: the signature stands at physical address 0xFF000 + 0xFEA = 0xFFFEA.
const size_t signatureOffset = 0xFEA;
const char signature[] = "TRESKO";
const uint32_t romImageStart = 0xF0000;
const size_t romImageSize = 0x10000;
const size_t chunkSize = 0x40000;
const size_t directoryCopySize = 16384;
const uint32_t pageSize = 4096;
// A service longer than this is not believed (its copy would not fit).
const uint32_t longestService = 16u << 20;

const char* const listHead =
    "<TreskoServers xmlns:xsi=\"http://www.w3.org/2000/10/XMLSchema-instance\" "
    "xsi:noNamespaceSchemaLocation=\"kvev.xsd\">\n";
const char* const nvramOpen = "   <nvram>\n";
const char* const nvramClose = "   </nvram>\n";
const char* const listTail = "</TreskoServers>\n";

#if EV_TZKEV
const char* const testList[] = {"TKHORD", "TKHLN",  "TKHOS",   "TKTSS",   "TKCTBM",  "TKTBT1",
                                "TKHRBL", "TKHRST", "KVTEST1", "KVTEST2", "KVTEST3", "TRESKO"};
#else
const char* const testList[] = {"TKHORD", "TKHLN",  "TKHOS",   "TKTSS",   "TKCTBM",  "TKTBT1",
                                "TKHRBL", "TKHRST", "DFTEST1", "DFTEST2", "DFTEST3", "DALLAS"};
#endif

void Say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

bool InText(unsigned char byte) { return byte >= 0x20 && byte <= 0x7F; }

}  // namespace

// The nothrow form leaves a null pointer when memory runs out, which the setters and getters test
// for and report. The empty parentheses zero the buffers, so the name is a terminated string from
// the start.
ev::ev() {
    name = new (std::nothrow) char[bufferSize]();
    value = new (std::nothrow) unsigned char[bufferSize]();
    if (isTresko() == 0) {
        server = 0;
        Say("ev::ev        This is not a Tresko Server\n");
        delete[] name;
        delete[] value;
        // The destructor deletes both pointers again, which does nothing once they are null.
        name = nullptr;
        value = nullptr;
    } else {
        server = 1;
    }
}

ev::~ev() {
    delete[] name;
    delete[] value;
}

// The length becomes 200, the size of the cleared room, and not 0. It means something about a
// value only after a setter or a successful read has replaced it.
void ev::clearValue() {
    if (value)
        std::memset(value, 0, clearedSize);
    valueLength = clearedSize;
}

void ev::clearName() {
    if (name)
        std::memset(name, 0, clearedSize);
    nameLength = clearedSize;
}

// Sets just these six registers; romcall's second attempt wipes the whole structure instead.
void ev::clearReg(Regs* block) {
    if (!block) {
        Say("ev::clearReg  Error NULL pointer \n");
        return;
    }
    block->eax = block->ebx = block->ecx = block->edx = block->edi = block->esi = 0;
}

// Both buffers are cleared first because the ROM supplies name and value here, and a shorter one
// would leave the tail of its predecessor behind. A position without a variable gives false, which
// is how the listing loops find their end.
bool ev::getEVbyOrder(int position) {
    clearName();
    clearValue();
    return romcall(romReadByPosition, static_cast<unsigned>(position), readRoom) == 0;
}

// Looks up whatever name the buffer holds, from setName or from a preceding getEVbyOrder. The
// value buffer is not cleared here.
bool ev::getEVbyName() { return romcall(romReadByName, 0, readRoom) == 0; }

// Loads both buffers and lets writeEV() send them. The name is cut at 199 characters and the
// length is held within 0 to 200, so -5 writes no bytes and 300 writes 200.
bool ev::writeEV(const char* newName, const unsigned char* newValue, int length) {
    if (!newName || !newValue || !name || !value)
        return false;
    clearName();
    clearValue();
    // clearName has zeroed 200 bytes and at most 199 are copied, so a terminating 0 remains.
    size_t nameSize = strnlen(newName, longestName);
    std::memcpy(name, newName, nameSize);
    int count = std::max(0, std::min(length, longestWrite));
    std::memcpy(value, newValue, static_cast<size_t>(count));
    nameLength = static_cast<int>(nameSize) + 1;
    valueLength = count;
    return writeEV();
}

bool ev::writeEV() {
    // Clamped again because setLength accepts any number.
    unsigned size = static_cast<unsigned>(std::max(0, std::min(valueLength, longestWrite)));
    return romcall(romWriteByName, 0, size) == 0;
}

// The buffer is cleared before the copy, so text must not point into it. A failure leaves the
// earlier name in place.
int ev::setName(const char* text) {
    if (!name) {
        Say("SetNameError: Not Enough free memory for source buffer.\n");
        return -1;
    }
    if (!text) {
        Say("SetNameError: Null pointer passed to function.\n");
        return -1;
    }
    clearName();
    std::memcpy(name, text, strnlen(text, longestName));
    return 0;
}

// Copies up to the first byte below 0x20 or up to 200 bytes, so the bytes 41 42 0A in hex give a
// length of 2. Bytes from 0x80 up are kept.
int ev::setValue(const unsigned char* text) {
    if (!value) {
        Say("ev::SetValue(char *)   Error: Not Enough free memory for source buffer.\n");
        return -1;
    }
    if (!text) {
        Say("ev::SetValue(char *)   Error: Null pointer passed to function.\n");
        return -1;
    }
    clearValue();
    int count = 0;
    while (count < longestWrite && text[count] > 0x1F) {
        value[count] = text[count];
        ++count;
    }
    // With count at its limit of 200 these are bytes 200 and 201, still inside the 208-byte
    // buffer.
    value[count] = 0;
    value[count + 1] = 0;
    valueLength = count;
    return 0;
}

// Takes bytes of any value, zeros included, where the text form stops at a control character. A
// length of 0 or less is refused before the clearing, so the earlier value survives.
int ev::setValue(const unsigned char* bytes, int length) {
    if (!value) {
        Say("SetValue2SetValue(char *, int)   Error: Not Enough free memory for source buffer.\n");
        return -1;
    }
    if (!bytes) {
        Say("SetValue2(char *, int)   Error: Null pointer passed to function.\n");
        return -1;
    }
    if (length <= 0) {
        Say("SetValue2(char *, int)   Error: Function recieved a zero length byte count.\n");
        return -1;
    }
    clearValue();
    int count = std::min(length, longestWrite);
    valueLength = count;
    std::memcpy(value, bytes, static_cast<size_t>(count));
    value[count] = 0;
    value[count + 1] = 0;
    return 0;
}

// The terminator is copied too, so dst needs room for up to 200 characters.
int ev::getName(char* dst) {
    if (!name) {
        Say("GetName  Error: Not Enough free memory for source buffer.\n");
        return -1;
    }
    if (!dst) {
        Say("GetName  Error: Null pointer passed to function.\n");
        return -1;
    }
    std::memcpy(dst, name, strnlen(name, longestName) + 1);
    return 0;
}

// Copies the bare bytes without a terminator; the caller learns their number from getLength. dst
// needs room for up to 200 bytes, and a length of 0 or less leaves it untouched.
int ev::getValue(unsigned char* dst) {
    if (!value) {
        Say("GetValue   Error: Not Enough free memory for source buffer.\n");
        return -1;
    }
    if (!dst) {
        Say("GetValue   Error: Null pointer passed to function.\n");
        return -1;
    }
    if (valueLength > 0)
        std::memcpy(dst, value, static_cast<size_t>(std::min(valueLength, longestWrite)));
    return 0;
}

// Judges by a sample, the first three bytes and the last, not by the whole value. The variable
// TKPID counts as binary whatever it holds. Both buffers must exist when this is called.
bool ev::isPrintable() const {
    if (valueLength <= 0 || std::strcmp(name, "TKPID") == 0)
        return false;
    int last = std::min(valueLength, longestWrite) - 1;
    return InText(value[0]) && InText(value[1]) && InText(value[2]) && InText(value[last]);
}

// Text is copied with its terminator. Other values become two hex digits a byte with no terminator
// after them, so 200 bytes fill 400 characters of dst. With a length of 0 or less dst is not
// written.
int ev::getValueInASCII(char* dst) {
    if (!value || !name) {
        Say("getValueInASCII  Error: Not Enough free memory for source buffer.\n");
        return -1;
    }
    if (!dst) {
        Say("getValueInASCII  Error: Null pointer passed to function.\n");
        return -1;
    }
    if (valueLength <= 0)
        return 0;
    int length = std::min(valueLength, longestWrite);
    if (isPrintable()) {
        value[length] = 0;
        value[length + 1] = 0;
        std::memcpy(dst, value, static_cast<size_t>(length) + 1);
    } else {
        static const char digits[] = "0123456789ABCDEF";
        for (int i = 0; i < length; ++i) {
            // The high half of the byte comes first: 0xA7 gives A and then 7.
            dst[2 * i] = digits[value[i] >> 4];
            dst[2 * i + 1] = digits[value[i] & 0x0F];
        }
    }
    return 0;
}

void ev::printHEX(FILE* out) {
    std::fputs("0x", out);
    if (!value)
        return;
    for (int i = 0; i < std::min(valueLength, longestWrite); ++i)
        std::fprintf(out, "%02X", value[i]);
}

// Reads the variable again by the name in the buffer, so a value put there by setValue is replaced
// before printing. Nothing is written for a variable that cannot be read or has no bytes.
void ev::displayEV(FILE* out) {
    if (!out || !getEVbyName() || valueLength <= 0)
        return;
    std::fprintf(out, "      <ev name=%c%s%c>", '"', name, '"');
    if (isPrintable()) {
        // A successful read sets a length of at most 192, so the terminator fits in the buffer.
        value[valueLength] = 0;
        std::fputs(reinterpret_cast<const char*>(value), out);
    } else {
        printHEX(out);
    }
    std::fputs("</ev>\n", out);
    std::fflush(out);
}

// Unlike displayEV, this writes an element even when the variable was read with length 0.
void ev::putEVInfo(FILE* out) {
    if (!out || !getEVbyName())
        return;
    bool text = InText(value[0]) && InText(value[1]) && InText(value[2]) && InText(value[readRoom - 1]);
    std::fprintf(out, "      <ev name=%c%s%c>", '"', name, '"');
#if EV_TZKEV
    std::fprintf(stdout, "      <ev name=%c%s%c>", '"', name, '"');
#endif
    if (text) {
        value[readRoom] = 0;
        std::fputs(reinterpret_cast<const char*>(value), out);
#if EV_TZKEV
        std::fputs(reinterpret_cast<const char*>(value), stdout);
#endif
    } else {
        printHEX(out);
    }
    std::fputs("</ev>\n", out);
    std::fflush(out);
}

void ev::writeListHead(FILE* out) {
    std::fputs(listHead, out);
    std::fputs(nvramOpen, out);
    std::fflush(out);
}

void ev::writeListTail(FILE* out) {
    std::fputs(nvramClose, out);
    std::fputs(listTail, out);
    std::fflush(out);
}

bool ev::listAllEVs() {
#if EV_TZKEV
    writeListHead(stdout);
#endif
    bool read = false;
    // The number of variables is not known beforehand, so the first failed read ends the loop,
    // whatever its cause.
    for (int position = 0;; ++position) {
        clearName();
        clearValue();
        read = getEVbyOrder(position);
        if (!read)
            break;
        displayEV(stdout);
    }
#if EV_TZKEV
    writeListTail(stdout);
#endif
    return read;
}

// A null path or a file that cannot be opened gives -1 before anything is printed. An existing
// file is emptied on opening. The file gets the document's head and tail in both builds, the
// console just with EV_TZKEV.
int ev::saveAllEVs(const char* path) {
    clearName();
    FILE* file = path ? std::fopen(path, "w") : nullptr;
    if (!file)
        return -1;
    writeListHead(file);
#if EV_TZKEV
    writeListHead(stdout);
#endif
    for (int position = 0; getEVbyOrder(position); ++position) {
        // getEVbyOrder has left the variable's name in the buffer, and each displayEV call reads
        // by that name.
        displayEV(file);
        displayEV(stdout);
    }
    writeListTail(file);
#if EV_TZKEV
    writeListTail(stdout);
#endif
    std::fclose(file);
    return 0;
}

// This first read is just a test of whether the ROM has the variable; displayEV reads it again.
// Names that are not found are passed over, and the result is 0 either way.
int ev::displayEVTestList() {
    for (const char* listed : testList) {
        clearValue();
        clearName();
        if (setName(listed) != 0)
            continue;
        if (getEVbyName())
            displayEV(stdout);
    }
    return 0;
}

// Gives 1 when the signature is there, 0 when other bytes stand in its place and -1 when the
// memory could not be read or allocated.
int ev::isTresko() {
    if (!qhxPhysicalMemoryPresent()) {
        Say("ev::isTresko  Error:  Unable to open /dev/mem \n");
        return -1;
    }
    std::vector<unsigned char> block;
    try {
        block.resize(romImageSize);
    } catch (const std::bad_alloc&) {
        Say("ev::isTresko  Error:  Allocation of 64K buffer failed \n");
        return -1;
    }
    if (!qhxReadPhysicalMemory(signatureBlock, block.data(), block.size())) {
        Say("ev::isTresko  Error:  read 64K from BIOS Space failed \n");
        return -1;
    }
    // Six bytes are compared, which leaves the string's own terminator out.
    return std::memcmp(&block[signatureOffset], signature, 6) == 0 ? 1 : 0;
}

// A write keeps the length that was sent, a read takes the one the ROM returned in ecx. The limit
// is applied while the number is unsigned, so 0xFFFFFFFF becomes 192 and not a negative length.
void ev::applyLength(unsigned function, unsigned size, const Regs& block) {
    if (function == romWriteByName)
        valueLength = static_cast<int>(size);
    else {
        uint32_t returned = block.ecx;  // the block is packed: no reference into it
        valueLength = static_cast<int>(std::min<uint32_t>(returned, readRoom));
    }
}

// Status 0 from the interrupt entry ends the call with success, and romNoSuchVariable ends it with
// failure. Other statuses lead to the $EVS service, called at the address the BIOS32 lookup finds.
int ev::romcall(unsigned function, unsigned position, unsigned size) {
    // Raising the I/O privilege is not needed: the ROM's services are
    // reached through the hardware-access layer.
    if (!server) {
        Say("ev::romcall     This is not a Tresko Server\n");
        return -1;
    }
    if (!qhxPhysicalMemoryPresent()) {
        Say("ev::romcall     Unable to open /dev/mem \n");
        return -1;
    }
    {
        // The copy is not used afterwards: reading it shows that the ROM area is reachable before
        // the ROM is called, and it is released at the end of the block.
        std::vector<unsigned char> image;
        try {
            image.resize(romImageSize);
        } catch (const std::bad_alloc&) {
            Say("ev::romcall     Allocation of 64K buffer failed  \n");
            return -1;
        }
        if (!qhxReadPhysicalMemory(romImageStart, image.data(), image.size())) {
            Say("ev::romcall     read 64K from BIOS Space failed \n");
            return -1;
        }
    }

    clearReg(&regs);
    regs.eax = function & 0xFFFF;
    regs.ebx = position & 0xFF;
    regs.ecx = size;
    unsigned char status = qhxRomCall(RomFrame::Interrupt, romInterrupt15Entry, regs, name, value);
    if (status == 0) {
        applyLength(function, size, regs);
        return 0;
    }
    // This is a definite answer about the variable, so the second route is not tried.
    if (status == romNoSuchVariable)
        return -1;

    uint32_t service = find_bios32_entry("$EVS");
    if (!service)
        return -1;
    // The first call may have left its results in the registers, so they are loaded afresh.
    std::memset(&regs, 0, sizeof regs);
    regs.eax = function & 0xFFFF;
    regs.ebx = position & 0xFFFF;
    regs.ecx = size;
    if (qhxRomCall(RomFrame::FarCall, service, regs, name, value) != 0) {
        // The earlier failure returns leave valueLength as it was; this one resets it.
        valueLength = 0;
        return -1;
    }
    applyLength(function, size, regs);
    return 0;
}

// The upper area is searched first, and the lower one just when that gives nothing.
uint32_t ev::find_bios32_entry(const char* service) {
    uint32_t found = find_bios32_entry_in_range(service, 0xE0000, 0xFFFF0);
    if (!found)
        found = find_bios32_entry_in_range(service, 0xC0000, 0xE0000);
    if (!found)
        Say("ev::find_bios32_entry  Error:  The entry point for $EVS was not found.\n");
    return found;
}

uint32_t ev::find_bios32_entry_in_range(const char* service, uint32_t from, uint32_t to) {
    std::vector<unsigned char> chunk;
    try {
        chunk.resize(chunkSize);
    } catch (const std::bad_alloc&) {
        Say(" ev::find_bios32_entry_in_range   Error:  There isn't  enough free memory. \n");
        return 0;
    }
    // start has 64 bits so that adding a chunk cannot wrap. The limit applies to where a chunk
    // begins: from 0xE0000 one read of 0x40000 bytes already passes 0xFFFF0, and the loop ends.
    for (uint64_t start = from; start < to; start += chunkSize) {
        if (!qhxReadPhysicalMemory(static_cast<uint32_t>(start), chunk.data(), chunk.size())) {
            Say(" ev::find_bios32_entry_in_range   Error:  Read failed  \n");
            return 0;
        }
        int offset = 0;
        for (;;) {
            _BIOS32_SD entry{};
            int at = scan_for_bios32_sd(chunk.data() + offset, static_cast<int>(chunk.size()) - offset, &entry);
            if (at < 0)
                break;
            if (uint32_t address = bios32_comp_exists(&entry, service))
                return address;
            // at counts from the current offset. With offset 0x100 and at 0x20 the next scan
            // begins at 0x130, behind the entry that did not know the service.
            offset += at + 16;
        }
    }
    return 0;
}

// Looks at 16-byte steps for the mark and a valid checksum, and returns the offset from data, or
// -1. entry is written just on a match.
int ev::scan_for_bios32_sd(const unsigned char* data, int count, _BIOS32_SD* entry) {
    if (!data || !entry)
        return -1;
    for (int offset = 0; offset + 16 <= count; offset += 16) {
        if (std::memcmp(data + offset, "_32_", 4) != 0)
            continue;
        // The sum is kept to 8 bits, so a valid entry's 16 bytes add up to a multiple of 256.
        unsigned char sum = 0;
        for (int i = 0; i < 16; ++i)
            sum = static_cast<unsigned char>(sum + data[offset + i]);
        if (sum != 0)
            continue;
        std::memcpy(entry, data + offset, sizeof *entry);
        return offset;
    }
    return -1;
}

// Asks the directory's own entry point for the service and returns its physical address, or 0. An
// entry address below one page is refused because the page before it is read as well, and the
// subtraction would wrap.
uint32_t ev::bios32_comp_exists(const _BIOS32_SD* entry, const char* service) {
    if (!entry || !service || std::strlen(service) < 4 || entry->entry < pageSize)
        return 0;
    std::vector<unsigned char> copy;
    try {
        copy.resize(directoryCopySize);
    } catch (const std::bad_alloc&) {
        Say("ev::bios32_comp_exists   Error:  Not enough free memory \n");
        return 0;
    }
    // Four pages are read, beginning one page before the entry point; the call is made only if
    // that succeeds.
    if (!qhxReadPhysicalMemory(entry->entry - pageSize, copy.data(), copy.size())) {
        Say("ev::bios32_comp_exists    Error:  Read failed. \n");
        return 0;
    }
    Regs block{};
    clearReg(&block);
    // The first character goes into the lowest byte, so "$EVS" becomes 0x53564524.
    block.eax = uint32_t(uint8_t(service[0])) | uint32_t(uint8_t(service[1])) << 8 |
                uint32_t(uint8_t(service[2])) << 16 | uint32_t(uint8_t(service[3])) << 24;
    block.ebx = 0;
    qhxRomCall(RomFrame::FarCallInterruptsOn, entry->entry, block, nullptr, nullptr);
    copy.clear();
    if ((block.eax & 0xFF) != 0)
        return 0;
    // Base plus offset: 0xF0000 and 0x1234 give 0xF1234. Added in 64 bits, a sum beyond 4 GB is
    // seen and refused instead of wrapping to a low address.
    uint64_t point = uint64_t(block.ebx) + block.edx;
    if (block.ecx > longestService || point < pageSize || point >= (uint64_t(1) << 32))
        return 0;
    std::vector<unsigned char> serviceCopy;
    try {
        // Room for the page before the service, its length and the rounding: 5000 bytes give 1 + 3
        // = 4 pages.
        serviceCopy.resize((block.ecx / pageSize + 3) * size_t(pageSize));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!qhxReadPhysicalMemory(static_cast<uint32_t>(point - pageSize), serviceCopy.data(), serviceCopy.size()))
        return 0;
    return static_cast<uint32_t>(point);
}
