// Event text: the entry points that turn a management-log entry or an IPMI
// alert into one line of English, the value-to-text helpers and the table
// of messages by event class and code. Every read stays inside the record
// (its length comes with it) and the line is cut to the caller's buffer.
#include "tc/rack/TZKCHIF/ipmb/evtext.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// A record of known length. Fixed fields past its end read as all ones, the
// records' own "not known" value; a text field runs to its NUL or the end.
struct Record {
    // The record borrows these bytes and does not own them, so the caller's buffer must outlive
    // it. A null pointer is accepted: the numeric reads then give all ones and Text gives an empty
    // string.
    const uint8_t* data;
    size_t length;

    // A byte past the end reads as 0xFF, which Byte2Str prints as "Unknown", so a short record can
    // still produce a line. With a length of 4, Byte(3) reads data[3] and Byte(4) gives 0xFF. Row
    // conditions see that 0xFF as an ordinary value of 255.
    uint8_t Byte(size_t at) const { return data && at < length ? data[at] : 0xFF; }
    // Both bytes must lie inside the record, so a half-present field counts as missing. In a
    // record of 5 bytes, Word(4) checks 6 > 5 and gives 0xFFFF.
    uint16_t Word(size_t at) const {
        if (!data || at + 2 > length)
            return 0xFFFF;
        // The low byte comes first. Reading byte by byte needs no alignment and does not depend on
        // the host's byte order: 0x34 followed by 0x12 gives 0x1234.
        return uint16_t(data[at] | data[at + 1] << 8);
    }
    uint32_t Dword(size_t at) const {
        if (!data || at + 4 > length)
            return 0xFFFFFFFFu;
        // Each byte is widened to 32 bits before its shift; without that the top byte would be
        // shifted as a signed int and could run into the sign bit. The bytes 0, 4, 0, 0 give 4 <<
        // 8, which is 1024.
        return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
               uint32_t(data[at + 3]) << 24;
    }
    // The returned copy ends before the first NUL, so passing its c_str() on later loses no
    // characters. An offset at or past the end gives an empty string, which the callers treat as
    // "no name" or "no serial number".
    std::string Text(size_t at) const {
        if (!data || at >= length)
            return std::string();
        const char* start = reinterpret_cast<const char*>(data + at);
        // The search for the NUL is limited to what is left of the record, so a field without a
        // terminator is taken up to the end. A field at offset 5 of an 8-byte record gives at most
        // three characters.
        return std::string(start, strnlen(start, length - at));
    }
    // The braces fill EVT_CHASSIS in the order its fields are declared, so that order must stay
    // the order of the first three bytes in the record.
    EVT_CHASSIS Chassis() const { return EVT_CHASSIS{Byte(0), Byte(1), Byte(2)}; }
};

// How one value of a record becomes text.
enum class Conv : uint8_t {
    // None has to stay the first value, which is 0. Rows that list fewer than four arguments leave
    // the rest zero-filled, and RowText tells the unused ones by this value.
    None,        // no more arguments
    Number,      // Byte2Str
    Voltage16,   // a 16-bit value as a signed decimal
    // The four bytes start at the argument's offset, so the argument covers that offset and the
    // three after it.
    Dword,       // Dword2Str
    Bank,        // a bank letter, Char2Str
    Temp,        // GetTemp
    Zone,        // GetLocation
    Redundancy,  // GetRedundancy
    ACProblem,   // GetACProblem
    Inadequate,  // GetInadequatePowerReason
    Improper,    // GetImproperPowerReason
    Side,        // GetRackSide
    SideLow4,    // GetRackSide of the low four bits
    Low4,        // the low four bits as a number
    // This shares its byte with SideLow4 or Low4: the low four bits say where and bit 0x10 says
    // which fuse. The byte 0x12 reads as "Right Side" and fuse "B", the byte 0x02 as "Right Side"
    // and fuse "A".
    Fuse,        // "B" when bit 0x10 is set, else "A"
    EthSwitch,   // GetEthSwErr
    PowerBus,    // GetPwrBus
    PSError,     // GetPSError
    Converter,   // the kind of a failed power module
    // The two bus conversions exist because two events code the same choice differently. The byte
    // 1 means bus A here and bus B under BusAWhen0, so they must not be swapped between rows.
    BusAWhen1,   // "Power Bus A" when the value is 1, else "Power Bus B"
    BusAWhen0,   // "Power Bus A" when the value is 0, else "Power Bus B"
    Text,        // a text field as stored
    CleanText,   // a text field through CopyAndReformat
    // The name wins when the record carries one; otherwise the chassis number is printed. This and
    // the two conversions below find the name through the row's nameAt and ignore the argument's
    // own offset.
    SysName,     // GetSysChassis of the chassis number and the row's name field
    StorName,    // GetStorChassis of the row's name field
    // Rows can list this among their arguments, but for the WithChassis shape RowText appends it
    // by itself for the two enclosure kinds. Listing it there as well would give those kinds the
    // enclosure twice.
    Enclosure,   // GetChassisEx of the row's name field and the chassis
};

struct Arg {
    Conv conv;
    // The offset is counted from the start of the event data, after any header has been stripped.
    // Being one byte wide, it reaches no further than 255.
    uint8_t at;  // offset in the event data
};

// The makers from here on only pair a conversion with an offset. Nothing is read until Value runs
// with an actual record.
constexpr Arg Num(uint8_t at) { return {Conv::Number, at}; }
constexpr Arg Mv(uint8_t at) { return {Conv::Voltage16, at}; }
constexpr Arg Dw(uint8_t at) { return {Conv::Dword, at}; }
constexpr Arg Bank(uint8_t at) { return {Conv::Bank, at}; }
constexpr Arg Temp(uint8_t at) { return {Conv::Temp, at}; }
constexpr Arg Zone(uint8_t at) { return {Conv::Zone, at}; }
constexpr Arg Redund(uint8_t at) { return {Conv::Redundancy, at}; }
constexpr Arg AcProblem(uint8_t at) { return {Conv::ACProblem, at}; }
constexpr Arg Inadequate(uint8_t at) { return {Conv::Inadequate, at}; }
constexpr Arg Improper(uint8_t at) { return {Conv::Improper, at}; }
constexpr Arg Side(uint8_t at) { return {Conv::Side, at}; }
constexpr Arg SideLow4(uint8_t at) { return {Conv::SideLow4, at}; }
constexpr Arg Low4(uint8_t at) { return {Conv::Low4, at}; }
constexpr Arg Fuse(uint8_t at) { return {Conv::Fuse, at}; }
constexpr Arg EthSw(uint8_t at) { return {Conv::EthSwitch, at}; }
constexpr Arg Bus(uint8_t at) { return {Conv::PowerBus, at}; }
constexpr Arg PsErr(uint8_t at) { return {Conv::PSError, at}; }
constexpr Arg Converter(uint8_t at) { return {Conv::Converter, at}; }
constexpr Arg BusA1(uint8_t at) { return {Conv::BusAWhen1, at}; }
constexpr Arg BusA0(uint8_t at) { return {Conv::BusAWhen0, at}; }
constexpr Arg Txt(uint8_t at) { return {Conv::Text, at}; }
constexpr Arg Clean(uint8_t at) { return {Conv::CleanText, at}; }
// The offset 0 in these three is a filler. What matters is the row's nameAt: with NoName there,
// SysName falls back to the chassis number, StorName to an empty text and Encl to the enclosure
// address.
constexpr Arg SysName{Conv::SysName, 0};
constexpr Arg StorName{Conv::StorName, 0};
constexpr Arg Encl{Conv::Enclosure, 0};

// A condition on one byte of the record that a row needs.
enum class Test : uint8_t { None, In, Out };
struct When {
    // Test::None must keep the value 0, because a row's unused conditions are zero-filled and have
    // to hold for every record.
    Test test;
    uint8_t at;
    // Both ends belong to the range, so In(3, 1, 2) accepts the values 1 and 2.
    uint8_t low, high;

    bool Holds(const Record& record) const {
        uint8_t value = record.Byte(at);
        bool inside = value >= low && value <= high;
        // For In the comparison is true == inside, for Out it is false == inside, so one
        // expression serves both. With Not(0, 0), a byte of 2 gives inside = false and the
        // condition holds; a byte of 0 gives inside = true and it fails.
        return test == Test::None || (test == Test::In) == inside;
    }
};

// A single value is a range whose two ends are equal. A missing byte reads as 255, so it matches
// only if the row asks for 255.
constexpr When Is(uint8_t at, uint8_t value) { return {Test::In, at, value, value}; }
// A missing byte satisfies this for any value but 255. Under Not(0, 0) a record without a slot
// byte therefore takes the slot text and prints "Slot Unknown".
constexpr When Not(uint8_t at, uint8_t value) { return {Test::Out, at, value, value}; }
constexpr When In(uint8_t at, uint8_t low, uint8_t high) { return {Test::In, at, low, high}; }

// Offsets shared by the events that name a chassis (EVT_CHASSIS first).
constexpr uint8_t kChassisType = 0;
// For the storage kinds this byte is printed as the slot number, not as a chassis number: see the
// "%sSlot %s" texts and the WithChassis case in RowText.
constexpr uint8_t kChassisId = 1;

