// The parallel port model of ParallelPort.h and its place in "ports.xml".
#include "platform/jvrcommon/ports/ParallelPort.h"

#include "platform/jvrcommon/ports/PortsXml.h"
#include "platform/jvrcommon/ports/SuperIoChip.h"
#include "xml/XmlObject.h"

#include <strings.h>

// Models a parallel port as latches, a FIFO and an optional fixture behind one mutex. Out stores
// what is written and passes it to the fixture as events; In then combines the latches with what
// the fixture or plug drives in answer. The transfer mode isn't stored here but read from a linked
// SuperIoChip when an access needs it. PlaceParallelPort builds a port from an XML element and
// attaches it as its last step, so a refused element attaches nothing.
const char* const parallelPortTag = "parallel";

namespace {

// The file's own names for a port.
namespace portxml {
const char* const base = "base";
const char* const attached = "attached";
const char* const plug = "plug";
const char* const nothing = "nothing";
const char* const stuck = "stuck";
const char* const offset = "offset";
const char* const mask = "mask";
const char* const value = "value";
const char* const fixture = "fixture";
const char* const superio = "superio";
const char* const device = "device";
const char* const modeRegister = "modeRegister";
const char* const fault = "fault";
const char* const wrongByte = "wrongByte";
const char* const noEcho = "noEcho";
const char* const mode = "mode";
const char* const pass = "pass";
}  // namespace portxml

// The names a fixture fault gives its mode.
struct FixtureModeName {
    const char* name;
    ParallelFixture::Mode mode;
};
const FixtureModeName fixtureModes[] = {
    {"spp", ParallelFixture::Spp},
    {"epp", ParallelFixture::Epp},
    {"ecp", ParallelFixture::Ecp},
};

// The names of what a port has attached.
struct AttachedName {
    const char* name;
    ParallelPortModel::Attached attached;
};
const AttachedName attachedNames[] = {
    {portxml::nothing, ParallelPortModel::Attached::Nothing},
    {portxml::plug, ParallelPortModel::Attached::LoopbackPlug},
    {portxml::fixture, ParallelPortModel::Attached::Fixture},
};

const uint8_t floatingStatus = 0x7F;
const uint8_t reservedStatus = 0x07;
const uint8_t inputDirection = 0x20;
const uint8_t pathWrites = 0x80;
const uint16_t pathPort65 = 0x65;
const uint16_t pathPort102 = 0x102;
const unsigned eppAddress = 3;
const unsigned eppData = 4;
const unsigned ecpFirst = 0x400;
const unsigned ecpFifo = 0x400;
const unsigned ecpControl = 0x402;
const size_t fifoSize = 16;
const uint8_t ecrModeBits = 0xE0;
const uint8_t ecrEcpMode = 0x60;
const uint8_t ecrSppMode = 0x00;
const uint8_t ecrPs2Mode = 0x20;
const uint8_t ecrEmpty = 0x01;
const uint8_t ecrFull = 0x02;

uint8_t Bit(uint8_t value, unsigned bit) { return (value >> bit) & 1; }

}  // namespace

// The fixture exists only for Attached::Fixture, so the tests of this pointer elsewhere also tell
// which kind of thing is attached.
ParallelPortModel::ParallelPortModel(uint16_t base, Attached attached)
    : base(base), attached(attached), fixture(attached == Attached::Fixture ? new ParallelFixture() : nullptr) {}

std::vector<std::pair<uint16_t, unsigned>> ParallelPortModel::Ranges() const {
    // For base 0x378 this gives 0x378-0x37C, 0x778-0x77A, 0x65 and 0x102. The last two are fixed
    // ports, independent of the base.
    return {{base, eppData + 1}, {static_cast<uint16_t>(base + ecpFirst), 3}, {pathPort65, 1}, {pathPort102, 1}};
}

void ParallelPortModel::AttachTo(const std::shared_ptr<ParallelPortModel>& port) {
    for (const auto& range : port->Ranges())
        AttachPortModel(range.first, range.second, port);
}

