// The simulated port space behind the qhx port calls: 65,536 byte ports, on
// which device models sit on port ranges. A port that no model answers
// reads 0xFF and drops writes. Every call of a qhx port function is exactly
// one bus access: delivered to the model at once, in call order, never
// cached or merged, and written to the bus log in that same order (one lock
// guards the space, so each thread's accesses keep its own order).
//
// The space is built from the machine's "ports.xml" (platform/machines/
// README.md) on first use and again whenever the machine or that file
// changes; models attached through this interface and read-back faults last
// until then or until ResetPortSpace. This layer never reaches a real port:
// nothing here calls iopl or ioperm or opens /dev/port.
//
// The functions below are the C++ interface for device models and tests.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A device on a range of ports. The space calls it under its lock with the
// full port number; a model keeps whatever state it needs.
class JVRCOMMON_API PortModel {
public:
    virtual ~PortModel();
    virtual uint8_t In(uint16_t port) = 0;
    virtual void Out(uint16_t port, uint8_t value) = 0;
};

// One access as the bus saw it: `width` 1, 2 or 4 bytes, `value` read or
// written (for a read, what the caller got).
struct JVRCOMMON_API BusAccess {
    enum Direction { Read, Write };

    Direction direction = Read;
    uint16_t port = 0;
    unsigned width = 1;
    unsigned value = 0;

    bool operator==(const BusAccess& other) const {
        return direction == other.direction && port == other.port && width == other.width && value == other.value;
    }
};

// The log keeps this many of the latest accesses; older ones are dropped.
constexpr size_t busLogCapacity = 65536;

// How a reader of a profile's ports puts a model it made on the space.
using AttachPorts = std::function<void(uint16_t first, unsigned count, std::shared_ptr<PortModel> model)>;
// How such a reader finds the model that answers a port (null: none).
using FindPortModel = std::function<std::shared_ptr<PortModel>(uint16_t port)>;

// Drops every model, fault, the log and the access requests; the machine's ports.xml is read
// again at the next access.
JVRCOMMON_API void ResetPortSpace();

// Puts `model` on the ports first .. first + count - 1 (those past 0xFFFF are
// left out), over whatever answered them before.
JVRCOMMON_API void AttachPortModel(uint16_t first, unsigned count, std::shared_ptr<PortModel> model);

// The accesses logged so far, oldest first; clearing empties the log.
JVRCOMMON_API std::vector<BusAccess> ReadBusLog();
JVRCOMMON_API void ClearBusLog();

// The port-access requests made so far (qhxRequestPortAccess), oldest
// first, as (first port, count).
JVRCOMMON_API std::vector<std::pair<uint16_t, unsigned>> ReadPortAccessRequests();

// Makes reads of `port` come back wrong: the bits of `mask` are flipped in
// what the model answers (0 removes the fault). The model still sees the
// read.
JVRCOMMON_API void SetPortReadFault(uint16_t port, uint8_t mask);