// How a row picks its text and where the chassis part goes.
enum Shape : uint8_t {
    Plain,             // texts[0] with the arguments
    // Nothing is added to the arguments here, so a row of this shape that names the enclosure must
    // list Encl itself, at the place its texts expect it.
    ByKind,            // the text of the chassis kind, the same arguments
    // The chassis part depends on the kind: nothing for the system, one argument for an external
    // chassis, two (name and slot) for the storage systems, and the enclosure at the very end for
    // the two enclosures.
    WithChassis,       // the text of the chassis kind, its chassis part added to the arguments
    // The choice rests on the chassis number alone; the chassis type is not looked at. Number 0 is
    // the system itself, and a missing number, read as 255, takes the chassis text.
    IdForm,            // texts[0] for the system itself, texts[1] with the chassis in front
    // The row must list exactly three arguments in the order slot, module, serial number, because
    // RowText picks them by position.
    MemoryPlace,       // a memory place text (slot, module, serial)
    // The arguments stand for the first slot, the first module, the serial numbers and the
    // candidate count, in that order. The shape also depends on the row for class 3, code 2, whose
    // texts open the line.
    MemoryCandidates,  // the first candidate's place, then " or" the others'
};

// This value is reserved as a marker, so no name can be declared at offset 255.
constexpr uint8_t NoName = 0xFF;
constexpr int AnyCode = -1;

// One message of the table. texts by chassis kind: system, external chassis,
// external storage system, internal storage system, server blade enclosure,
// power enclosure (a null text: no message for that kind). The memory
// shapes hold eight place texts: unknown, system memory, system memory
// module, slot, each without and with the serial number.
struct Row {
    uint16_t eventClass;
    // FindRow tests for AnyCode before it compares the codes, so the negative marker is not
    // mistaken for a real code.
    int16_t eventCode;  // AnyCode: every code
    Shape shape;
    // The name follows the event's own bytes, so the offset changes from event to event. Class 2,
    // code 1 has zone, location and temperature at 3 to 5 and the name at 6; code 2 has one byte
    // less and the name at 5.
    uint8_t nameAt;  // offset of cChassisName, or NoName
    // Class 11, code 1 has a lead of 1 because its texts open with the error. The error and supply
    // arguments then become error, chassis, supply: "External Chassis Power Supply: Fan Failure
    // (Chassis 2, Power Supply 1)".
    uint8_t lead;    // WithChassis: arguments in front of the chassis part
    // All three must hold. When several rows share a class and code, the first whose conditions
    // hold is used, so a row without conditions has to come after the narrower ones or they would
    // never be reached.
    When when[3];
    // The order must fit the markers of all the row's texts. A text may use fewer: in class 11,
    // code 8 the reason is the last record argument, so the system, chassis and storage texts stop
    // before it, while the enclosure texts print it.
    Arg args[4];
    // Entries left out are null, just like those written as nullptr. A chassis kind that lands on
    // one makes RowText give up, and the caller gets the "Unknown Event" line.
    const char* texts[8];
};