void ParallelPortModel::LinkModeRegister(std::shared_ptr<SuperIoChip> chip, int device, uint8_t number) {
    std::lock_guard<std::mutex> hold(lock);
    modeChip = std::move(chip);
    modeDevice = device;
    modeRegister = number;
}

// Takes no lock itself: In and Out call it with the mutex held, and the chip is therefore called
// under this port's lock. Only the low three bits of the register count, so 0x0B selects ECP.
// Without a linked chip the port stays in SPP.
ParallelPortModel::Mode ParallelPortModel::CurrentMode() const {
    if (!modeChip)
        return Mode::SPP;
    switch (modeChip->Register(modeRegister, modeDevice) & 0x07) {
    case 0x01: return Mode::EPP;
    case 0x03: return Mode::ECP;
    default: return Mode::SPP;
    }
}

void ParallelPortModel::SetStuckBits(unsigned offset, uint8_t mask, uint8_t value) {
    std::lock_guard<std::mutex> hold(lock);
    // Only the data, status and control registers can have stuck bits; other offsets are ignored.
    if (offset > 2)
        return;
    stuckMask[offset] = mask;
    stuckValue[offset] = value;
}

// Locks the mutex, so it must not be called from code that already holds it, such as In or Out.
uint8_t ParallelPortModel::DataLatch() const {
    std::lock_guard<std::mutex> hold(lock);
    return data;
}

uint8_t ParallelPortModel::ControlLatch() const {
    std::lock_guard<std::mutex> hold(lock);
    return control;
}

// Both path ports must agree. With 0x80 in one and 0x00 in the other, neither this nor PathReads
// is true, and the fixture neither takes nor drives standard-mode data.
bool ParallelPortModel::PathWrites() const { return (path65 & pathWrites) && (path102 & pathWrites); }

bool ParallelPortModel::PathReads() const { return !(path65 & pathWrites) && !(path102 & pathWrites); }

uint8_t ParallelPortModel::Lines() const {
    uint8_t value = 0xFF;
    if (fixture && fixture->DrivenData(PathReads(), value))
        return value;
    return 0xFF;
}

uint8_t ParallelPortModel::Status() const {
    if (attached == Attached::Nothing)
        return floatingStatus;
    if (fixture)
        return static_cast<uint8_t>(fixture->StatusLines(control) | reservedStatus);
    // The loopback plug feeds control bits 3 to 0 into status bits 7 to 4, the lower two inverted,
    // and data bit 0 into status bit 3. Control 0x08 with data 0x01 reads 0xBF, the reserved bits
    // included.
    return static_cast<uint8_t>(Bit(control, 3) << 7 | Bit(control, 2) << 6 | (Bit(control, 1) ^ 1) << 5 |
                                (Bit(control, 0) ^ 1) << 4 | Bit(data, 0) << 3 | reservedStatus);
}

// This is the mode field of the port's own ecr, separate from the chip's mode that CurrentMode
// reads. The FIFO passes bytes only when both select ECP.
bool ParallelPortModel::EcpMode() const { return (ecr & ecrModeBits) == ecrEcpMode; }

uint8_t ParallelPortModel::EcpIn(unsigned offset) {
    bool reverse = control & inputDirection;
    if (offset == ecpControl) {
        // Bytes from the fixture are never stored in fifo but fetched one by one on reading. In
        // reverse the FIFO must therefore report itself as not empty while the fixture still has a
        // byte.
        bool empty = fifo.empty() && !(EcpMode() && reverse && fixture && fixture->EcpSendsBack());
        // The empty and full bits are worked out on each read: ecr 0x60 reads 0x61 with nothing
        // waiting and 0x62 with 16 bytes held.
        return static_cast<uint8_t>((ecr & ~(ecrEmpty | ecrFull)) | (empty ? ecrEmpty : 0) |
                                    (fifo.size() == fifoSize ? ecrFull : 0));
    }
    if (offset != ecpFifo || !EcpMode())
        return 0xFF;
    uint8_t value = 0xFF;
    if (!fifo.empty()) {
        value = fifo.front();
        fifo.erase(fifo.begin());
    } else if (reverse && fixture) {
        // When the fixture has nothing to give, value keeps its 0xFF.
        fixture->EcpNext(value);
    }
    return value;
}

