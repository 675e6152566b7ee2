// The simulated system ROM's services: the EV functions at the interrupt
// 15h entry and in "$EVS", and the BIOS32 service directory.
#include "platform/jvrcommon/rom/RomCall.h"

#include "platform/jvrcommon/rom/EnvironmentStore.h"
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/rom/PhysicalMemory.h"
#include "xml/XmlObject.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace {

namespace romxml {
const char* const file = "rom.xml";
const char* const interrupt15 = "interrupt15";
const char* const evs = "evs";
const char* const evsPresent = "evsPresent";
}  // namespace romxml

const uint8_t serviceAbsent = 0x80;

// Guards both the test answers and the call record below.
std::mutex romLock;
std::optional<RomAnswers> testAnswers;
std::vector<RomCallRecord> calls;

// Base 0 accepts "0x86" and "134" alike. Text with trailing characters or a value above 0xFF gives
// 0, which callers take as no forced status.
uint8_t StatusAttribute(const XmlObject& rom, const char* name) {
    std::string text = rom.GetAttributeValue(name, "0");
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 0);
    return *end == '\0' && value <= 0xFF ? static_cast<uint8_t>(value) : 0;
}

// Reads `testAnswers` without locking, so the caller must hold `romLock`. Answers set by a test
// replace the profile's file entirely; without a file, or with one that does not parse, the
// defaults stand.
RomAnswers Answers() {
    if (testAnswers)
        return *testAnswers;
    RomAnswers answers;
    std::string text;
    if (!ReadProfileText(romxml::file, text))
        return answers;
    try {
        XmlObject rom(text);
        answers.interrupt15 = StatusAttribute(rom, romxml::interrupt15);
        answers.evs = StatusAttribute(rom, romxml::evs);
        answers.evsPresent = rom.GetAttributeValue(romxml::evsPresent, "1") != "0";
    } catch (const std::exception&) {
    }
    return answers;
}

// AH is bits 8 to 15 of eax, and the other bits stay: 0x1234 with status 0x86 becomes 0x8634.
void SetAh(Regs& regs, uint8_t status) { regs.eax = (regs.eax & ~0xFF00u) | (uint32_t(status) << 8); }

// Whether `entry` is the entry point of a valid BIOS32 directory header in
// the ROM's memory (each 16-byte header on a 16-byte boundary, its 16 bytes
// adding up to 0).
bool IsDirectoryEntry(uint32_t entry) {
    std::vector<uint8_t> memory(physicalRomSize);
    if (!qhxReadPhysicalMemory(physicalRomStart, memory.data(), memory.size()))
        return false;
    for (size_t at = 0; at + 16 <= memory.size(); at += 16) {
        if (std::memcmp(&memory[at], "_32_", 4) != 0)
            continue;
        uint8_t sum = 0;
        for (size_t i = 0; i < 16; ++i)
            sum = static_cast<uint8_t>(sum + memory[at + i]);
        // The entry point is stored lowest byte first at offsets 4 to 7. The top byte is widened
        // to unsigned before its shift, because 0x80 or more shifted by 24 would not fit a signed
        // int.
        uint32_t point = memory[at + 4] | memory[at + 5] << 8 | memory[at + 6] << 16 | uint32_t(memory[at + 7]) << 24;
        if (sum == 0 && point == entry)
            return true;
    }
    return false;
}