// clang-format off
const Row messageRows[] = {
    // Empty and reserved entries.
    {0, AnyCode, Plain, NoName, 0, {}, {}, {"Empty"}},
    {1, AnyCode, Plain, NoName, 0, {}, {}, {"Reserved"}},

    // Environment.
    {2, 1, WithChassis, 6, 0, {}, {Num(3), Zone(4), Temp(5)},
     {"System Overheating (Zone %s, Location %s, Temperature %s)",
      "External Chassis Overheating (Chassis %s, Zone %s, Location %s, Temperature %s)",
      "External Storage System Overheating (%sSlot %s, Zone %s, Location %s, Temperature %s)",
      "Internal Storage System Overheating (%sSlot %s, Zone %s, Location %s, Temperature %s)",
      "Server Blade Enclosure Overheating (Zone %s, Location %s, Temperature %s, %s)",
      "Power Enclosure Overheating (Zone %s, Location %s, Temperature %s, %s)"}},
    {2, 2, WithChassis, 5, 0, {}, {Num(3), Zone(4)},
     {"Fan Failure (Fan %s, Location %s)", "External Chassis Fan Failure (Chassis %s, Fan %s, Location %s)",
      "External Storage System Fan Failure (%sSlot %s, Fan %s, Location %s)",
      "Internal Storage System Fan Failure (%sSlot %s, Fan %s, Location %s)",
      "Server Blade Enclosure Fan Failure (Fan %s, Location %s, %s)",
      "Power Enclosure Fan Failure (Fan %s, Location %s, %s)"}},
    {2, 3, WithChassis, 5, 0, {}, {},
     {"Side panel removed or improperly installed",
      "External Chassis side panel removed or improperly installed (Chassis %s)",
      "External Storage System side panel removed or improperly installed (%sSlot %s)",
      "Internal Storage System side panel removed or improperly installed (%sSlot %s)",
      "Server Blade Enclosure side panel removed or improperly installed",
      "Power Enclosure side panel removed or improperly installed"}},
    {2, 4, WithChassis, 5, 0, {}, {Num(3), Zone(4)},
     {"System Fan Removed (Fan %s, Location %s)", "External Chassis Fan Removed (Chassis %s, Fan %s, Location %s)",
      "External Storage System Fan Removed (%sSlot %s, Fan %s, Location %s)",
      "Internal Storage System Fan Removed (%sSlot %s, Fan %s, Location %s)",
      "Server Blade Enclosure Fan Removed (Fan %s, Location %s, %s)",
      "Power Enclosure Fan Removed (Fan %s, Location %s, %s)"}},
    {2, 5, WithChassis, 5, 0, {}, {Num(3), Zone(4)},
     {"System Fan Inserted (Fan %s, Location %s)",
      "External Chassis Fan Inserted (Chassis %s, Fan %s, Location %s)",
      "External Storage System Fan Inserted (%sSlot %s, Fan %s, Location %s)",
      "Internal Storage System Fan Inserted (%sSlot %s, Fan %s, Location %s)",
      "Server Blade Enclosure Fan Inserted (Fan %s, Location %s, %s)",
      "Power Enclosure Fan Inserted (Fan %s, Location %s, %s)"}},
    {2, 6, WithChassis, 4, 0, {}, {Zone(3)},
     {"System Fans Not Redundant (Location %s)", "External Chassis Fans Not Redundant (Chassis %s, Location %s)",
      "External Storage System Fans Not Redundant (%sSlot %s, Location %s)",
      "Internal Storage System Fans Not Redundant (%sSlot %s, Location %s)",
      "Server Blade Enclosure Fans Not Redundant (Location %s, %s)",
      "Power Enclosure Fans Not Redundant (Location %s, %s)"}},
    {2, 7, Plain, 5, 0, {}, {Zone(4)}, {"System Fans Not Redundant (Shared Location %s)"}},

    // Memory: EVT_MAIN_MEMORY is slot, module, serial number.
    {3, 1, MemoryPlace, NoName, 0, {}, {Num(0), Num(1), Txt(2)},
     {"Corrected Memory Error threshold exceeded (Memory Module Unknown)",
      "Corrected Memory Error threshold exceeded (Memory Module Unknown, Serial Number %s)",
      "Corrected Memory Error threshold exceeded (System Memory)",
      "Corrected Memory Error threshold exceeded (System Memory, Serial Number %s)",
      "Corrected Memory Error threshold exceeded (System Memory, Memory Module %s)",
      "Corrected Memory Error threshold exceeded (System Memory, Memory Module %s, Serial Number %s)",
      "Corrected Memory Error threshold exceeded (Slot %s, Memory Module %s)",
      "Corrected Memory Error threshold exceeded (Slot %s, Memory Module %s, Serial Number %s)"}},
    {3, 2, MemoryPlace, NoName, 0, {}, {Num(0), Num(1), Txt(2)},
     {"Uncorrectable Memory Error (Module Unknown)", "Uncorrectable Memory Error (Module Unknown, Serial Number %s)",
      "Uncorrectable Memory Error (System Memory)", "Uncorrectable Memory Error (System Memory, Serial Number %s)",
      "Uncorrectable Memory Error (System Memory, Memory Module %s)",
      "Uncorrectable Memory Error (System Memory, Memory Module %s, Serial Number %s)",
      "Uncorrectable Memory Error (Slot %s, Memory Module %s)",
      "Uncorrectable Memory Error (Slot %s, Memory Module %s, Serial Number %s)"}},
    // EVT_MAIN_MEMORY_MULTI: resolution, four (module, slot) pairs, the
    // serial numbers separated by commas. The first candidate takes the
    // code 2 texts; these are the further ones.
    {3, 3, MemoryCandidates, NoName, 0, {}, {Num(2), Num(1), Txt(9), Num(0)},
     {" or (Module Unknown)", " or (Module Unknown, Serial Number %s)", " or (System Memory)",
      " or (System Memory, Serial Number %s)", " or (System Memory, Memory Module %s)",
      " or (System Memory, Memory Module %s, Serial Number %s)", " or (Slot %s, Memory Module %s)",
      " or (Slot %s, Memory Module %s, Serial Number %s)"}},
    {3, 4, Plain, NoName, 0, {Is(1, 0), Is(2, 1)}, {Num(0)}, {"Memory Cartridge Removed (Slot %s)"}},
    {3, 4, Plain, NoName, 0, {Is(1, 0), Is(2, 0)}, {Num(0)}, {"Memory Board Removed (Slot %s)"}},
    {3, 4, Plain, NoName, 0, {Is(1, 1), Is(2, 1)}, {Num(0)}, {"Memory Cartridge Inserted (Slot %s)"}},
    {3, 4, Plain, NoName, 0, {Is(1, 1), Is(2, 0)}, {Num(0)}, {"Memory Board Inserted (Slot %s)"}},
    {3, 4, Plain, NoName, 0, {Is(1, 2)}, {Num(0)}, {"Memory Cartridge Unlocked (Slot %s)"}},
    {3, 4, Plain, NoName, 0, {Is(1, 3)}, {Num(0)}, {"Memory Cartridge Locked (Slot %s)"}},
    {3, 5, Plain, NoName, 0, {Is(1, 0)}, {Num(0)}, {"Memory Cartridge Bus Fault (Slot %s)"}},
    {3, 5, Plain, NoName, 0, {Is(1, 1)}, {Num(0)}, {"Memory Cartridge Power Fault (Slot %s)"}},
    {3, 5, Plain, NoName, 0, {Is(1, 2)}, {Num(0)}, {"Memory Cartridge Not Redundant (Slot %s)"}},
    {3, 5, Plain, NoName, 0, {Is(1, 3)}, {Num(0)}, {"Memory Cartridge Online (Slot %s)"}},
    {3, 6, Plain, NoName, 0, {Is(2, 1)}, {Num(0), Num(1)},
     {"Memory Cartridge Configuration Error (Slot %s, Memory Module %s)"}},
    {3, 6, Plain, NoName, 0, {Is(2, 0)}, {Num(0), Num(1)},
     {"Memory Board Configuration Error (Slot %s, Memory Module %s)"}},
    {3, 7, Plain, NoName, 0, {Is(1, 0)}, {Dw(2)}, {"Memory Added (Size %s MB)"}},
    {3, 7, Plain, NoName, 0, {Is(1, 1)}, {Dw(2)}, {"Memory Removed (Size %s MB)"}},
    {3, 8, Plain, NoName, 0, {Not(0, 0)}, {Num(0), Num(1)},
     {"Online Spare Memory Engaged for Faulty Module (Slot %s, Memory Module %s)"}},
    {3, 8, Plain, NoName, 0, {}, {Num(1)},
     {"Online Spare Memory Engaged for Faulty Module (System Memory, Memory Module %s)"}},
    {3, 9, Plain, NoName, 0, {Not(0, 0)}, {Num(0), Num(1)},
     {"Mirrored Memory Engaged for Faulty Module (Slot %s, Memory Module %s)"}},
    {3, 9, Plain, NoName, 0, {}, {Num(1)},
     {"Mirrored Memory Engaged for Faulty Module (System Memory, Memory Module %s)"}},
    // The module byte is a bank letter; the system memory without a bank
    // reads as code 1.
    {3, 10, MemoryPlace, NoName, 0, {}, {Num(0), Bank(1), Txt(2)},
     {"Corrected Memory Error threshold exceeded (Bank Unknown)",
      "Corrected Memory Error threshold exceeded (Bank Unknown, Serial Number %s)",
      "Corrected Memory Error threshold exceeded (System Memory)",
      "Corrected Memory Error threshold exceeded (System Memory, Serial Number %s)",
      "Corrected Memory Error threshold exceeded (System Memory, Bank %s)",
      "Corrected Memory Error threshold exceeded (System Memory, Bank %s, Serial Number %s)",
      "Corrected Memory Error threshold exceeded (Slot %s, Bank %s)",
      "Corrected Memory Error threshold exceeded (Slot %s, Bank %s, Serial Number %s)"}},
    {3, 11, Plain, NoName, 0, {Not(0, 0)}, {Num(0), Bank(1)},
     {"Online Spare Memory Engaged for Faulty Module (Slot %s, Bank %s)"}},
    {3, 11, Plain, NoName, 0, {}, {Bank(1)},
     {"Online Spare Memory Engaged for Faulty Module (System Memory, Bank %s)"}},
    {3, 12, Plain, NoName, 0, {Not(0, 0)}, {Num(0), Bank(1)},
     {"Mirrored Memory Engaged for Faulty Module (Slot %s, Bank %s)"}},
    {3, 12, Plain, NoName, 0, {}, {Bank(1)},
     {"Mirrored Memory Engaged for Faulty Module (System Memory, Bank %s)"}},
    {3, 13, Plain, NoName, 0, {}, {}, {"Memory Subsystem Not Mirrored"}},

    // Processors, buses, slots and POST.
    {4, 1, Plain, NoName, 0, {}, {Num(0)}, {"Accelerator Cache Memory Parity Error (Socket %s)"}},
    {5, 1, Plain, NoName, 0, {}, {Num(1), Num(0)},
     {"Processor Correctable error threshold exceeded (Slot %s, Socket %s)"}},
    {5, 2, Plain, NoName, 0, {}, {Num(1), Num(0)}, {"Processor Uncorrectable internal error (Slot %s, Socket %s)"}},
    {6, 1, Plain, NoName, 0, {Is(0, 0)}, {}, {"Unrecoverable Host Bus Data Parity error"}},
    {6, 1, Plain, NoName, 0, {Is(0, 1)}, {}, {"Unrecoverable Host Bus Address Parity error"}},
    {6, 2, Plain, NoName, 0, {}, {Dw(0)}, {"Unrecoverable Intermodule Bus error (Error code %s)"}},
    {7, 1, Plain, NoName, 0, {}, {Num(0)}, {"EISA Expansion Bus Master Timeout (Slot %s)"}},
    {7, 2, Plain, NoName, 0, {}, {}, {"EISA Expansion Bus Slave Timeout"}},
    {7, 3, Plain, NoName, 0, {}, {Num(0)}, {"EISA Expansion Board Error (Slot %s)"}},
    {7, 4, Plain, NoName, 0, {}, {}, {"EISA Expansion Bus Arbitration Error"}},
    {8, 1, IdForm, NoName, 0, {}, {Num(3), Num(4), Num(5), Num(6)},
     {"PCI Bus Error (Slot %s, Bus %s, Device %s, Function %s)",
      "PCI Bus Error (Chassis %s, Slot %s, Bus %s, Device %s, Function %s)"}},
    {9, 1, IdForm, NoName, 0, {}, {Num(3)},
     {"Slot Release Lever Opened (Slot %s)", "Slot Release Lever Opened (Chassis %s, Slot %s)"}},
    {9, 2, IdForm, NoName, 0, {}, {Num(3)},
     {"Slot Release Lever Closed (Slot %s)", "Slot Release Lever Closed (Chassis %s, Slot %s)"}},
    {9, 3, IdForm, NoName, 0, {}, {Num(3)}, {"Slot Power On (Slot %s)", "Slot Power On (Chassis %s, Slot %s)"}},
    {9, 4, IdForm, NoName, 0, {}, {Num(3)}, {"Slot Power Off (Slot %s)", "Slot Power Off (Chassis %s, Slot %s)"}},
    {9, 5, IdForm, NoName, 0, {}, {Num(3)},
     {"Slot Power Fault (Slot %s)", "Slot Power Fault (Chassis %s, Slot %s)"}},
    {9, 6, IdForm, NoName, 0, {}, {Num(3)},
     {"Slot Power Up Fault (Slot %s)", "Slot Power Up Fault (Chassis %s, Slot %s)"}},
    {9, 7, IdForm, NoName, 0, {}, {Num(3)},
     {"Unexpected Slot Power Loss (Slot %s)", "Unexpected Slot Power Loss (Chassis %s, Slot %s)"}},
    {9, 8, IdForm, NoName, 0, {}, {Num(3)},
     {"Adapter Initialization Failure (Slot %s)", "Adapter Initialization Failure (Chassis %s, Slot %s)"}},
    {9, 9, IdForm, NoName, 0, {}, {Num(3)},
     {"Adapter Failure (Slot %s)", "Adapter Failure (Chassis %s, Slot %s)"}},
    {10, 1, Plain, NoName, 0, {}, {Clean(1)}, {"POST Error: %s"}},

    // Power.
    {11, 1, WithChassis, 5, 1, {}, {PsErr(4), Num(3)},
     {"System Power Supply: %s (Power Supply %s)",
      "External Chassis Power Supply: %s (Chassis %s, Power Supply %s)",
      "External Storage System Power Supply: %s (%sSlot %s, Power Supply %s)",
      "Internal Storage System Power Supply: %s (%sSlot %s, Power Supply %s)",
      "Server Blade Enclosure Power Supply: %s (Power Supply %s, %s)",
      "Power Enclosure Power Supply: %s (Power Supply %s, %s)"}},
    {11, 2, IdForm, NoName, 0, {}, {},
     {"Real-Time Clock Battery Failing", "Real-Time Clock Battery Failing (Chassis %s)"}},
    // EVT_POWER_MODULE_FAILURE: chassis, slot, converter, converter type.
    {11, 3, Plain, NoName, 0, {Is(kChassisType, 1), Is(kChassisId, 0)}, {Converter(5), Num(4)},
     {"%s (System Board, Socket %s)"}},
    {11, 3, Plain, NoName, 0, {In(kChassisType, 1, 3)}, {Converter(5), Num(kChassisId), Num(3), Num(4)},
     {"%s (Chassis %s, Slot %s, Socket %s)"}},
    {11, 4, WithChassis, 4, 0, {}, {Num(3)},
     {"System Power Supply Removed (Power Supply %s)",
      "External Chassis Power Supply Removed (Chassis %s, Power Supply %s)",
      "External Storage System Power Supply Removed (%sSlot %s, Power Supply %s)",
      "Internal Storage System Power Supply Removed (%sSlot %s, Power Supply %s)",
      "Server Blade Enclosure Power Supply Removed (Power Supply %s, %s)",
      "Power Enclosure Power Supply Removed (Power Supply %s, %s)"}},
    {11, 5, WithChassis, 4, 0, {}, {Num(3)},
     {"System Power Supply Inserted (Power Supply %s)",
      "External Chassis Power Supply Inserted (Chassis %s, Power Supply %s)",
      "External Storage System Power Supply Inserted (%sSlot %s, Power Supply %s)",
      "Internal Storage System Power Supply Inserted (%sSlot %s, Power Supply %s)",
      "Server Blade Enclosure Power Supply Inserted (Power Supply %s, %s)",
      "Power Enclosure Power Supply Inserted (Power Supply %s, %s)"}},
    // The enclosures send EVT_INF_POWER_NOT_REDUNDANT, with what is not
    // redundant before the name.
    {11, 6, WithChassis, 3, 0, {In(kChassisType, 1, 3)}, {},
     {"System Power Supplies Not Redundant", "External Chassis Power Supplies Not Redundant (Chassis %s)",
      "External Storage System Power Supplies Not Redundant (%sSlot %s)",
      "Internal Storage System Power Supplies Not Redundant (%sSlot %s)"}},
    {11, 6, WithChassis, 4, 0, {In(kChassisType, 4, 5)}, {Redund(3)},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Power Supplies Not Redundant (in %s, %s)",
      "Power Enclosure Power Supplies Not Redundant (in %s, %s)"}},
    {11, 7, WithChassis, 6, 0, {}, {},
     {"System Power Modules Not Redundant", "External Chassis Power Modules Not Redundant (Chassis %s)",
      "External Storage System Power Modules Not Redundant (%sSlot %s)",
      "Internal Storage System Power Modules Not Redundant (%sSlot %s)",
      "Server Blade Enclosure Power Modules Not Redundant", "Power Enclosure Power Modules Not Redundant"}},
    {11, 8, WithChassis, 5, 0, {}, {Num(3), AcProblem(4)},
     {"System AC Power Problem (Power Supply %s)",
      "External Chassis AC Power Problem (Chassis %s, Power Supply %s)",
      "External Storage System AC Power Problem (%sSlot %s, Power Supply %s)",
      "Internal Storage System AC Power Problem (%sSlot %s, Power Supply %s)",
      "Server Blade Enclosure AC Power Problem (Power Supply %s, Reason: %s, %s)",
      "Power Enclosure AC Power Problem (Power Supply %s, Reason: %s, %s)"}},
    {11, 9, WithChassis, 5, 0, {}, {Num(3), Num(4)},
     {"System AC Power Overload (Power Supply %s)",
      "External Chassis AC Power Overload (Chassis %s, Power Supply %s)",
      "External Storage System AC Power Overload (%sSlot %s, Power Supply %s)",
      "Internal Storage System AC Power Overload (%sSlot %s, Power Supply %s)",
      "Server Blade Enclosure AC Power Overload (Power Supply %s, Voltage: %s, %s)",
      "Power Enclosure AC Power Overload (Power Supply %s, Voltage: %s, %s)"}},
    {11, 10, WithChassis, 4, 0, {}, {Num(3)},
     {"System Power Supply Powered Up (Power Supply %s)",
      "External Chassis System Power Supply Powered Up (Chassis %s, Power Supply %s)",
      "External Storage System Power Supply Powered Up (%sSlot %s, Power Supply %s)",
      "Internal Storage System Power Supply Powered Up (%sSlot %s, Power Supply %s)",
      "Server Blade Enclosure System Power Supply Powered Up (Power Supply %s)",
      "Power Enclosure System Power Supply Powered Up (Power Supply %s)"}},
    {11, 11, WithChassis, 4, 0, {}, {Num(3)},
     {"System Power Supply Powered Down (Power Supply %s)",
      "External Chassis System Power Supply Powered Down (Chassis %s, Power Supply %s)",
      "External Storage System Power Supply Powered Down (%sSlot %s, Power Supply %s)",
      "Internal Storage System Power Supply Powered Down (%sSlot %s, Power Supply %s)",
      "Server Blade Enclosure System Power Supply Powered Down (Power Supply %s)",
      "Power Enclosure System Power Supply Powered Down (Power Supply %s)"}},
    {11, 12, WithChassis, 5, 0, {}, {Num(3)},
     {"System Power Module Failure (Power Module %s)",
      "External Chassis Power Module Failure (Chassis %s, Power Module %s)",
      "External Storage System Power Module Failure (%sSlot %s, Power Module %s)",
      "Internal Storage System Power Module Failure (%sSlot %s, Power Module %s)",
      "Server Blade Enclosure Power Module Failure (Power Module %s)",
      "Power Enclosure Power Module Failure (Power Module %s)"}},
    {11, 13, WithChassis, 4, 0, {}, {Num(3)},
     {"System Power Module Removed (Power Module %s)",
      "External Chassis Power Module Removed (Chassis %s, Power Module %s)",
      "External Storage System Power Module Removed (%sSlot %s, Power Module %s)",
      "Internal Storage System Power Module Removed (%sSlot %s, Power Module %s)",
      "Server Blade Enclosure Power Module Removed (Power Module %s)",
      "Power Enclosure Power Module Removed (Power Module %s)"}},
    {11, 14, WithChassis, 4, 0, {}, {Num(3)},
     {"System Power Module Inserted (Power Module %s)",
      "External Chassis Power Module Inserted (Chassis %s, Power Module %s)",
      "External Storage System Power Module Inserted (%sSlot %s, Power Module %s)",
      "Internal Storage System Power Module Inserted (%sSlot %s, Power Module %s)",
      "Server Blade Enclosure Power Module Inserted (Power Module %s)",
      "Power Enclosure Power Module Inserted (Power Module %s)"}},
    {11, 15, WithChassis, 3, 0, {}, {},
     {"System Power Modules Not Redundant", "External Chassis Power Modules Not Redundant (Chassis %s)",
      "External Storage System Power Modules Not Redundant (%sSlot %s)",
      "Internal Storage System Power Modules Not Redundant (%sSlot %s)",
      "Server Blade Enclosure Power Modules Not Redundant", "Power Enclosure Power Modules Not Redundant"}},
    {11, 16, WithChassis, 5, 0, {}, {Num(3)},
     {"System Power Module Overload (Power Module %s)",
      "External Chassis Power Module Overload (Chassis %s, Power Module %s)",
      "External Storage System Power Module Overload (%sSlot %s, Power Module %s)",
      "Internal Storage System Power Module Overload (%sSlot %s, Power Module %s)",
      "Server Blade Enclosure Power Module Overload (Power Module %s)",
      "Power Enclosure Power Module Overload (Power Module %s)"}},

    // KSR and operating system.
    {13, 1, Plain, NoName, 0, {}, {}, {"KSR Detected by System ROM"}},
    {13, 2, Plain, NoName, 0, {}, {Txt(0)}, {"KSR Lockup Detected: %s"}},
    {13, 3, Plain, NoName, 0, {}, {}, {"KSR Reset Limit Detected by System ROM"}},
    {14, 1, Plain, NoName, 0, {}, {Txt(0)}, {"Abnormal Program Termination (%s)"}},
    {14, 2, Plain, NoName, 0, {Is(0, 1)}, {}, {"Automatic Operating System Shutdown Initiated Due to Fan Failure"}},
    {14, 2, Plain, NoName, 0, {Is(0, 2)}, {},
     {"Automatic Operating System Shutdown Initiated Due to Overheat Condition"}},
    {14, 2, Plain, NoName, 0, {Is(0, 3)}, {}, {"Automatic Operating System Shutdown Initiated Due to VRM Failure"}},
    {14, 2, Plain, NoName, 0, {Is(0, 129)}, {}, {"Automatic Operating System Shutdown Aborted"}},
    {14, 2, Plain, NoName, 0, {Is(0, 130)}, {}, {"Automatic Operating System Shutdown Due to Fan Failure Aborted"}},
    {14, 2, Plain, NoName, 0, {Is(0, 131)}, {}, {"Automatic Operating System Shutdown Due to Overheat Aborted"}},
    {14, 2, Plain, NoName, 0, {Is(0, 132)}, {}, {"Automatic Operating System Shutdown Due to VRM Failure Aborted"}},
    {14, 2, Plain, NoName, 0, {Is(0, 133)}, {},
     {"Automatic Operating System Shutdown Initiated by a Soft Power Down"}},
    {14, 2, Plain, NoName, 0, {Is(0, 134)}, {}, {"Automatic Operating System Shutdown Initiated by a software"}},
    {14, 3, Plain, NoName, 0, {}, {Num(0), Txt(1)}, {"Fatal Exception (Number %s, Cause %s)"}},
    {14, 4, Plain, NoName, 0, {}, {}, {"User Initiated Abnormal Program Termination"}},
    // EVT_OS_PWR_SHED: chassis, zone, zone type.
    {14, 5, Plain, NoName, 0, {Is(4, 13)}, {Num(3)},
     {"Server Blade Enclosure Network Component Shutdown Via Power Management Software (Slot %s)"}},
    {14, 5, Plain, NoName, 0, {Is(4, 14)}, {Num(3)},
     {"Server Blade Enclosure Blade Shutdown Via Power Management Software (Slot %s)"}},
    {14, 6, Plain, NoName, 0, {}, {}, {"Remotely Initiated Abnormal Program Termination"}},

    // Network adapters (slot, then the chassis port), SCSI and drive arrays.
    {17, 1, IdForm, 4, 0, {}, {Num(3), Num(2)},
     {"Network Adapter Fault (Slot %s, Port %s)", "Network Adapter Fault (Chassis %s, Slot %s, Port %s)"}},
    {17, 2, IdForm, 4, 0, {}, {Num(3), Num(2)},
     {"Network Adapter Link Down (Slot %s, Port %s)", "Network Adapter Link Down (Chassis %s, Slot %s, Port %s)"}},
    {17, 3, IdForm, 4, 0, {}, {Num(3), Num(2)},
     {"Network Adapter Transmit Timeout (Slot %s, Port %s)",
      "Network Adapter Transmit Timeout (Chassis %s, Slot %s, Port %s)"}},
    {17, 4, IdForm, 4, 0, {}, {Num(3), Num(2)},
     {"Network Adapters No Longer Redundant (Slot %s, Port %s)",
      "Network Adapters No Longer Redundant (Chassis %s, Slot %s, Port %s)"}},
    {17, 5, IdForm, 4, 0, {}, {Num(3), Num(2)},
     {"Network Adapters Redundancy Reduced (Slot %s, Port %s)",
      "Network Adapters Redundancy Reduced (Chassis %s, Slot %s, Port %s)"}},
    {18, 1, IdForm, 4, 0, {}, {Num(3)},
     {"SCSI Controller Failure (Slot %s)", "SCSI Controller Failure (Chassis %s, Slot %s)"}},
    // The storage system's slot and bus are the chassis number and port.
    {18, 2, Plain, 4, 0, {}, {StorName, Num(kChassisId), Num(2), Num(3)},
     {"SCSI Device Failure (%sSlot %s, Bus %s, Bay %s)"}},
    {18, 3, IdForm, 3, 0, {}, {},
     {"SCSI Controllers No Longer Redundant", "SCSI Controllers No Longer Redundant (Chassis %s)"}},
    {19, 1, IdForm, 4, 0, {}, {Num(3)},
     {"Drive Array Controller Failure (Slot %s)", "Drive Array Controller Failure (Chassis %s, Slot %s)"}},
    {19, 2, Plain, 4, 0, {}, {StorName, Num(kChassisId), Num(2), Num(3)},
     {"Drive Array Device Failure (%sSlot %s, Bus %s, Bay %s)"}},
    {19, 3, IdForm, 4, 0, {}, {Num(2), Num(3)},
     {"Drive Array Accelerator Battery Failure (Bus %s, Slot %s)",
      "Drive Array Accelerator Battery Failure (Chassis %s, Bus %s, Slot %s)"}},
    {19, 4, IdForm, 3, 0, {}, {},
     {"Drive Array Controllers No Longer Redundant", "Drive Array Controllers No Longer Redundant (Chassis %s)"}},
    {20, 1, Plain, NoName, 0, {}, {}, {"An Unrecoverable System Error (NMI) has occurred"}},
    {20, 2, Plain, NoName, 0, {}, {}, {"An Unrecoverable System Error (BINIT) has occurred"}},

    // Maintenance notes.
    {33, 1, Plain, NoName, 0, {}, {Txt(0)}, {"HVL Cleared (%s)"}},
    {33, 2, Plain, NoName, 0, {}, {Txt(0)}, {"%s"}},

    // Rack infrastructure: the enclosures' own events.
    {34, 1, ByKind, 5, 0, {}, {Inadequate(4), Encl, Num(3)},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Inadequate Power To Power On: %s (%s, Slot %s)",
      "Power Enclosure Inadequate Power To Power On: %s (%s, Slot %s)"}},
    {34, 2, ByKind, 4, 0, {}, {Encl, Num(3)},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Blade Manual Power On (%s, Slot %s)"}},
    {34, 3, Plain, 5, 0, {Is(4, 13)}, {Encl, SideLow4(3), Fuse(3)},
     {"Server Blade Enclosure Network Component Fuse or Breaker Tripped (%s, %s, Fuse %s)"}},
    {34, 3, Plain, 5, 0, {Is(4, 14)}, {Encl, Low4(3), Fuse(3)},
     {"Server Blade Enclosure Blade Fuse or Breaker Tripped (%s, Slot %s, Fuse %s)"}},
    {34, 4, ByKind, 4, 0, {}, {Encl, Num(3)},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Blade I2C Bus Fault (%s, Bus %s)"}},
    {34, 5, ByKind, 5, 0, {Not(4, 0)}, {Encl, Num(3)},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Blade Inserted (%s, Slot %s)"}},
    {34, 5, ByKind, 5, 0, {}, {Encl, Num(3)},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Blade Removed (%s, Slot %s)"}},
    {34, 6, ByKind, 6, 0, {}, {Encl, BusA1(3)},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Power Not Balanced (%s, %s)",
      "Power Enclosure Power Not Balanced (%s, %s)"}},
    {34, 7, ByKind, 6, 0, {}, {Encl, BusA0(3), Mv(4)},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure DC Power Out Of Tolerance (%s, %s, %d mV)",
      "Power Enclosure DC Power Out Of Tolerance (%s, %s, %d mV)"}},
    {34, 8, ByKind, 3, 0, {}, {Encl},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure AC Facility Input Power Exceeded (%s)",
      "Power Enclosure AC Facility Input Power Exceeded (%s)"}},
    {34, 9, ByKind, 5, 0, {}, {Encl},
     {nullptr, nullptr, nullptr, nullptr, "Loss Of Chassis Connectivity (%s)", "Loss Of Chassis Connectivity (%s)"}},
    {34, 10, ByKind, 5, 0, {}, {Encl},
     {nullptr, nullptr, nullptr, nullptr, "New Chassis Connected (%s)", "New Chassis Connected (%s)"}},
    {34, 11, ByKind, 4, 0, {Is(3, 1)}, {Encl},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Rack Name Changed (%s)",
      "Power Enclosure Rack Name Changed (%s)"}},
    {34, 11, ByKind, 4, 0, {Is(3, 2)}, {Encl},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Name Changed (%s)",
      "Power Enclosure Name Changed (%s)"}},
    {34, 11, ByKind, 4, 0, {Is(3, 3)}, {Encl},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Service Change (%s)",
      "Power Enclosure Service Change (%s)"}},
    {34, 11, ByKind, 4, 0, {Is(3, 4)}, {Encl},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Rack Name Conflict (%s)",
      "Power Enclosure Rack Name Conflict (%s)"}},
    {34, 12, ByKind, 3, 0, {}, {Encl},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Unknown Power Consumption (%s)",
      "Power Enclosure Unknown Power Consumption (%s)"}},
    // EVT_INF_ENV_PWR_SUBSYS_MISCONFIGURED: chassis, error, location,
    // address; a location adds the rack side after the enclosure.
    {34, 13, ByKind, 7, 0, {Is(4, 0)}, {Improper(3), Encl},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Power Subsystem Misconfigured: %s (%s)",
      "Power Enclosure Power Subsystem Misconfigured: %s (%s)"}},
    {34, 13, ByKind, 7, 0, {}, {Improper(3), Encl, Side(4)},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Power Subsystem Misconfigured: %s (%s, %s)",
      "Power Enclosure Power Subsystem Misconfigured: %s (%s, %s)"}},
    {34, 14, Plain, 3, 0, {Is(kChassisType, EVT_CHASSIS_POWER_ENCLOSURE)}, {Encl},
     {"Power Enclosure Status Change (%s)"}},
    {34, 14, Plain, 3, 0, {}, {Encl}, {"Server Blade Enclosure Status Change (%s)"}},
    {34, 15, ByKind, 5, 0, {}, {Num(3), Side(4), Encl},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Blower Fault (%s, Blower %s, %s)",
      "Power Enclosure Blower Fault (%s, Blower %s, %s)"}},
    {34, 16, ByKind, 5, 0, {}, {Num(3), Side(4), Encl},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Blower Removed (%s, Blower %s, %s)",
      "Power Enclosure Blower Removed (%s, Blower %s, %s)"}},
    {34, 17, ByKind, 5, 0, {}, {EthSw(3), Side(4), Encl},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Ethernet Switch Error - %s (%s, %s)",
      "Power Enclosure Ethernet Switch Error - %s (%s, %s)"}},
    {34, 18, ByKind, 4, 0, {}, {Bus(3), Encl},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Power Feed Missing (%s, %s)",
      "Power Enclosure Power Feed Missing (%s, %s)"}},
    {34, 19, ByKind, 5, 0, {Is(4, 14)}, {Num(3), Encl},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Server Blade Inserted (Slot %s, %s)",
      "Power Enclosure Server Blade Inserted (Slot %s, %s)"}},
    {34, 19, ByKind, 5, 0, {Is(4, 13)}, {Side(3), Encl},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Network Component Inserted (%s, %s)",
      "Power Enclosure Network Component Inserted (%s, %s)"}},
    {34, 20, ByKind, 5, 0, {Is(4, 14)}, {Num(3), Encl},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Server Blade Removed (Slot %s, %s)",
      "Power Enclosure Server Blade Removed (Slot %s, %s)"}},
    {34, 20, ByKind, 5, 0, {Is(4, 13)}, {Side(3), Encl},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Network Component Removed (%s, %s)",
      "Power Enclosure Network Component Removed (%s, %s)"}},
    {34, 21, ByKind, NoName, 0, {In(3, 1, 2)}, {},
     {nullptr, nullptr, nullptr, nullptr, "Server Blade Enclosure Invalid Topology - Check Cabling",
      "Power Enclosure Invalid Topology - Check Cabling"}},
};
// clang-format on

