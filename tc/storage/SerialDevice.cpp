// The serial device: identity, identification and the register-level UART
// operations.
#include "tc/storage/SerialDevice.h"

#include "tc/storage/FirmwareCatalogue.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "platform/jvrcommon/base/MessageFormatter.h"
#include "platform/jvrcommon/base/StopWatch.h"
#include "platform/jvrcommon/base/StringParseUtility.h"
#include "xml/Translator.h"
#include "tc/storage/kpdxml.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

namespace {

// Describes a serial port for the device tree and drives its UART by direct port input and output.
// FillDeviceInfo sets the caption, description and base address, and DoID turns the address into
// properties. The register methods add a register offset to that address, so they need a real one;
// DoID treats -1 as having none. The byte methods poll the line status for about a second and then
// throw.
const char* const addressFormat = "(Address %Xh)";
const long byteTimeoutMs = 1000;
const unsigned char transmitterEmpty = 0x60;  // holding register and shift register empty, nothing else
const unsigned char dataReady = 0x01;
const unsigned char loopbackBit = 0x10;
const unsigned char divisorLatchOpen = 0x80;
const unsigned char eightNoneOne = 0x03;
const unsigned char dtrRtsOut2 = 0x0B;

struct InterruptRow {
    int baseAddress;
    const char* caption;
};
const InterruptRow interruptRows[] = {{0x3F8, "IRQ 4"}, {0x3E8, "IRQ 4"}, {0x2F8, "IRQ 3"}, {0x2E8, "IRQ 3"}};

struct DivisorRow {
    int rate;
    unsigned char divisor;
};
// The divisor is 115200 divided by the rate: 115200 / 9600 = 12 = 0x0C. The slowest rate here
// gives 192, so each divisor fits in one byte.
const DivisorRow divisorRows[] = {{600, 0xC0}, {1200, 0x60}, {2400, 0x30}, {4800, 0x18}, {9600, 0x0C},
                                  {19200, 6},  {38400, 3},   {57600, 2},   {115200, 1}};

void AddProperty(XmlObject& element, const char* name, const std::string& caption, const std::string& value) {
    XmlObject property;
    property.SetTag(xmldef::property);
    property.SetAttribute(xmldef::name, name);
    property.SetAttribute(xmldef::caption, caption);
    property.SetAttribute(xmldef::techDetail, "1");
    property.SetAttribute(xmldef::value, value);
    element.AddObject(property);
}

}  // namespace

// The result is used as a printf format with one unsigned argument, so a translation is accepted
// only with exactly one conversion, written "%X". Others, "%d" or "%04X" for instance, give way to
// the built-in format.
std::string AddressDescriptionFormat(const std::string& translation) {
    int conversions = 0;
    bool onlyHex = true;
    for (std::string::size_type i = 0; i < translation.size(); ++i) {
        if (translation[i] != '%')
            continue;
        if (i + 1 < translation.size() && translation[i + 1] == '%') {
            // A doubled percent sign prints as one and takes no argument; skipping its second half
            // keeps that from being counted as a conversion.
            ++i;
            continue;
        }
        ++conversions;
        // A lone percent sign at the end of the text counts as a conversion that is not "%X", so
        // such a translation is refused.
        onlyHex = onlyHex && i + 1 < translation.size() && translation[i + 1] == 'X';
    }
    return conversions == 1 && onlyHex ? translation : addressFormat;
}

SerialDevice::SerialDevice() = default;

SerialDevice::SerialDevice(const std::string& name) : Device(name, true) {}

SerialDevice::SerialDevice(const SerialDevice& other)
    : Device(other), baseAddress(other.baseAddress), devName(other.devName) {}

SerialDevice::~SerialDevice() = default;

void SerialDevice::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    Device::ReadAndWrite(stream, dir, version);
    StreamField(stream, dir, baseAddress);
    StreamField(stream, dir, devName);
}

const char* SerialDevice::GetClassName() const { return kpdxml::kpdserialDevice; }

