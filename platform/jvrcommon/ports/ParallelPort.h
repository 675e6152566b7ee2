// A legacy parallel port on the simulated port space, at base B: the data
// latch at B, the status inputs at B + 1 and the control latch at B + 2,
// the EPP address and data ports at B + 3 and B + 4, the ECP FIFO at
// B + 0x400 and its extended control register (ECR) at B + 0x402, the two
// system ports 0x65 and 0x102 that switch the port's data path, and what is
// attached to its connector.
//
// - Data: reads the latch while the control register's bit 5 is 0 (the data
//   lines drive out), else the lines as the attachment drives them (0xFF
//   when nothing does).
// - Control: reads the latch.
// - Status: the five input lines in bits 7-3, bits 2-0 read 1. With nothing
//   attached the inputs float high and the busy line reads inverted: 0x7F.
//   With the loopback plug ("DRIM 824") the lines follow the outputs: status
//   7 = control 3, 6 = control 2, 5 = NOT control 1, 4 = NOT control 0,
//   3 = data 0. With the test fixture ("KAV 901", ParallelFixture.h) they
//   are what the fixture drives.
// - Modes: the port's mode is what its Super-I/O chip's mode register holds
//   (LinkModeRegister), read the way the SMC, Winbond and SIS controllers
//   write it: bits 2-0 001 EPP, 011 ECP, anything else standard. A port
//   without a link stays standard. The EPP ports answer only in EPP mode,
//   the ECP ports only in ECP mode; otherwise they read 0xFF and drop writes.
// - EPP: address and data go to the attachment; reads give what it sends
//   back (0xFF when nothing).
// - ECP: the ECR keeps bits 7-2 as written (0x14 at start); bit 0 reads 1
//   while the FIFO is empty, bit 1 while it is full (16 bytes). Writing a
//   mode (bits 7-5) of 000 or 001 empties the FIFO. In mode 011 the FIFO
//   runs forward while control bit 5 is 0: the fixture takes each byte at
//   once, with nothing attached the bytes stay. In reverse (bit 5 set) reads
//   take the FIFO's bytes, then what the fixture sends back, then 0xFF; the
//   empty bit counts the fixture's bytes still to come. In other ECR modes
//   the FIFO reads 0xFF and drops writes.
// - Data path: ports 0x65 and 0x102 keep what is written (0x80 at start).
//   With bit 7 set on both the path writes, with it clear on both it reads;
//   the fixture latches and drives only on such a path.
// - Stuck bits: in any of the three registers, the bits of a mask always
//   read as in a value (a broken line), whatever was written.
//
// Placed by a profile's "ports.xml" (platform/machines/README.md) or by a
// test through AttachTo (or AttachPortModel(base, 3, model) for the three
// standard registers alone).
#pragma once

#include "platform/jvrcommon/ports/ParallelFixture.h"
#include "platform/jvrcommon/ports/PortSpace.h"
#include "platform/jvrcommon/jvrcommon_api.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class SuperIoChip;
class XmlObject;

class JVRCOMMON_API ParallelPortModel : public PortModel {
public:
    enum class Attached { Nothing, LoopbackPlug, Fixture };
    enum class Mode { SPP, EPP, ECP };

    ParallelPortModel(uint16_t base, Attached attached = Attached::Nothing);

    // The port ranges the model answers, as (first, count).
    std::vector<std::pair<uint16_t, unsigned>> Ranges() const;
    // Puts the model on each of its ranges of the current space.
    static void AttachTo(const std::shared_ptr<ParallelPortModel>& port);
    // The mode follows register `number` of `chip` (of logical device
    // `device`, -1 for a chip register).
    void LinkModeRegister(std::shared_ptr<SuperIoChip> chip, int device, uint8_t number);
    Mode CurrentMode() const;
    // The attached fixture (null unless Attached::Fixture), for its faults.
    ParallelFixture* Fixture() { return fixture.get(); }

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
    uint8_t Lines() const;
    bool PathWrites() const;
    bool PathReads() const;
    uint8_t EcpIn(unsigned offset);
    void EcpOut(unsigned offset, uint8_t value);
    bool EcpMode() const;

    uint16_t base;
    Attached attached;
    std::unique_ptr<ParallelFixture> fixture;
    std::shared_ptr<SuperIoChip> modeChip;
    int modeDevice = -1;
    uint8_t modeRegister = 0;
    mutable std::mutex lock;
    uint8_t data = 0;
    uint8_t control = 0;
    uint8_t ecr = 0x14;
    std::vector<uint8_t> fifo;
    uint8_t path65 = 0x80;
    uint8_t path102 = 0x80;
    uint8_t stuckMask[3] = {};
    uint8_t stuckValue[3] = {};
};

// Places the port that a "ports.xml" element `parallel` describes through
// `attach`, its mode linked to the chip that `find` gives at the element's
// `superio` port; false when the element does not read.
JVRCOMMON_API bool PlaceParallelPort(const XmlObject& element, const AttachPorts& attach, const FindPortModel& find);
JVRCOMMON_API extern const char* const parallelPortTag;