const Row* FindRow(unsigned eventClass, unsigned eventCode, const Record& record) {
    // The table is searched from the top and the first fit wins, so its order carries meaning. For
    // class 3, code 8 the row with Not(0, 0) comes first and takes the slots, and the row after it
    // is left with slot 0, the system memory.
    for (const Row& row : messageRows) {
        // The AnyCode test comes first because the cast turns -1 into the largest unsigned value,
        // which the 16-bit codes of the callers cannot equal.
        if (row.eventClass != eventClass || (row.eventCode != AnyCode && unsigned(row.eventCode) != eventCode))
            continue;
        bool holds = true;
        for (const When& when : row.when)
            holds = holds && when.Holds(record);
        if (holds)
            return &row;
    }
    // A known class and code can still end here when no condition fits. Class 14, code 2 lists the
    // values 1 to 3 and 129 to 134 of byte 0, so a value of 50 finds no row.
    return nullptr;
}

// The bound is checked before the array is touched, so a value from a record can be passed in
// unfiltered. The 0xFF of a missing byte lies past these short tables and gives the fallback text.
const char* Table(const char* const* texts, size_t count, uint8_t value, const char* beyond) {
    return value < count ? texts[value] : beyond;
}

// The length is taken from the array itself, so adding a text at the end of a table extends its
// range without any other change. The four-argument function above does the work.
template <size_t N>
const char* Table(const char* const (&texts)[N], uint8_t value, const char* beyond = "Unknown") {
    return Table(texts, N, value, beyond);
}