void SerialDevice::FillDeviceInfo(int number, int address, const std::string& label) {
    SetCaption(strprintf("%s %d", label.c_str(), number));
    std::string format = AddressDescriptionFormat(Translate(addressFormat));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // For address 0x3F8 the built-in format gives "(Address 3F8h)".
    SetDescription(strprintf(format.c_str(), static_cast<unsigned>(address)));
#pragma GCC diagnostic pop
    baseAddress = address;
}

void SerialDevice::DoID(XmlObject& element, bool catalog) {
    element.SetAttribute(xmldef::category, Translate("Communication") + "|" + Translate("Serial Port(s)"));
    if (baseAddress != -1) {
        std::string digits = StringParseUtility::LongToString(baseAddress, 16);
        AddProperty(element, kpdxml::baseAddress, Translate("Base Address"),
                    MessageFormatter("{0}h").FormatMessage(&digits, 1));
        // Only the four listed addresses have a known interrupt; a port elsewhere gets its address
        // property but no IRQ property.
        for (const InterruptRow& row : interruptRows)
            if (row.baseAddress == baseAddress)
                AddProperty(element, kpdxml::baseIRQ, Translate("IRQ"), Translate(row.caption));
    }
    if (catalog || baseAddress != -1)
        AddFirmwareCatalogue(*this, element);
}

void SerialDevice::EnableInternalLoopback(bool on) {
    // The register is read first so that the other modem-control bits, DTR and RTS among them,
    // keep their state.
    unsigned char control = ReadRegister(ModemControl);
    control = on ? (control | loopbackBit) : (control & ~loopbackBit);
    WriteRegister(ModemControl, control);
}

void SerialDevice::WriteRegister(Register reg, unsigned char value) {
    qhxIoportoutb(static_cast<unsigned short>(baseAddress + reg), value);
}

unsigned char SerialDevice::ReadRegister(Register reg) {
    return qhxIoportinb(static_cast<unsigned short>(baseAddress + reg));
}

void SerialDevice::RawSetBaud(int rate) {
    WriteRegister(InterruptEnable, 0);
    // While the latch is open, the first two register addresses reach the divisor instead of the
    // data and interrupt-enable registers. Interrupts therefore have to be switched off before
    // this write.
    WriteRegister(LineControl, divisorLatchOpen);
    const DivisorRow* found = nullptr;
    for (const DivisorRow& row : divisorRows)
        if (row.rate == rate)
            found = &row;
    if (!found)
        throw JvrError("Error", Translate("baud"));
    WriteRegister(ReceiveTransmit, found->divisor);
    // With the latch open this is the high byte of the divisor, which is zero for every rate in
    // the table.
    WriteRegister(InterruptEnable, 0);
    // Closes the latch and sets 8 data bits, no parity and one stop bit in a single write; until
    // then the data register is out of reach.
    WriteRegister(LineControl, eightNoneOne);
    WriteRegister(ModemControl, dtrRtsOut2);
}

void SerialDevice::RawWriteByte(unsigned char byte) {
    StopWatch watch;
    while (watch.ElapsedTimeMillisecs() < byteTimeoutMs) {
        // The whole status has to equal 0x60: with a received byte waiting it reads 0x61, and the
        // loop goes on.
        if (ReadRegister(LineStatus) == transmitterEmpty) {
            WriteRegister(ReceiveTransmit, byte);
            return;
        }
    }
    throw JvrError("Write Error", "");
}

unsigned char SerialDevice::RawReadByte() {
    StopWatch watch;
    bool lastPoll = false;
    for (;;) {
        if (watch.ElapsedTimeMillisecs() > byteTimeoutMs) {
            // The time limit ends the loop only after one more look at the status, so a byte that
            // came while the thread was not running is still returned.
            if (lastPoll)
                break;
            lastPoll = true;
        }
        if (ReadRegister(LineStatus) & dataReady)
            return ReadRegister(ReceiveTransmit);
    }
    throw JvrError("Read Error", "");
}
