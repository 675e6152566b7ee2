// Calls into the system ROM's services, in place of running the ROM's code:
// one caller takes the frame the code would be entered with, the physical
// entry address, the register block and the two buffers that the ROM's EV
// functions address through ESI (name) and EDI (value). The buffers travel
// beside the block because its 32-bit registers cannot hold addresses of
// this process. On a simulated machine the answers come from the profile:
// - the interrupt 15h entry (0xFF859, entered with an interrupt frame) and
//   the "$EVS" service (entered with a far-call frame) answer the EV
//   functions over the store of EnvironmentStore.h:
//     AX 0xD8A4 read the variable named in the name buffer (ECX: the room
//               offered; out: the value's length, at most that room),
//     AX 0xD8A5 write it with the ECX first bytes of the value buffer,
//     AX 0xD8A6 read the variable at list position BX into both buffers;
//   AH 0 is success, 0x88 a variable or position that does not exist;
// - the BIOS32 service directory's entry (the entry point of a valid "_32_"
//   header in the ROM image, entered with a far call, interrupts left on)
//   answers a lookup of the service in EAX: AL 0, EBX its base, ECX its
//   length, EDX its entry's offset from the base; AL 0x80 when the ROM has
//   no such service.
// The profile's "rom.xml" (`<rom interrupt15="0x86" evs="0x00"
// evsPresent="0"/>`, every attribute optional) sets the AH that the
// interrupt entry and "$EVS" answer instead of doing the work (0, the
// default, does it) and can leave "$EVS" out of the directory. A call of
// any other entry, or with the wrong frame, answers AH 0x86 and changes
// nothing. The real machine's ROM is never called: every call there
// answers 0x86.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <cstdint>
#include <vector>

#pragma pack(push, 1)
// The register block handed to the ROM: six 32-bit registers, then ES.
struct Regs {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
    uint32_t edi;
    uint32_t esi;
    uint16_t es;
};
#pragma pack(pop)
static_assert(sizeof(Regs) == 26, "the ROM's register block is 26 bytes");

// How the ROM code would be entered: an interrupt frame (interrupts off), a
// far call with interrupts off, or a far call leaving them as they are.
enum class RomFrame { Interrupt, FarCall, FarCallInterruptsOn };

// The ROM's fixed addresses on a simulated machine.
constexpr uint32_t romInterrupt15Entry = 0xFF859;
constexpr uint32_t romEvsBase = 0xF0000;
constexpr uint32_t romEvsLength = 0x10000;
constexpr uint32_t romEvsOffset = 0xE400;
// The service's name as the directory expects it in EAX ('$' lowest).
constexpr uint32_t romEvsServiceId = 0x53564524;
// The EV functions.
constexpr uint16_t romReadByName = 0xD8A4;
constexpr uint16_t romWriteByName = 0xD8A5;
constexpr uint16_t romReadByPosition = 0xD8A6;
constexpr uint8_t romNoSuchVariable = 0x88;
constexpr uint8_t romUnsupported = 0x86;
// Room of the buffers the ROM fills: the name with its NUL, the value.
constexpr uint32_t romNameRoom = 200;

// Runs one ROM call; the AH of the block afterwards.
JVRCOMMON_API unsigned char qhxRomCall(RomFrame frame, uint32_t entry, Regs& regs, char* name, unsigned char* value);

// Test interface: what the ROM answers, over the profile's rom.xml until
// reset (a status of 0 does the work), and the calls it took (kind, entry,
// AX), oldest first.
struct RomAnswers {
    unsigned char interrupt15 = 0;
    unsigned char evs = 0;
    bool evsPresent = true;
};
struct RomCallRecord {
    RomFrame frame;
    uint32_t entry;
    uint16_t ax;
    bool operator==(const RomCallRecord& other) const {
        return frame == other.frame && entry == other.entry && ax == other.ax;
    }
};
JVRCOMMON_API void SetRomAnswers(const RomAnswers& answers);
JVRCOMMON_API void ResetRomAnswers();
JVRCOMMON_API std::vector<RomCallRecord> ReadRomCalls();
JVRCOMMON_API void ClearRomCalls();