const char* ConverterText(uint8_t bConverterType) {
    static const char* const texts[] = {"A Power Module has Failed", "A CPU Power Module has Failed",
                                        "A PCI Power Module has Failed", "An I/O Power Module has Failed"};
    // An unlisted or missing type falls back to the general first text instead of "Unknown",
    // because this text opens the message and has to read as a sentence.
    return Table(texts, bConverterType, texts[0]);
}

std::string Reformatted(const std::string& text) {
    // CopyAndReformat drops or merges characters but adds none beyond its NUL, so the input's
    // length plus one is enough room.
    std::string out(text.size() + 1, '\0');
    // The returned pointer stands on the closing NUL, so its distance from the start is the new
    // length. For "  a  b " the buffer has 8 bytes and is cut to the 3 of "a b". Without the cut
    // the string would keep its NUL padding.
    out.resize(size_t(CopyAndReformat(&out[0], text.c_str()) - out.data()));
    return out;
}

// The text of one argument.
std::string Value(const Record& record, const Row& row, Arg arg) {
    // This is the size the number helpers write against. The longest result, "4294967295", takes
    // 11 bytes with its NUL, and "Unknown" takes 8.
    char number[16];
    const uint8_t value = record.Byte(arg.at);
    // The name is empty both when the row has none and when the record ends before it, so the
    // conversions below treat the two cases alike.
    const std::string name = row.nameAt == NoName ? std::string() : record.Text(row.nameAt);
    switch (arg.conv) {
    case Conv::None: break;
    // The helper returns a pointer into the local buffer. The return type is std::string, so the
    // text is copied before the buffer goes away; returning const char* from this function would
    // leave it dangling.
    case Conv::Number: return Byte2Str(value, number);
    case Conv::Voltage16: snprintf(number, sizeof number, "%d", int(record.Word(arg.at))); return number;
    case Conv::Dword: return Dword2Str(record.Dword(arg.at), number);
    case Conv::Bank: return Char2Str(value, number);
    case Conv::Temp: return GetTemp(value, number);
    case Conv::Zone: return GetLocation(value);
    case Conv::Redundancy: return GetRedundancy(value);
    case Conv::ACProblem: return GetACProblem(value);
    case Conv::Inadequate: return GetInadequatePowerReason(value);
    case Conv::Improper: return GetImproperPowerReason(value);
    case Conv::Side: return GetRackSide(value);
    case Conv::SideLow4: return GetRackSide(value & 0x0F);
    // The upper bits have to be masked off because bit 0x10 carries the fuse: 0x13 prints as slot
    // 3 with fuse "B", where the whole byte would print as 19.
    case Conv::Low4: return Byte2Str(value & 0x0F, number);
    case Conv::Fuse: return value & 0x10 ? "B" : "A";
    case Conv::EthSwitch: return GetEthSwErr(value);
    case Conv::PowerBus: return GetPwrBus(value);
    case Conv::PSError: return GetPSError(value);
    case Conv::Converter: return ConverterText(value);
    case Conv::BusAWhen1: return value == 1 ? "Power Bus A" : "Power Bus B";
    case Conv::BusAWhen0: return value == 0 ? "Power Bus A" : "Power Bus B";
    case Conv::Text: return record.Text(arg.at);
    // The plain text conversion above keeps the field's white space as stored; this one trims it
    // and turns inner runs, line breaks included, into single blanks.
    case Conv::CleanText: return Reformatted(record.Text(arg.at));
    case Conv::SysName: {
        // GetSysChassis writes either the name or a number. The name's length plus 16 covers the
        // name with its NUL as well as the longest number text, "Unknown".
        std::string out(name.size() + sizeof number, '\0');
        return GetSysChassis(record.Byte(kChassisId), name.c_str(), &out[0]);
    }
    case Conv::StorName: {
        // Around the name go "Chassis ", ", " and the NUL, 11 characters together, which fit in
        // the 16 added here. A longer wording in GetStorChassis needs this size raised with it.
        std::string out(name.size() + sizeof number, '\0');
        return GetStorChassis(name.c_str(), &out[0]);
    }
    case Conv::Enclosure: {
        // GetChassisEx and GetChassis limit themselves to 41 bytes, so this buffer must not be
        // made smaller than that.
        char out[48];
        const EVT_CHASSIS chassis = record.Chassis();
        // A null name and an empty one lead to the same result, the address built from the chassis
        // number and port.
        return GetChassisEx(row.nameAt == NoName ? nullptr : name.c_str(), &chassis, out);
    }
    }
    // Conv::None arrives here and becomes an empty text, though RowText filters those arguments
    // out beforehand.
    return std::string();
}

