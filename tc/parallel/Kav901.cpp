// The fixture driver's port sequences: initialization, the data path, the
// EPP and ECP negotiations, and the status-line and transfer tests.
#include "tc/parallel/Kav901.h"

#include "tc/parallel/ControllerPlaceholders.h"
#include "xml/PersistentClassRegistry.h"
#include "platform/jvrcommon/qhx.h"

namespace {

// Drives the fixture by writing the port's data and control registers and comparing what comes
// back. Each transfer or line test clears or sets the control lines, initializes the fixture,
// negotiates a mode where it needs one, and moves its bytes. Before returning it sets the data
// path to write and initializes again, on failure too, so the next test starts from the same
// state. Results are 1 for a pass and 0 for a failure. The control byte taken at construction goes
// back to the port at destruction.
ClassRegistrar<Kav901> registrar;

const unsigned short statusOffset = 1;
const unsigned short controlOffset = 2;
const unsigned short eppAddressOffset = 3;
const unsigned short eppDataOffset = 4;
const unsigned short ecpFifoOffset = 0x400;
const unsigned short ecrOffset = 0x402;
const unsigned short dataPathPorts[] = {0x65, 0x102};
const unsigned short busDelayPort = 0x84;
const unsigned char dataPathWrite = 0x80;
const unsigned char directionBit = 0x20;
const unsigned char ecrFifoEmpty = 0x01;
const int passes = 5;

// The test patterns, each walked up to its zero.
const unsigned char sppPattern[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
                                    0xAA, 0x55, 0xCC, 0x33, 0x0F, 0xF0, 0x00};
const unsigned char eppPattern[] = {0x21, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
                                    0xAA, 0x55, 0xCC, 0x33, 0x0F, 0xF0, 0x00};
const unsigned char ecpPattern[] = {0x11, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
                                    0xAA, 0x55, 0xCC, 0x33, 0x0F, 0xF0, 0x00};

const unsigned char initialization[] = {0x20, 0x22, 0x23, 0x21, 0x21, 0x20, 0x20, 0x08};
const unsigned char negotiationEnd[] = {0x06, 0x07, 0x07, 0x04};
const unsigned char negotiationStart = 0x0C;
const unsigned char eppRequest = 0x40;
const unsigned char ecpRequest = 0x10;

// The status line a failed second step names: the highest bit set of
// bits 7-4, else 0.
unsigned short FailedStatusLine(unsigned char status) {
    // Highest bit first, so 0x58 names 0x40 although 0x10 is set as well.
    for (unsigned short line : {0x80, 0x40, 0x20, 0x10})
        if (status & line)
            return line;
    return 0;
}

void SetDataPath(bool write) {
    for (unsigned short port : dataPathPorts) {
        // Reading first keeps the other seven bits of each port: 0x05 becomes 0x85 for writing,
        // and 0x85 becomes 0x05 for reading.
        unsigned char value = qhxIoportinb(port);
        qhxIoportoutb(port, static_cast<unsigned char>(write ? value | dataPathWrite : value & ~dataPathWrite));
    }
}

}  // namespace

// Samples the control register before a test can change it. The direction bit is dropped, so 0x2C
// is kept as 0x0C and the restored port drives its data lines outward.
Kav901::Kav901(unsigned short base)
    : baseAddress(base),
      savedControl(static_cast<unsigned char>(qhxIoportinb(static_cast<unsigned short>(base + controlOffset)) &
                                              ~directionBit)) {}

Kav901::~Kav901() {
    // Base 0 stands for no port, so nothing is written back.
    if (baseAddress != 0)
        Control(savedControl);
}

// Returns the source, or null when it is null or of another class, which leaves this object
// unchanged. A copy also takes over the source's saved control byte, and that is what this
// object's destructor will write.
Persistent* Kav901::CopyFromPointer(const Persistent* other) {
    const Kav901* source = dynamic_cast<const Kav901*>(other);
    if (source && source != this)
        *this = *source;
    return const_cast<Kav901*>(source);
}

void Kav901::ReadAndWrite(ptstream& stream, direction dir, unsigned) {
    StreamField(stream, dir, baseAddress);
    StreamField(stream, dir, savedControl);
}

void Kav901::Control(unsigned char value) const {
    qhxIoportoutb(static_cast<unsigned short>(baseAddress + controlOffset), value);
}

void Kav901::Data(unsigned char value) const { qhxIoportoutb(baseAddress, value); }

void Kav901::Ecr(unsigned char value) const {
    qhxIoportoutb(static_cast<unsigned short>(baseAddress + ecrOffset), value);
}

void Kav901::Kav901Initialization() { ControlSequence(initialization); }

void Kav901::LPTsetToWriteMode() { SetDataPath(true); }

void Kav901::LPTsetToReadMode() { SetDataPath(false); }

// The request byte has to be on the data lines before the closing control sequence. No status is
// read here, so a refused negotiation shows only in the transfer that follows.
void Kav901::Kav901SetEPPmode() {
    Control(negotiationStart);
    Data(eppRequest);
    ControlSequence(negotiationEnd);
}

void Kav901::Kav901SetECPmode() {
    Control(negotiationStart);
    Data(ecpRequest);
    ControlSequence(negotiationEnd);
}

