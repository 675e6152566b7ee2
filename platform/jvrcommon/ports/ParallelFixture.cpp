// The test fixture model of ParallelFixture.h: one row of bytes per
// transfer mode and the status lines it drives.
#include "platform/jvrcommon/ports/ParallelFixture.h"

namespace {

// Keeps a separate row of bytes for each transfer mode and plays it back. In standard mode the row
// is driven by patterns of control and data writes, which ControlWritten recognises; in the other
// two modes by plain calls that take a byte or ask for the next one. Faults stay set when a new
// row starts.
const uint8_t strobeHigh = 0x09;
const uint8_t strobeLow = 0x08;
const uint8_t turnAroundControl = 0x03;
const uint8_t turnAroundData = 0x01;
const uint8_t acknowledgeFrom = 0x23;
const uint8_t acknowledgeTo = 0x21;
const uint8_t sppAgain = 0x24;
const uint8_t eppAgainControl = 0x04;
const uint8_t eppAgainData = 0xFD;

unsigned Bit(uint8_t value, unsigned bit) { return (value >> bit) & 1u; }

}  // namespace

void ParallelFixture::Channel::Take(uint8_t value) {
    if (sendingBack) {
        bytes.clear();
        position = 0;
        sentBack = 0;
        sendingBack = false;
    }
    bytes.push_back(value);
}

bool ParallelFixture::Channel::Current(uint8_t& value) const {
    if (noEcho || position >= bytes.size())
        return false;
    value = bytes[position];
    // sentBack isn't reset when the position returns to the start, so passes are counted across
    // replays. With wrongPass 2 the byte sent after 14 others is inverted, 0x55 coming back as
    // 0xAA.
    if (wrongPass != 0 && sentBack == (wrongPass - 1) * passLength)
        value = static_cast<uint8_t>(~value);
    return true;
}

void ParallelFixture::Channel::Advance() {
    // At the end of the row neither counter moves, so extra acknowledges don't disturb the pass
    // count.
    if (position < bytes.size()) {
        ++position;
        ++sentBack;
    }
}

void ParallelFixture::Channel::StartSendingBack() {
    sendingBack = true;
    position = 0;
}

void ParallelFixture::SetWrongByte(Mode mode, unsigned pass) { channels[mode].wrongPass = pass; }

void ParallelFixture::SetNoEcho(Mode mode) { channels[mode].noEcho = true; }

void ParallelFixture::ControlWritten(uint8_t previous, uint8_t control, uint8_t dataLatch, bool dataPathWrites) {
    Channel& spp = channels[Spp];
    if (previous == strobeHigh && control == strobeLow && dataPathWrites)
        spp.Take(dataLatch);
    else if (control == turnAroundControl && dataLatch == turnAroundData)
        spp.StartSendingBack();
    else if (spp.sendingBack && previous == acknowledgeFrom && control == acknowledgeTo)
        spp.Advance();
    else if (spp.sendingBack && control == sppAgain)
        spp.position = 0;
}

void ParallelFixture::DataWritten(uint8_t value, uint8_t control) {
    Channel& epp = channels[Epp];
    if (value == eppAgainData && control == eppAgainControl && epp.sendingBack)
        epp.position = 0;
}

bool ParallelFixture::DrivenData(bool dataPathReads, uint8_t& value) const {
    const Channel& spp = channels[Spp];
    // Without the sendingBack test, a row still being received would already appear on the lines.
    return dataPathReads && spp.sendingBack && spp.Current(value);
}

uint8_t ParallelFixture::StatusLines(uint8_t control) const {
    unsigned low = Bit(control, 1), high = Bit(control, 3);
    // Control 0x08, for example, gives 0xE0.
    return static_cast<uint8_t>(high << 7 | high << 6 | high << 5 | low << 4 | low << 3);
}

void ParallelFixture::EppWritten(uint8_t value) { channels[Epp].Take(value); }

bool ParallelFixture::Channel::Next(uint8_t& value) {
    // This happens even if nothing can be returned, so the next byte taken starts a new row.
    if (!sendingBack)
        StartSendingBack();
    if (!Current(value))
        return false;
    Advance();
    return true;
}

bool ParallelFixture::EppRead(uint8_t& value) { return channels[Epp].Next(value); }

void ParallelFixture::EcpTaken(uint8_t value) { channels[Ecp].Take(value); }

bool ParallelFixture::EcpSendsBack() const {
    // Only looks: the position doesn't move and sending back doesn't start.
    uint8_t value = 0;
    return channels[Ecp].Current(value);
}

bool ParallelFixture::EcpNext(uint8_t& value) { return channels[Ecp].Next(value); }