using Args = std::vector<std::string>;

// The format with each "%s" or "%d" replaced by the next argument; the
// formats are the table's own, record text only ever fills them.
std::string Expand(const char* format, const Args& args) {
    std::string out;
    size_t next = 0;
    // The format is walked once and inserted text is not scanned again, so a "%s" inside a
    // record's own text comes out as it is and does not use up an argument.
    for (const char* at = format; *at; ++at) {
        // Only these two markers are known, and both take ready-made text, so "%d" does no number
        // formatting here. Any other percent sign is copied as it stands; "%%" would stay two
        // characters.
        if (at[0] == '%' && (at[1] == 's' || at[1] == 'd')) {
            // A marker without an argument leaves nothing in the line: "Slot %s, Bus %s" with the
            // single argument "3" gives "Slot 3, Bus ". Surplus arguments are ignored, and several
            // rows and PlaceText count on that.
            if (next < args.size())
                out += args[next];
            ++next;
            // This steps over the letter of the marker; the loop's own step then moves past it.
            // Without it the "s" would be copied into the line.
            ++at;
        } else {
            out += *at;
        }
    }
    return out;
}

// 0 the system, 1 an external chassis, 2 to 5 the other kinds; -1 none.
int KindIndex(const Record& record) {
    const uint8_t kind = record.Byte(kChassisType);
    // The system type covers two columns of a row's texts, and the chassis number decides between
    // them: 0 is the system itself, anything else, a missing number included, an external chassis.
    if (kind == EVT_CHASSIS_SYSTEM)
        return record.Byte(kChassisId) == 0 ? 0 : 1;
    // The type value is returned unchanged as the index into a row's texts, so the order of the
    // texts and the values of the EVT_CHASSIS constants have to change together.
    if (kind >= EVT_CHASSIS_EXTERNAL_STORAGE && kind <= EVT_CHASSIS_POWER_ENCLOSURE)
        return kind;
    // An unlisted type, or a record too short to hold one, has no column. RowText checks for the
    // negative value before it indexes the texts.
    return -1;
}

// Memory places: 0 unknown, 1 system memory, 2 a module of the system
// memory, 3 a slot.
int MemoryPlaceOf(uint8_t slot, uint8_t module) {
    // Both bytes must be unknown for this answer. A known module with an unknown slot goes on to
    // the slot text below and prints "Slot Unknown" with its module number.
    if (slot == 0xFF && module == 0xFF)
        return 0;
    // Slot 0 stands for the memory on the system board, so any other value names a slot.
    if (slot != 0)
        return 3;
    return module != 0xFF ? 2 : 1;
}

std::string PlaceText(const Row& row, const std::string& slot, const std::string& module, int place,
                      const std::string& serial) {
    // Each place owns two neighbouring texts, the second with the serial number. Place 2 with a
    // serial number picks text 5, and without one text 4.
    const char* format = row.texts[place * 2 + (serial.empty() ? 0 : 1)];
    switch (place) {
    // The serial number is passed even when it is empty. The text chosen above then has no marker
    // for it, and Expand leaves it out.
    case 3: return Expand(format, {slot, module, serial});
    case 2: return Expand(format, {module, serial});
    // The unknown place and the system memory as a whole name neither slot nor module, so the
    // serial number has to be the first argument here.
    default: return Expand(format, {serial});
    }
}

