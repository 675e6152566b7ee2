// The parallel port model of ParallelPort.h and its place in "ports.xml".
#include "ParallelPort.h"

#include "PortsXml.h"
#include "XmlObject.h"

#include <strings.h>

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
}  // namespace portxml

const uint8_t floatingStatus = 0x7F;
const uint8_t reservedStatus = 0x07;
const uint8_t inputDirection = 0x20;

uint8_t Bit(uint8_t value, unsigned bit) { return (value >> bit) & 1; }

}  // namespace

ParallelPortModel::ParallelPortModel(uint16_t base, Attached attached) : base(base), attached(attached) {}

void ParallelPortModel::SetStuckBits(unsigned offset, uint8_t mask, uint8_t value) {
    std::lock_guard<std::mutex> hold(lock);
    // Keeps the index inside the two three-element arrays; other offsets are ignored.
    if (offset > 2)
        return;
    stuckMask[offset] = mask;
    stuckValue[offset] = value;
}

uint8_t ParallelPortModel::DataLatch() const {
    std::lock_guard<std::mutex> hold(lock);
    return data;
}

uint8_t ParallelPortModel::ControlLatch() const {
    std::lock_guard<std::mutex> hold(lock);
    return control;
}

// Takes no lock itself: In calls it with the mutex held, and locking that again would deadlock.
// With the plug, control 0x04 and data 0x00 give 0x40 from control bit 2, 0x20 and 0x10 from the
// inverted bits 1 and 0, and 0x07 for the reserved bits, so 0x77.
uint8_t ParallelPortModel::Status() const {
    if (attached == Attached::Nothing)
        return floatingStatus;
    return static_cast<uint8_t>(Bit(control, 3) << 7 | Bit(control, 2) << 6 | (Bit(control, 1) ^ 1) << 5 |
                                (Bit(control, 0) ^ 1) << 4 | Bit(data, 0) << 3 | reservedStatus);
}

uint8_t ParallelPortModel::In(uint16_t port) {
    std::lock_guard<std::mutex> hold(lock);
    // A port below the base wraps to a huge unsigned offset and so lands in the default case,
    // before the arrays are indexed.
    unsigned offset = port - base;
    uint8_t value = 0xFF;
    switch (offset) {
    case 0: value = control & inputDirection ? 0xFF : data; break;
    case 1: value = Status(); break;
    case 2: value = control; break;
    default: return 0xFF;
    }
    // Stuck bits replace the register's own: 0xA3 with mask 0x0F and value 0x05 reads 0xA5.
    return static_cast<uint8_t>((value & ~stuckMask[offset]) | (stuckValue[offset] & stuckMask[offset]));
}

void ParallelPortModel::Out(uint16_t port, uint8_t value) {
    std::lock_guard<std::mutex> hold(lock);
    // Writes to the status register are dropped. The latches keep the value as written, since
    // stuck bits apply only when reading through In.
    if (port == base)
        data = value;
    else if (port == base + 2u)
        control = value;
}

bool PlaceParallelPort(const XmlObject& element, const AttachPorts& attach) {
    unsigned long base = 0;
    // The port takes three addresses, so 0xFFFD is the highest base whose last register, 0xFFFF,
    // still fits 16 bits.
    if (!ReadPortsNumber(element.GetAttributeValue(portxml::base, ""), base) || base > 0xFFFD)
        return false;
    std::string attachedText = element.GetAttributeValue(portxml::attached, portxml::nothing);
    ParallelPortModel::Attached attached;
    if (strcasecmp(attachedText.c_str(), portxml::nothing) == 0)
        attached = ParallelPortModel::Attached::Nothing;
    else if (strcasecmp(attachedText.c_str(), portxml::plug) == 0)
        attached = ParallelPortModel::Attached::LoopbackPlug;
    else
        return false;
    auto port = std::make_shared<ParallelPortModel>(static_cast<uint16_t>(base), attached);
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child) {
        if (child->CompareTag(portxml::stuck) != 0)
            continue;
        // One bad stuck element rejects the whole port, and as attaching comes last, nothing has
        // been placed by then. A second element for the same offset replaces the first one's mask
        // and value.
        unsigned long offset = 0, mask = 0, value = 0;
        if (!ReadPortsNumber(child->GetAttributeValue(portxml::offset, ""), offset) || offset > 2 ||
            !ReadPortsNumber(child->GetAttributeValue(portxml::mask, ""), mask) || mask > 0xFF ||
            !ReadPortsNumber(child->GetAttributeValue(portxml::value, ""), value) || value > 0xFF)
            return false;
        port->SetStuckBits(static_cast<unsigned>(offset), static_cast<uint8_t>(mask), static_cast<uint8_t>(value));
    }
    attach(static_cast<uint16_t>(base), 3, port);
    return true;
}