void ParallelPortModel::EcpOut(unsigned offset, uint8_t value) {
    if (offset == ecpControl) {
        // The empty and full bits can't be set by a write, so they are stripped before storing.
        ecr = static_cast<uint8_t>(value & ~(ecrEmpty | ecrFull));
        // Selecting mode 0x00 or 0x20 discards whatever the FIFO still holds.
        uint8_t mode = ecr & ecrModeBits;
        if (mode == ecrSppMode || mode == ecrPs2Mode)
            fifo.clear();
        return;
    }
    if (offset != ecpFifo || !EcpMode() || (control & inputDirection))
        return;
    // A fixture takes the byte at once, so the FIFO doesn't fill. Without one, bytes wait to be
    // read back through EcpIn, and a seventeenth is dropped.
    if (fixture)
        fixture->EcpTaken(value);
    else if (fifo.size() < fifoSize)
        fifo.push_back(value);
}

uint8_t ParallelPortModel::In(uint16_t port) {
    std::lock_guard<std::mutex> hold(lock);
    // The path ports are matched before the offset is worked out, since they don't lie relative to
    // the base.
    if (port == pathPort65)
        return path65;
    if (port == pathPort102)
        return path102;
    // The subtraction wraps in 16 bits, just as Ranges does: with base 0xFC00 the FIFO is at port
    // 0, and 0 - 0xFC00 again gives 0x400.
    unsigned offset = static_cast<uint16_t>(port - base);
    Mode mode = CurrentMode();
    uint8_t value = 0xFF;
    switch (offset) {
    // With the direction bit set the lines are read instead of the latch, which gives 0xFF unless
    // the fixture drives them.
    case 0: value = control & inputDirection ? Lines() : data; break;
    case 1: value = Status(); break;
    case 2: value = control; break;
    case eppAddress: return 0xFF;
    case eppData: {
        uint8_t echoed = 0xFF;
        if (mode == Mode::EPP && fixture && fixture->EppRead(echoed))
            return echoed;
        return 0xFF;
    }
    default: return mode == Mode::ECP ? EcpIn(offset) : 0xFF;
    }
    // Only offsets 0 to 2 get here, the others having returned above; the stuck arrays are indexed
    // on that condition. Mask 0x20 with value 0x00 turns 0x3F into 0x1F. The latches themselves
    // keep what was written.
    return static_cast<uint8_t>((value & ~stuckMask[offset]) | (stuckValue[offset] & stuckMask[offset]));
}

void ParallelPortModel::Out(uint16_t port, uint8_t value) {
    std::lock_guard<std::mutex> hold(lock);
    if (port == pathPort65) {
        path65 = value;
        return;
    }
    if (port == pathPort102) {
        path102 = value;
        return;
    }
    unsigned offset = static_cast<uint16_t>(port - base);
    switch (offset) {
    case 0:
        data = value;
        if (fixture)
            fixture->DataWritten(value, control);
        break;
    case 2: {
        // The old value must be saved before the latch changes, because the fixture recognises
        // transitions such as 0x09 to 0x08.
        uint8_t previous = control;
        control = value;
        if (fixture)
            fixture->ControlWritten(previous, value, data, PathWrites());
        break;
    }
    case eppData:
        if (CurrentMode() == Mode::EPP && fixture)
            fixture->EppWritten(value);
        break;
    default:
        // Writes to the status and EPP address ports also end up here and have no effect, their
        // offsets being below 0x400.
        if (offset >= ecpFirst && CurrentMode() == Mode::ECP)
            EcpOut(offset, value);
        break;
    }
}

