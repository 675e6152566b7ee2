// The control- and data-register tests: each line of the register must
// read back 0 after 0x00 and 1 after 0xFF.
#include "tc/parallel/ParallelTests.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "tc/parallel/ParallelComponent.h"
#include "xml/PersistentClassRegistry.h"
#include "xml/Translator.h"
#include "tc/parallel/parxml.h"
#include "platform/jvrcommon/qhx.h"

namespace {

// Checks a parallel port register bit by bit: the register is written low, then high, and the bit
// is read back each time. Both tests take the port from the device's base address and share
// ToggleLine. They report differently: the control test writes a message to the output and returns
// false, while the data test throws JvrError. The data test first turns the data lines outward,
// since a read with the lines as inputs would return what the pins carry.
ClassRegistrar<CtrlRegTest> ctrlRegistrar;
ClassRegistrar<DataRegTest> dataRegistrar;

const unsigned short controlOffset = 2;
const unsigned char dataLinesOut = 0x1F;  // control bits 5-7 cleared

// 0 when `bit` of the register follows 0x00 and 0xFF, else -1.
int ToggleLine(unsigned short port, int bit) {
    // The whole register is written, not just one bit, so it holds 0xFF after a pass. For bit 2,
    // reading 0x04 after 0x00 fails at once, and reading 0xFB after 0xFF fails the second check.
    qhxIoportoutb(port, 0x00);
    if ((qhxIoportinb(port) >> bit) & 1)
        return -1;
    qhxIoportoutb(port, 0xFF);
    return (qhxIoportinb(port) >> bit) & 1 ? 0 : -1;
}

unsigned short BaseOf(ParallelDevice* device) {
    return static_cast<unsigned short>(device ? device->GetBaseAddress() : 0);
}

// The four control lines, in bit order.
const char* const controlLineMessages[] = {
    "Invalid data on strobe line",
    "Invalid data on auto feed line",
    "Invalid data on init line",
    "Invalid data on select-in line",
};

}  // namespace

// ---- CtrlRegTest ----

CtrlRegTest::CtrlRegTest(ParallelDevice* device) : Test(parxml::ctrlRegTest, device) {
    SetCaption(Translate("Control Register Test"));
    SetDescription(Translate("Verifies the read/write capability of the parallel port control register"));
    SetFieldTest(true);
}

ParallelDevice* CtrlRegTest::GetParallelDevice() { return dynamic_cast<ParallelDevice*>(GetDevice()); }

int CtrlRegTest::ToggleControlLine(int bit) {
    return ToggleLine(static_cast<unsigned short>(BaseOf(GetParallelDevice()) + controlOffset), bit);
}

bool CtrlRegTest::DoRun(const XmlObject&) {
    int results[4];
    // All four lines are toggled before the results are looked at; the message then names only the
    // lowest failing bit.
    for (int bit = 0; bit < 4; ++bit)
        results[bit] = ToggleControlLine(bit);
    for (int bit = 0; bit < 4; ++bit)
        if (results[bit] != 0) {
            output << Translate(controlLineMessages[bit]) << "\n";
            return false;
        }
    return true;
}

// ---- DataRegTest ----

DataRegTest::DataRegTest(ParallelDevice* device) : Test(parxml::dataRegTest, device) {
    SetCaption(Translate("Data Register Test"));
    SetDescription(Translate("Verifies the read/write capability of the parallel port data register"));
    SetFieldTest(true);
}

ParallelDevice* DataRegTest::GetParallelDevice() { return dynamic_cast<ParallelDevice*>(GetDevice()); }

int DataRegTest::ToggleDataLine(int bit) { return ToggleLine(BaseOf(GetParallelDevice()), bit); }

bool DataRegTest::DoRun(const XmlObject&) {
    auto control = static_cast<unsigned short>(BaseOf(GetParallelDevice()) + controlOffset);
    // Bit 5 is the port's direction bit, and the 0xFF of the control test sets it. A control value
    // of 0xFF becomes 0x1F here, with bits 4-0 kept.
    qhxIoportoutb(control, static_cast<unsigned char>(qhxIoportinb(control) & dataLinesOut));
    bool passed = true;
    // The loop goes on after a bad bit, so all eight are toggled before the exception.
    for (int bit = 0; bit < 8; ++bit)
        if (ToggleDataLine(bit) != 0)
            passed = false;
    if (!passed)
        throw JvrError("Invalid data on data lines", "");
    return true;
}
