// A legacy parallel port on the simulated port space, at base B: the data
// latch at B, the status inputs at B + 1 and the control latch at B + 2,
// with what is attached to its connector.
//
// - Data: reads the latch while the control register's bit 5 is 0 (the data
//   lines drive out), else the lines as the attachment drives them (0xFF
//   when nothing does).
// - Control: reads the latch.
// - Status: the five input lines in bits 7-3, bits 2-0 read 1. With nothing
//   attached the inputs float high and the busy line reads inverted: 0x7F.
//   With the loopback plug ("DRIM 824") the lines follow the outputs: status
//   7 = control 3, 6 = control 2, 5 = NOT control 1, 4 = NOT control 0,
//   3 = data 0.
// - Stuck bits: in any of the three registers, the bits of a mask always
//   read as in a value (a broken line), whatever was written.
//
// Placed by a profile's "ports.xml" (platform/machines/README.md) or by a
// test through AttachPortModel(base, 3, model).
#pragma once

#include "PortSpace.h"
#include "jvrcommon_api.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class XmlObject;

class JVRCOMMON_API ParallelPortModel : public PortModel {
public:
    enum class Attached { Nothing, LoopbackPlug };

    ParallelPortModel(uint16_t base, Attached attached = Attached::Nothing);

    // Register 0 (data), 1 (status) or 2 (control): the bits of `mask` read
    // as in `value` from now on.
    void SetStuckBits(unsigned offset, uint8_t mask, uint8_t value);
    uint8_t DataLatch() const;
    uint8_t ControlLatch() const;
    uint16_t Base() const { return base; }

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

private:
    uint8_t Status() const;

    uint16_t base;
    Attached attached;
    mutable std::mutex lock;
    uint8_t data = 0;
    uint8_t control = 0;
    uint8_t stuckMask[3] = {};
    uint8_t stuckValue[3] = {};
};

// Places the port that a "ports.xml" element `parallel` describes through
// `attach`; false when the element does not read.
JVRCOMMON_API bool PlaceParallelPort(const XmlObject& element, const AttachPorts& attach);
JVRCOMMON_API extern const char* const parallelPortTag;