namespace {

// A `fixture` child: one fault of the attached fixture.
bool ReadFixtureFault(const XmlObject& child, ParallelFixture& fixture) {
    // Stays null for a missing or unknown mode name, which makes the whole port element fail.
    const FixtureModeName* mode = nullptr;
    for (const FixtureModeName& row : fixtureModes)
        if (strcasecmp(row.name, child.GetAttributeValue(portxml::mode, "").c_str()) == 0)
            mode = &row;
    if (!mode)
        return false;
    std::string fault = child.GetAttributeValue(portxml::fault, "");
    if (strcasecmp(fault.c_str(), portxml::noEcho) == 0) {
        fixture.SetNoEcho(mode->mode);
        return true;
    }
    // Pass 0 is refused because the fixture uses 0 for no wrong byte.
    unsigned long pass = 0;
    if (strcasecmp(fault.c_str(), portxml::wrongByte) != 0 ||
        !ReadPortsNumber(child.GetAttributeValue(portxml::pass, ""), pass) || pass < 1 || pass > 0xFFFF)
        return false;
    fixture.SetWrongByte(mode->mode, static_cast<unsigned>(pass));
    return true;
}

// The element's `superio`, `device` and `modeRegister` into the port's link;
// no `superio`, no link.
bool ReadModeLink(const XmlObject& element, const FindPortModel& find, ParallelPortModel& port) {
    std::string chipText = element.GetAttributeValue(portxml::superio, "");
    if (chipText.empty())
        return true;
    // The defaults hold when the attributes are absent: register 0xF0, and device -1 as passed to
    // the link below.
    unsigned long chipPort = 0, number = 0xF0, device = 0;
    std::string deviceText = element.GetAttributeValue(portxml::device, "");
    std::string numberText = element.GetAttributeValue(portxml::modeRegister, "");
    if (!ReadPortsNumber(chipText, chipPort) || chipPort > 0xFFFF ||
        (!numberText.empty() && (!ReadPortsNumber(numberText, number) || number > 0xFF)) ||
        (!deviceText.empty() && (!ReadPortsNumber(deviceText, device) || device > 0xFF)))
        return false;
    // The cast gives null both when no model is found and when it is of another kind. The chip
    // must therefore be known to find before a port that refers to it is placed.
    auto chip = std::dynamic_pointer_cast<SuperIoChip>(find(static_cast<uint16_t>(chipPort)));
    if (!chip)
        return false;
    port.LinkModeRegister(chip, deviceText.empty() ? -1 : static_cast<int>(device), static_cast<uint8_t>(number));
    return true;
}

}  // namespace

bool PlaceParallelPort(const XmlObject& element, const AttachPorts& attach, const FindPortModel& find) {
    unsigned long base = 0;
    // The limit keeps base + 2, the control register, within 16 bits.
    if (!ReadPortsNumber(element.GetAttributeValue(portxml::base, ""), base) || base > 0xFFFD)
        return false;
    // A missing attribute means nothing is attached, while an unknown name refuses the element.
    std::string attachedText = element.GetAttributeValue(portxml::attached, portxml::nothing);
    const AttachedName* attached = nullptr;
    for (const AttachedName& row : attachedNames)
        if (strcasecmp(attachedText.c_str(), row.name) == 0)
            attached = &row;
    if (!attached)
        return false;
    auto port = std::make_shared<ParallelPortModel>(static_cast<uint16_t>(base), attached->attached);
    if (!ReadModeLink(element, find, *port))
        return false;
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child) {
        if (child->CompareTag(portxml::fixture) == 0) {
            // A fault makes sense only with a fixture attached; on any other port this child
            // refuses the element.
            if (!port->Fixture() || !ReadFixtureFault(*child, *port->Fixture()))
                return false;
            continue;
        }
        // Children with other tags are ignored, but a stuck element must have all three numbers in
        // range.
        if (child->CompareTag(portxml::stuck) != 0)
            continue;
        unsigned long offset = 0, mask = 0, value = 0;
        if (!ReadPortsNumber(child->GetAttributeValue(portxml::offset, ""), offset) || offset > 2 ||
            !ReadPortsNumber(child->GetAttributeValue(portxml::mask, ""), mask) || mask > 0xFF ||
            !ReadPortsNumber(child->GetAttributeValue(portxml::value, ""), value) || value > 0xFF)
            return false;
        port->SetStuckBits(static_cast<unsigned>(offset), static_cast<uint8_t>(mask), static_cast<uint8_t>(value));
    }
    // Attaching comes after every check, and each range shares the one model and its state.
    for (const auto& range : port->Ranges())
        attach(range.first, range.second, port);
    return true;
}