// The EV functions over the store.
uint8_t EvFunction(Regs& regs, char* name, unsigned char* value) {
    if (!name || !value)
        return romUnsupported;
    auto function = static_cast<uint16_t>(regs.eax & 0xFFFF);
    std::vector<uint8_t> bytes;
    switch (function) {
    case romReadByName: {
        // The length is bounded by the buffer, so a name that fills it without a terminator is
        // still read correctly.
        std::string key(name, strnlen(name, romNameRoom));
        if (!ReadEnvironmentVariable(key, bytes))
            return romNoSuchVariable;
        break;
    }
    case romReadByPosition: {
        std::string key;
        if (!ReadEnvironmentVariableAt(regs.ebx & 0xFFFF, key, bytes))
            return romNoSuchVariable;
        // Leaves one byte for the terminator, which the copy below includes through size() + 1.
        key.resize(std::min<size_t>(key.size(), romNameRoom - 1));
        std::memcpy(name, key.c_str(), key.size() + 1);
        break;
    }
    case romWriteByName: {
        std::string key(name, strnlen(name, romNameRoom));
        // Must come before the copy, because ecx is the caller's count and decides how many bytes
        // are read from `value`.
        if (regs.ecx > romLargestValue)
            return romUnsupported;
        bytes.assign(value, value + regs.ecx);
        return WriteEnvironmentVariable(key, bytes) ? 0 : romUnsupported;
    }
    default: return romUnsupported;
    }
    // On entry ecx is the room in the caller's buffer, on return the bytes copied. A 5-byte value
    // with ecx 20 returns 5; a 50-byte value with ecx 20 copies 20.
    size_t room = std::min<size_t>(regs.ecx, romLargestValue);
    size_t length = std::min(bytes.size(), room);
    if (length > 0)
        std::memcpy(value, bytes.data(), length);
    regs.ecx = static_cast<uint32_t>(length);
    return 0;
}

}  // namespace

// Holds the lock for the whole call, so ROM calls within the process run one at a time. Frame and
// entry must match together; any other pairing ends as unsupported in AH.
unsigned char qhxRomCall(RomFrame frame, uint32_t entry, Regs& regs, char* name, unsigned char* value) {
    std::lock_guard<std::mutex> hold(romLock);
    // Recorded before dispatch, so refused calls appear too, and with the function number as
    // passed in, before eax is changed.
    calls.push_back({frame, entry, static_cast<uint16_t>(regs.eax & 0xFFFF)});
    uint8_t status = romUnsupported;
    if (qhxPhysicalMemoryPresent()) {
        RomAnswers answers = Answers();
        if (frame == RomFrame::Interrupt && entry == romInterrupt15Entry) {
            // A nonzero configured status is returned at once, and the store is then neither read
            // nor written.
            status = answers.interrupt15 ? answers.interrupt15 : EvFunction(regs, name, value);
        } else if (frame == RomFrame::FarCall && entry == romEvsBase + romEvsOffset && answers.evsPresent) {
            status = answers.evs ? answers.evs : EvFunction(regs, name, value);
        } else if (frame == RomFrame::FarCallInterruptsOn && IsDirectoryEntry(entry)) {
            // The directory answers in AL, 0 for found. The caller adds edx to ebx to get the
            // address that the far-call branch above accepts.
            if (regs.eax == romEvsServiceId && answers.evsPresent) {
                regs.eax &= ~0xFFu;
                regs.ebx = romEvsBase;
                regs.ecx = romEvsLength;
                regs.edx = romEvsOffset;
            } else {
                regs.eax = (regs.eax & ~0xFFu) | serviceAbsent;
            }
            // Returns early to keep SetAh from overwriting AH, which this service leaves as the
            // caller passed it.
            return static_cast<unsigned char>(regs.eax >> 8);
        }
    }
    SetAh(regs, status);
    return status;
}

void SetRomAnswers(const RomAnswers& answers) {
    std::lock_guard<std::mutex> hold(romLock);
    testAnswers = answers;
}

void ResetRomAnswers() {
    std::lock_guard<std::mutex> hold(romLock);
    testAnswers.reset();
}

// Returns a copy made under the lock, so the caller can walk it while further calls are recorded.
std::vector<RomCallRecord> ReadRomCalls() {
    std::lock_guard<std::mutex> hold(romLock);
    return calls;
}

void ClearRomCalls() {
    std::lock_guard<std::mutex> hold(romLock);
    calls.clear();
}
