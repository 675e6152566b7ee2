// The "KAV 901" parallel-port test fixture as the simulated port sees it:
// it takes bytes in each of the three transfer modes and sends them back,
// and drives the status lines from the control lines. The parallel port
// model (ParallelPort.h) owns one when the fixture is attached and hands it
// every event on the connector; the fixture itself touches no port.
//
// How it works, per mode (B is the port's base):
// - Standard (SPP): while the data path writes (ports 0x65 and 0x102, bit 7
//   set), the data latch is taken on the strobe, the control register going
//   from 0x09 to 0x08. The turn-around, control 0x03 written while the data
//   latch holds 0x01, makes the fixture send back from its first byte: while
//   the data path reads (bit 7 clear on both ports) it drives the data lines
//   with the byte it is at, and moves to the next byte when the control
//   register goes from 0x23 to 0x21 (the acknowledge). Control 0x24 starts
//   the sending back again from the first byte.
// - EPP: each byte written to the EPP data port (B + 4) is taken; each read
//   of that port gives back the next byte taken (an echo FIFO). The data
//   latch written with 0xFD while the control register holds 0x04 starts the
//   echo again from the first byte. The EPP address port takes and gives
//   nothing.
// - ECP: each byte that the port's FIFO (B + 0x400) sends forward is taken;
//   when the port's direction turns to reverse the fixture fills the FIFO
//   with the bytes back, in order.
// In every mode, the first byte taken after the fixture has sent back starts
// a new row: what it holds is what was sent since its last sending back.
//
// Status lines (register bits 7-3): error (3) and select (4) follow control
// bit 1, paper end (5), ack (6) and busy (7) follow control bit 3. So the
// status reads with bit 3 clear after control 0x05, and status & 0xF8 reads
// 0x18 after control 0x02. The negotiation and initialization sequences of
// the driver need nothing more of it.
//
// Faults, for tests and test profiles:
// - a wrong byte: in the mode's n-th pass of sending back, its first byte
//   comes back inverted; a pass is the fixture's pattern length of 14 bytes,
//   counted over every byte sent back since the row started;
// - no echo: the mode takes bytes but sends nothing back (the lines float,
//   0xFF);
// - a stuck status line is the port's own stuck bits (ParallelPort.h).
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class JVRCOMMON_API ParallelFixture {
public:
    enum Mode { Spp, Epp, Ecp };
    static constexpr unsigned passLength = 14;

    // The mode's `pass`-th pass (from 1) sends its first byte back wrong.
    void SetWrongByte(Mode mode, unsigned pass);
    void SetNoEcho(Mode mode);

    // ---- events on the connector, from the port model ----
    void ControlWritten(uint8_t previous, uint8_t control, uint8_t dataLatch, bool dataPathWrites);
    void DataWritten(uint8_t value, uint8_t control);
    // What the fixture drives on the data lines: true and the byte while it
    // sends back in standard mode and the data path reads.
    bool DrivenData(bool dataPathReads, uint8_t& value) const;
    // Status bits 7-3 as the fixture drives them.
    uint8_t StatusLines(uint8_t control) const;
    void EppWritten(uint8_t value);
    // False when the fixture has nothing to send back.
    bool EppRead(uint8_t& value);
    void EcpTaken(uint8_t value);
    bool EcpSendsBack() const;
    bool EcpNext(uint8_t& value);

private:
    struct Channel {
        std::vector<uint8_t> bytes;
        size_t position = 0;
        unsigned sentBack = 0;  // bytes sent back since the row started
        bool sendingBack = false;
        unsigned wrongPass = 0;  // 0: none
        bool noEcho = false;

        void Take(uint8_t value);
        bool Current(uint8_t& value) const;
        void Advance();
        void StartSendingBack();
        // The byte at the position, moving past it; the first call starts
        // the sending back.
        bool Next(uint8_t& value);
    };

    Channel channels[3];
};