int Kav901::Kav901StatusLinesTest(unsigned short* failedLine) {
    auto status = static_cast<unsigned short>(baseAddress + statusOffset);
    Control(0x00);
    Kav901Initialization();
    Kav901SetECPmode();
    LPTsetToWriteMode();
    Data(0xAA);
    LPTsetToReadMode();
    ControlSequence({0x04, 0x04, 0x05, 0x05});
    int result = 1;
    unsigned short line = 0x08;
    // The first step needs bit 3 low. If it is high the second step is skipped and the reported
    // line stays 0x08.
    if (qhxIoportinb(status) & 0x08) {
        result = 0;
    } else {
        ControlSequence({0x02, 0x02});
        auto lines = static_cast<unsigned char>(qhxIoportinb(status) & 0xF8);
        // The second step needs bits 4 and 3 high and bits 7 to 5 low. A status of 0x5F is masked
        // to 0x58, which fails and reports 0x40.
        if (lines != 0x18) {
            result = 0;
            line = FailedStatusLine(lines);
        }
    }
    LPTsetToWriteMode();
    Kav901Initialization();
    // The caller's variable changes only on a failure, and the pointer may be null.
    if (result == 0 && failedLine)
        *failedLine = line;
    return result;
}

int Kav901::Kav901SppTest() {
    int result = 1;
    Control(0x00);
    Kav901Initialization();
    LPTsetToWriteMode();
    // Five passes of 14 bytes, 70 in all; the closing zero is never sent.
    for (int pass = 0; pass < passes; ++pass)
        for (const unsigned char* byte = sppPattern; *byte; ++byte) {
            Data(*byte);
            ControlSequence({0x09, 0x09, 0x08, 0x08});
        }
    // The fixture turns to sending back.
    ControlSequence({0x08, 0x08});
    Data(0x01);
    // The last byte sets the direction bit, so the port stops driving the data lines before the
    // fixture's bytes are read.
    ControlSequence({0x02, 0x02, 0x03, 0x03, 0x00, 0x00, 0x20});
    LPTsetToReadMode();
    for (int pass = 0; pass < passes; ++pass)
        for (const unsigned char* byte = sppPattern; *byte; ++byte) {
            ControlSequence({0x20, 0x22, 0x23});
            // The value is dropped; the access only takes up bus time before the data is sampled.
            qhxIoportinb(busDelayPort);
            unsigned char value = qhxIoportinb(baseAddress);
            ControlSequence({0x21, 0x21, 0x20, 0x20});
            if (value != *byte) {
                result = 0;
                Control(0x24);
                Data(0x00);
                Control(0x00);
                // Ends this pass only. The next one starts again at the first byte, and result
                // stays 0 even if it matches.
                break;
            }
        }
    LPTsetToWriteMode();
    Kav901Initialization();
    return result;
}

int Kav901::Kav901EppTest() {
    auto address = static_cast<unsigned short>(baseAddress + eppAddressOffset);
    auto data = static_cast<unsigned short>(baseAddress + eppDataOffset);
    int result = 1;
    Control(0x00);
    Kav901Initialization();
    LPTsetToWriteMode();
    Kav901SetEPPmode();
    qhxIoportoutb(address, 0x00);
    qhxIoportinb(address);
    // EPP hardware does the handshake for each access to the data port, so no control sequence
    // goes with a byte.
    for (int pass = 0; pass < passes; ++pass)
        for (const unsigned char* byte = eppPattern; *byte; ++byte)
            qhxIoportoutb(data, *byte);
    // A fresh negotiation separates sending from reading back; the bytes are then expected in the
    // order they were sent.
    Kav901Initialization();
    Kav901SetEPPmode();
    for (int pass = 0; pass < passes; ++pass)
        for (const unsigned char* byte = eppPattern; *byte; ++byte)
            if (qhxIoportinb(data) != *byte) {
                result = 0;
                Control(0x04);
                Data(0xFD);
                break;
            }
    LPTsetToWriteMode();
    Kav901Initialization();
    return result;
}

int Kav901::Kav901EcpWriteFifo() {
    Control(0x00);
    Ecr(0x10);
    Kav901Initialization();
    LPTsetToWriteMode();
    Kav901SetECPmode();
    Ecr(0x70);
    // The empty bit is tested once, before the whole pattern, and not again between bytes.
    if (qhxIoportinb(static_cast<unsigned short>(baseAddress + ecrOffset)) & ecrFifoEmpty)
        for (const unsigned char* byte = ecpPattern; *byte; ++byte)
            qhxIoportoutb(static_cast<unsigned short>(baseAddress + ecpFifoOffset), *byte);
    Sleep(100);
    Ecr(0x00);
    LPTsetToWriteMode();
    Kav901Initialization();
    // Always 1: whether the bytes arrived is judged by the comparison in Kav901EcpReadFifo.
    return 1;
}

int Kav901::Kav901EcpReadFifo() {
    int result = 1;
    Control(0x24);
    Ecr(0x10);
    Kav901Initialization();
    LPTsetToWriteMode();
    Kav901SetECPmode();
    Ecr(0x20);
    // The direction has to turn before the ECR gets 0x70, because an ECP port takes a change of
    // direction only outside its ECP mode.
    Control(0x20);
    Ecr(0x70);
    // A mismatch does not stop the loop, so all 14 bytes are taken from the FIFO before the mode
    // is left.
    for (const unsigned char* byte = ecpPattern; *byte; ++byte)
        if (qhxIoportinb(static_cast<unsigned short>(baseAddress + ecpFifoOffset)) != *byte)
            result = 0;
    Ecr(0x00);
    LPTsetToWriteMode();
    Kav901Initialization();
    return result;
}

int Kav901::Kav901EcpTest() {
    int written = Kav901EcpWriteFifo();
    // The read depends on the write just before it, since it expects the same pattern back.
    return written == 1 ? Kav901EcpReadFifo() : written;
}