// The serial numbers of a multiple memory event: one per candidate,
// separated by commas, each without its outer and doubled white space.
std::vector<std::string> SerialParts(const std::string& serials) {
    // Four parts match the four candidates that MemoryCandidatesText can visit. The length limit
    // applies to each part after its white space has been cleaned up.
    constexpr size_t kParts = 4, kPartLength = 79;
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() < kParts) {
        size_t comma = serials.find(',', start);
        // Without a further comma the count is npos and the part runs to the end. For "A1, B2" the
        // first pass takes "A1" up to the comma at 2, and the second starts at 3 with " B2", which
        // is cleaned to "B2".
        std::string part = Reformatted(serials.substr(start, comma == std::string::npos ? comma : comma - start));
        if (part.size() > kPartLength)
            part.resize(kPartLength);
        // Empty parts are kept as well. In "A1,,C3" the second candidate gets an empty serial
        // number and the third still gets "C3"; skipping the gap would shift the numbers to the
        // wrong modules.
        parts.push_back(part);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // The result has exactly four entries, so the caller may index it with any candidate number.
    // Candidates without a serial number get an empty one and so take the text without it.
    parts.resize(kParts);
    return parts;
}

bool MemoryCandidatesText(const Row& row, const Record& record, std::string& out) {
    // FindRow wants a record to test conditions on. The row for class 3, code 2 has none, so an
    // empty record finds it; a condition added to that row would be tested against 0xFF bytes
    // here.
    const Record none{nullptr, 0};
    const Row* first = FindRow(3, 2, none);
    // The first candidate is written with the texts of that row, so it must hold the eight place
    // texts. If it is gone or has another shape, the event is reported as unknown.
    if (!first || first->shape != MemoryPlace)
        return false;
    const Arg slotArg = row.args[0], moduleArg = row.args[1];
    const std::vector<std::string> serials = SerialParts(Value(record, row, row.args[2]));
    // The first byte of the event is used as the number of candidates to print. 0 and 1 both print
    // one, and 4 or more, including the 255 of a missing byte, print four.
    const unsigned resolution = record.Byte(row.args[3].at);
    for (unsigned i = 0; i < 4 && (i == 0 || i < resolution); ++i) {
        // Pairs are two bytes apart with the module first: candidate 0 uses bytes 1 and 2,
        // candidate 3 bytes 7 and 8, just before the serial numbers at 9.
        const Arg slot{slotArg.conv, uint8_t(slotArg.at + 2 * i)},
            module{moduleArg.conv, uint8_t(moduleArg.at + 2 * i)};
        // The pieces are appended, so the line must be empty on entry. With a resolution of 2, the
        // pairs (3, 1) and (4, 1) and no serial numbers, the line is "Uncorrectable Memory Error
        // (Slot 1, Memory Module 3) or (Slot 1, Memory Module 4)".
        out += PlaceText(i == 0 ? *first : row, Value(record, row, slot), Value(record, row, module),
                         MemoryPlaceOf(record.Byte(slot.at), record.Byte(module.at)), serials[i]);
    }
    return true;
}

// The row's message for the record; false when it has none.
bool RowText(const Row& row, const Record& record, std::string& out) {
    Args args;
    // The arguments are turned to text in the row's order before the shape is considered, so the
    // cases below only have to add the chassis part and choose a format.
    for (const Arg& arg : row.args)
        if (arg.conv != Conv::None)
            args.push_back(Value(record, row, arg));
    const char* format = nullptr;
    switch (row.shape) {
    case Plain: format = row.texts[0]; break;
    case ByKind: {
        int kind = KindIndex(record);
        // The index is checked first because an unknown chassis type gives -1. A null entry for a
        // known kind ends the same way, at the test after the switch.
        format = kind < 0 ? nullptr : row.texts[kind];
        break;
    }
    case WithChassis: {
        int kind = KindIndex(record);
        format = kind < 0 ? nullptr : row.texts[kind];
        // This stays empty for the system and for the enclosures, and the insertion below then
        // changes nothing.
        Args part;
        // For the storage kinds the name text carries its own comma and blank, so "%sSlot %s"
        // gives "Chassis R1, Slot 2" with a name and "Slot 2" without one.
        if (kind == 1)
            part = {Value(record, row, SysName)};
        else if (kind == 2 || kind == 3)
            part = {Value(record, row, StorName), Value(record, row, Num(kChassisId))};
        else if (kind == 4 || kind == 5)
            args.push_back(Value(record, row, Encl));
        // The position is held to the number of arguments, so a lead larger than the list inserts
        // at the end and not past it. With a lead of 0 the chassis part goes in front, where most
        // of the external chassis texts want it.
        args.insert(args.begin() + (row.lead < args.size() ? row.lead : args.size()), part.begin(), part.end());
        break;
    }
    case IdForm:
        format = row.texts[record.Byte(kChassisId) == 0 ? 0 : 1];
        // The chassis argument goes in front because texts[1] names it first. The system text has
        // no marker for it, and adding it there would push the other arguments one place on.
        if (record.Byte(kChassisId) != 0)
            args.insert(args.begin(), Value(record, row, SysName));
        break;
    case MemoryPlace: {
        // The place is decided from the raw bytes, where 0 and 0xFF have their special meaning,
        // and not from the texts, where 0xFF has already become "Unknown".
        const uint8_t slot = record.Byte(row.args[0].at), module = record.Byte(row.args[1].at);
        out = PlaceText(row, args[0], args[1], MemoryPlaceOf(slot, module), args[2]);
        return true;
    }
    case MemoryCandidates: return MemoryCandidatesText(row, record, out);
    }
    // This covers both a chassis type that has no column and a kind for which the row has no
    // message. The line is left untouched and the caller writes its own.
    if (!format)
        return false;
    out = Expand(format, args);
    return true;
}

}  // namespace

// The buffer must hold at least 16 bytes, the limit the number helpers write against. 255 is the
// records' "not known" value, so the largest number that can be printed is 254.
const char* Byte2Str(uint8_t bValue, char* szDest) {
    if (bValue == 0xFF)
        return strcpy(szDest, "Unknown");
    snprintf(szDest, 16, "%u", unsigned(bValue));
    return szDest;
}

const char* Word2Str(uint16_t wValue, char* szDest) {
    // The "not known" mark is as wide as the value, so 255 is an ordinary number here and only
    // 65535 reads as "Unknown".
    if (wValue == 0xFFFF)
        return strcpy(szDest, "Unknown");
    snprintf(szDest, 16, "%u", unsigned(wValue));
    return szDest;
}

const char* Dword2Str(uint32_t dwValue, char* szDest) {
    if (dwValue == 0xFFFFFFFFu)
        return strcpy(szDest, "Unknown");
    // The cast makes the argument match "%lu" on platforms where uint32_t is not an unsigned long.
    snprintf(szDest, 16, "%lu", static_cast<unsigned long>(dwValue));
    return szDest;
}

const char* Char2Str(uint8_t cValue, char* szDest) {
    if (cValue == 0xFF)
        return strcpy(szDest, "Unknown");
    // The byte is written as a character and not as a number: 65 gives "A", where Byte2Str would
    // give "65".
    snprintf(szDest, 16, "%c", cValue);
    return szDest;
}

const char* GetTemp(uint8_t bTemp, char* szDest) {
    // This test comes before the unit is added, so a missing reading prints as "Unknown" without a
    // "C", and 40 prints as "40C".
    if (bTemp == 0xFF)
        return strcpy(szDest, "Unknown");
    snprintf(szDest, 16, "%uC", unsigned(bTemp));
    return szDest;
}

const char* GetSysChassis(uint8_t bChassisId, const char* szChassisName, char* szDest) {
    // The name is copied without a limit, so the buffer must hold the whole name and its NUL, and
    // at least 16 bytes for the case where the number is printed instead.
    if (szChassisName && *szChassisName)
        return strcpy(szDest, szChassisName);
    return Byte2Str(bChassisId, szDest);
}

const char* GetStorChassis(const char* szChassisName, char* szDest) {
    // The ending ", " belongs to the result because the storage texts go straight on with "Slot".
    // The buffer needs the name's length plus 11, and at least one byte when there is no name.
    if (szChassisName && *szChassisName)
        sprintf(szDest, "Chassis %s, ", szChassisName);
    else
        *szDest = '\0';
    return szDest;
}

const char* GetChassisEx(const char* pszName, const EVT_CHASSIS* pChassis, char* pszString) {
    // A first character that is no letter or digit, the NUL of an empty name included, means that
    // there is no usable serial number, and the address is given instead. The cast is needed
    // because isalnum is undefined for negative char values. At most 16 characters are taken: 24
    // of wording, 16 and the NUL make the 41 bytes of the limit.
    if (pszName && isalnum(static_cast<unsigned char>(pszName[0])))
        snprintf(pszString, 41, "Enclosure Serial Number %.16s", pszName);
    else
        GetChassis(pChassis, pszString);
    return pszString;
}

