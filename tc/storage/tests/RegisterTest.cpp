// The register-level UART operations of a serial device on the simulated
// port space: the writes they make (the state directory's port log) and the
// line status they wait for.
#include "tc/storage/tests/StorageMachine.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/machine/MachineState.h"
#include "tc/storage/SerialFactory.h"
#include "tc/storage/SerialDevice.h"

#include <gtest/gtest.h>

#include <memory>

using storagetest::StorageMachine;

namespace {

// Each case is one operation on a port space of its own. An empty raised means that no error is
// expected, and writes lists address and value pairs in the order they must reach the ports.
struct RegisterCase {
    const char* what;
    const char* ports;  // the port elements of ports.xml
    void (*action)(SerialDevice&);
    const char* raised;
    const char* writes;
};

// A log that cannot be read counts as no writes, which is what the cases with an empty writes
// field compare with.
std::string Writes() {
    std::string log;
    return ReadMachineStateFile("port-writes.log", log) ? log : "";
}

TEST(SerialRegisters, TableOfOperations) {
    // The divisor is 115200 / rate: 57600 gives 2, 600 gives 192 (0xC0), both with a high byte of
    // 0. 300 would need 384, more than one byte, and 56000 does not divide evenly; both raise
    // after the first two writes. For a write the line status must reach 0x60, with no received
    // byte waiting (bit 0 clear); a read waits for bit 0. Loopback changes only bit 4 of the modem
    // control value it read: 0x0B becomes 0x1B and back.
    const RegisterCase cases[] = {
        {"rate 57600", "", [](SerialDevice& d) { d.RawSetBaud(57600); }, "",
         "0x03F9 0x00\n0x03FB 0x80\n0x03F8 0x02\n0x03F9 0x00\n0x03FB 0x03\n0x03FC 0x0B\n"},
        {"rate 600", "", [](SerialDevice& d) { d.RawSetBaud(600); }, "",
         "0x03F9 0x00\n0x03FB 0x80\n0x03F8 0xC0\n0x03F9 0x00\n0x03FB 0x03\n0x03FC 0x0B\n"},
        {"rate 300", "", [](SerialDevice& d) { d.RawSetBaud(300); }, "Error: baud", "0x03F9 0x00\n0x03FB 0x80\n"},
        {"rate 56000", "", [](SerialDevice& d) { d.RawSetBaud(56000); }, "Error: baud", "0x03F9 0x00\n0x03FB 0x80\n"},
        {"write once empty", "<port address='0x3FD' values='0x00 0x61 0x60'/>",
         [](SerialDevice& d) { d.RawWriteByte(0x55); }, "", "0x03F8 0x55\n"},
        {"write with a byte waiting", "<port address='0x3FD' value='0x61'/>",
         [](SerialDevice& d) { d.RawWriteByte(0x55); }, "Write Error", ""},
        {"read when data is ready", "<port address='0x3FD' values='0x60 0x61'/><port address='0x3F8' value='0x41'/>",
         [](SerialDevice& d) { EXPECT_EQ(d.RawReadByte(), 0x41); }, "", ""},
        {"read with nothing ready", "<port address='0x3FD' value='0x60'/>", [](SerialDevice& d) { d.RawReadByte(); },
         "Read Error", ""},
        {"loopback on", "<port address='0x3FC' value='0x0B'/>", [](SerialDevice& d) { d.EnableInternalLoopback(true); },
         "", "0x03FC 0x1B\n"},
        {"loopback off", "<port address='0x3FC' value='0x1B'/>",
         [](SerialDevice& d) { d.EnableInternalLoopback(false); }, "", "0x03FC 0x0B\n"},
    };
    for (const RegisterCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new machine for each case keeps one case's port writes out of the next one's log.
        StorageMachine machine(std::nullopt, std::nullopt);
        machine.scratch.Write("machine/ports.xml", std::string("<ports>") + c.ports + "</ports>");
        std::unique_ptr<SerialDevice> device(SerialFactory::Singleton()->NewInstance("commPort1"));
        // The base address fixes all the others in the table: 0x3F9 is base + 1, the line status
        // 0x3FD is base + 5.
        device->FillDeviceInfo(1, 0x3F8, "Serial Port");
        std::string raised;
        try {
            c.action(*device);
        } catch (const JvrError& error) {
            // Caption and details are joined as in the table: "Error" with the details "baud"
            // reads "Error: baud", while "Write Error" stands without details.
            raised = error.GetCaption() + (error.GetDetails().empty() ? "" : ": " + error.GetDetails());
        }
        EXPECT_EQ(raised, c.raised);
        // The writes are compared after an error too, so the table also fixes how far an operation
        // got before it raised.
        EXPECT_EQ(Writes(), c.writes);
    }
}

}  // namespace