const char* GetChassis(const EVT_CHASSIS* pChassis, char* pszString) {
    // The chassis number forms the high byte and the port the low one: number 1 and port 2 give
    // 258, printed as 0102. A null chassis gives address 0000.
    unsigned address = pChassis ? unsigned(pChassis->bId) * 256 + pChassis->bPort : 0;
    snprintf(pszString, 41, "Enclosure Address %04X", address);
    return pszString;
}

// The destination needs the source's length plus one. The result is the position of the closing
// NUL, not the start of the text, which lets the caller work out the length.
char* CopyAndReformat(char* szDest, const char* szSrc) {
    char* out = szDest;
    bool blank = false;
    // A null source ends the loop at once and leaves an empty text.
    for (const char* in = szSrc; in && *in; ++in) {
        if (isspace(static_cast<unsigned char>(*in))) {
            // White space is only remembered here, and not even that while nothing has been
            // written yet, which is how leading blanks disappear.
            blank = out != szDest;
            continue;
        }
        // The blank is written when the next visible character arrives. A run of any length thus
        // becomes one blank, and a run at the end is dropped because nothing follows it.
        if (blank)
            *out++ = ' ';
        blank = false;
        *out++ = *in;
    }
    *out = '\0';
    return out;
}

const char* GetLocation(uint8_t bValue) {
    // The position in the list is the code, so new texts belong at the end. Entries 13 and 14,
    // "Network Slot" and "Blade Slot", are the same numbers that the class 14 and class 34 rows
    // test for a network component or a blade.
    static const char* const texts[] = {"System",    "System Board", "I/O Board",       "CPU",
                                        "Memory",    "Storage",      "Removable Media", "Power Supply",
                                        "Ambient",   "Chassis",      "Bridge Board",    "Management Board",
                                        "Backplane", "Network Slot", "Blade Slot"};
    return Table(texts, bValue);
}

const char* GetRedundancy(uint8_t bValue) {
    static const char* const texts[] = {"", "Enclosure", "Power Module", "Bus Bar", "Breaker", "Power Subsystem"};
    // Codes past the end, a missing byte's 255 among them, read as "Unknown". The same holds for
    // the two reason tables and the AC problem table below.
    return Table(texts, bValue);
}

const char* GetACProblem(uint8_t bValue) {
    static const char* const texts[] = {"",         "Line Over Voltage", "Line Under Voltage",
                                        "Line Hit", "Brown Out",         "AC Power Loss"};
    return Table(texts, bValue);
}

const char* GetInadequatePowerReason(uint8_t bValue) {
    static const char* const texts[] = {"", "Lost Redundant Power", "Not Enough Power",
                                        "Denied By Server Enclosure Management Board",
                                        "Denied By Power Enclosure Management Board"};
    return Table(texts, bValue);
}

const char* GetImproperPowerReason(uint8_t bValue) {
    static const char* const texts[] = {"", "Load Balancing Wire Missing", "Too Many Power Enclosures",
                                        "Improperly Populated Power Bank", "DC-to-DC Configuration Invalid"};
    return Table(texts, bValue);
}

const char* GetRackSide(uint8_t bValue) {
    static const char* const texts[] = {"Unknown Location", "Left Side", "Right Side"};
    // The fallback repeats the wording of entry 0, so an unlisted side reads the same as one
    // reported as 0.
    return Table(texts, bValue, "Unknown Location");
}

const char* GetEthSwErr(uint8_t bValue) {
    // The texts are indexed by the error number, which is why the two fan entries stand apart at 5
    // and 9. Sorting them together would change what the codes mean.
    static const char* const texts[] = {"Unknown",
                                        "Powering up",
                                        "Micro-controller fault",
                                        "Power fault",
                                        "Over-current fault",
                                        "Fan 1 failed or removed",
                                        "Temperature at caution level",
                                        "Temperature at critical level",
                                        "RJ45 module missing",
                                        "Fan 2 failed or removed"};
    return Table(texts, bValue);
}

const char* GetPwrBus(uint8_t bValue) {
    static const char* const texts[] = {"Unknown Location", "Power Bus A", "Power Bus B"};
    return Table(texts, bValue);
}

const char* GetPSError(uint8_t bValue) {
    // The codes have gaps (3, 4, 10 and 11 are not listed) and end with 255, so the texts are
    // looked up by value instead of by position, and the order of the rows does not matter.
    struct Row {
        uint8_t value;
        const char* text;
    };
    static const Row rows[] = {{0, "General Failure"},
                               {1, "BIST Failure"},
                               {2, "Fan Failure"},
                               {5, "EPROM Failure"},
                               {6, "VREF Failure"},
                               {7, "DAC Failure"},
                               {8, "RAM Test Failed"},
                               {9, "Voltage Channel Failure"},
                               {12, "Give Up On Startup"},
                               {13, "NVRAM Invalid"},
                               {14, "Calibration Table Invalid"},
                               {255, "No Error"}};
    for (const Row& row : rows)
        if (row.value == bValue)
            return row.text;
    // Codes in the gaps get this text. It still names a failure because it is placed right after
    // "Power Supply:" in the messages.
    return "Unknown Failure";
}

// The other three entry points end here. The result is 1 when the event has a message and 0 when
// it does not, and in both cases the buffer, if there is one, holds a terminated line.
int TranslateEventToMessageEx(uint16_t wEventClass, uint16_t wEventCode, const void* pEventData, size_t dataLength,
                              char* szString, unsigned long ulSize) {
    // With no data the length is forced to 0, whatever the caller passed. Events without arguments
    // still get their message, and the others read their fields as not known.
    const Record record{static_cast<const uint8_t*>(pEventData), pEventData ? dataLength : 0};
    std::string message;
    bool known = false;
    // Building the strings can throw. The catch keeps exceptions from leaving this function, so
    // callers only have to look at the returned number.
    try {
        const Row* row = FindRow(wEventClass, wEventCode, record);
        // A row alone is not enough: RowText can still refuse when the chassis kind has no text.
        // Nothing written to the message before a failure is used, because known stays false.
        known = row && RowText(*row, record, message);
    } catch (...) {
        // Out of memory: the line says which event it was.
        known = false;
    }
    // The lookup has already run at this point, so a caller can pass no buffer just to ask whether
    // the event has a message.
    if (!szString || ulSize == 0)
        return known ? 1 : 0;
    // The whole buffer is cleared and not just ended with a NUL, so ulSize must be its true size,
    // and nothing of its earlier contents is left behind the line.
    memset(szString, 0, ulSize);
    if (!known) {
        // This line goes into the caller's buffer directly and does not build a std::string, so it
        // still works after an allocation has failed.
        snprintf(szString, ulSize, "Unknown Event (Class %u, Code %u)", unsigned(wEventClass), unsigned(wEventCode));
        return 0;
    }
    // The message goes through "%s" because it can hold text from the record; used as the format
    // itself, a percent sign in it would be taken as a conversion. A line that is too long is cut
    // and still gets its NUL.
    snprintf(szString, ulSize, "%s", message.c_str());
    return 1;
}

int TranslateEventToMessage(uint16_t wEventClass, uint16_t wEventCode, const void* pEventData, char* szString,
                            unsigned long ulSize) {
    // This form has no length argument, so a caller passing data must have EVT_DIRECT_DATA_SIZE
    // readable bytes behind the pointer. Shorter data belongs with the Ex function and its real
    // length.
    return TranslateEventToMessageEx(wEventClass, wEventCode, pEventData, EVT_DIRECT_DATA_SIZE, szString, ulSize);
}

int TranslateEventLogMessage(const void* pEvtLogEntry, char* szString, unsigned long ulSize) {
    // The table has no row for class 65535, so a null entry gives "Unknown Event (Class 65535,
    // Code 65535)" and a result of 0.
    if (!pEvtLogEntry)
        return TranslateEventToMessageEx(0xFFFF, 0xFFFF, nullptr, 0, szString, ulSize);
    EVT_HEADER header;
    // The header is copied out because the entry can start at any address, and reading its 16-bit
    // fields in place would need them aligned.
    memcpy(&header, pEvtLogEntry, sizeof header);
    // The entry's length counts its header too. A length no larger than the header gives 0 data
    // bytes; subtracting without the test would wrap to a huge size. The caller must have as many
    // bytes behind the pointer as the entry states.
    size_t length = header.wEvtLength > sizeof header ? header.wEvtLength - sizeof header : 0;
    return TranslateEventToMessageEx(header.wClass, header.wCode,
                                     static_cast<const uint8_t*>(pEvtLogEntry) + sizeof header, length, szString,
                                     ulSize);
}

int TranslateIPMIEventMessage(const void* pIPMIEvent, char* szString, unsigned long ulSize) {
    if (!pIPMIEvent)
        return TranslateEventToMessageEx(0xFFFF, 0xFFFF, nullptr, 0, szString, ulSize);
    // This header has its own layout, with a class and a code of one byte each, so alerts can only
    // reach table rows whose numbers fit in a byte.
    EVT_IPMI_HEADER header;
    memcpy(&header, pIPMIEvent, sizeof header);
    // An alert has a fixed size and no length of its own, so the data is whatever remains of
    // EVT_IPMI_ALERT_SIZE after the header. The caller must supply a full alert; fields that lie
    // beyond it read as not known.
    return TranslateEventToMessageEx(header.bClass, header.bCode,
                                     static_cast<const uint8_t*>(pIPMIEvent) + sizeof header,
                                     EVT_IPMI_ALERT_SIZE - sizeof header, szString, ulSize);
}
