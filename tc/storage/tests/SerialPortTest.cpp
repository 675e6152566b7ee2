// The Linux serial port on a pseudo-terminal: the settings it applies and
// puts back, rates, single bytes and the failures of each operation.
#include "tc/storage/tests/SimulatedPort.h"

#include "platform/jvrcommon/base/JvrError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>

using storagetest::OpenDescriptorCount;
using storagetest::SimulatedPort;

namespace {

// These tests drive a LinuxSerialDevice over a SimulatedPort and judge it from outside. Terminal
// settings belong to the terminal and not to a descriptor, so SlaveSettings can read what the
// device applied through a second descriptor of its own, before, during and after the port is
// open. Caption turns an expected JvrError into text to compare, and the difference between two
// OpenDescriptorCount calls shows a leaked or additional descriptor.
struct termios SlaveSettings(const SimulatedPort& port) {
    int fd = open(port.simulator.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct termios settings {};
    EXPECT_GE(fd, 0);
    EXPECT_EQ(tcgetattr(fd, &settings), 0);
    close(fd);
    return settings;
}

// Gives the caption of the JvrError the action raises, followed by ": " and the details when there
// are some, as in "Invalid Command: baud". Exceptions of other types pass through and fail the
// test.
template <class F>
std::string Caption(F action) {
    try {
        action();
    } catch (const JvrError& error) {
        return error.GetCaption() + (error.GetDetails().empty() ? "" : ": " + error.GetDetails());
    }
    return "<nothing raised>";
}

TEST(SerialPort, OpenAppliesTheRawSettingsOnce) {
    SimulatedPort port;
    struct termios before = SlaveSettings(port);
    port.device.Open();
    int fd = port.device.GetDeviceFileDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);

    struct termios s = SlaveSettings(port);
    EXPECT_EQ(s.c_iflag & (ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IMAXBEL), 0u);
    // On Linux 0x35E0 is the sum of the seven input flags above (0x20, 0x40, 0x80, 0x100, 0x400,
    // 0x1000 and 0x2000), so the remaining input flags must be as they were.
    EXPECT_EQ(s.c_iflag & ~static_cast<tcflag_t>(0x35E0), before.c_iflag & ~static_cast<tcflag_t>(0x35E0));
    EXPECT_EQ(s.c_oflag & OPOST, 0u);
    EXPECT_EQ(s.c_cflag & (PARENB | CSIZE), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(s.c_cflag & (CSTOPB | CREAD | CLOCAL | CRTSCTS), before.c_cflag & (CSTOPB | CREAD | CLOCAL | CRTSCTS));
    EXPECT_EQ(s.c_lflag, 0u);
    EXPECT_EQ(cfgetospeed(&s), static_cast<speed_t>(B57600));
    EXPECT_EQ(cfgetispeed(&s), static_cast<speed_t>(B57600));
    EXPECT_EQ(s.c_cc[VMIN], 32);
    EXPECT_EQ(s.c_cc[VTIME], 1);

    // A second Open keeps the port and the rate set since.
    port.device.SetBaud(460800);
    size_t descriptors = OpenDescriptorCount();
    port.device.Open();
    EXPECT_EQ(port.device.GetDeviceFileDescriptor(), fd);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(cfgetospeed(&(s = SlaveSettings(port))), static_cast<speed_t>(B460800));

    // Close puts the first settings back; a second Close fails.
    port.device.Close();
    EXPECT_EQ(port.device.GetDeviceFileDescriptor(), -1);
    struct termios after = SlaveSettings(port);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    // The rate is the one from before the first Open although 460800 was set in between. Had the
    // second Open saved the settings anew, the raw ones would come back here.
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(Caption([&] { port.device.Close(); }), "Close Error");
}

TEST(SerialPort, Rates) {
    SimulatedPort port;
    port.device.Open();
    struct Case {
        int rate;
        const char* raised;
    } cases[] = {{57600, "<nothing raised>"},      {460800, "<nothing raised>"},      {0, "<nothing raised>"},
                 {56000, "Invalid Command: baud"}, {921600, "Invalid Command: baud"}, {-1, "Invalid Command: baud"}};
    for (const Case& c : cases)
        EXPECT_EQ(Caption([&] { port.device.SetBaud(c.rate); }), c.raised) << c.rate;
    port.device.Close();
    // 57600 was accepted above, so the different caption comes from the closed port and not from
    // the rate.
    EXPECT_EQ(Caption([&] { port.device.SetBaud(57600); }), "Error: baud") << "closed port";
}

TEST(SerialPort, BytesAndTheirFailures) {
    SimulatedPort port;
    EXPECT_EQ(Caption([&] { port.device.ReadByte(); }), "Unable to read serial port") << "closed";
    EXPECT_EQ(Caption([&] { port.device.WriteByte(0x41); }), "Unable to write serial port") << "closed";
    port.device.Open();
    EXPECT_EQ(Caption([&] { port.device.ReadByte(); }), "Unable to read serial port") << "silence for 1 s";
    EXPECT_EQ(Caption([&] { port.device.WriteByte(0x41); }), "<nothing raised>");
}

// A regular file can be opened but refuses terminal calls, so Open fails with a descriptor already
// in hand and has to give it back. /dev/ttyS8 does not exist, so there the opening itself fails.
TEST(SerialPort, NodeThatIsNoTerminalLeavesNothingOpen) {
    SimulatedPort port;
    port.scratch.Write("root/dev/ttyS9", "not a terminal");
    port.device.SetDevName("/dev/ttyS9");
    size_t descriptors = OpenDescriptorCount();
    EXPECT_EQ(Caption([&] { port.device.Open(); }), "Open Error");
    EXPECT_EQ(port.device.GetDeviceFileDescriptor(), -1);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    port.device.SetDevName("/dev/ttyS8");
    EXPECT_EQ(Caption([&] { port.device.Open(); }), "Open Error") << "missing node";
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

TEST(SerialPort, DeviceDestroyedWithItsPortOpenClosesIt) {
    SimulatedPort port;
    size_t descriptors = OpenDescriptorCount();
    {
        LinuxSerialDevice device{std::string("commPort0")};
        device.SetDevName("/dev/ttyS0");
        device.Open();
        LinuxSerialDevice copy(device);
        EXPECT_GE(copy.GetDeviceFileDescriptor(), 0);
        EXPECT_NE(copy.GetDeviceFileDescriptor(), device.GetDeviceFileDescriptor());
        // The copy of an open device holds a descriptor of its own, hence two more than at the
        // start; a shared one would be closed twice when both objects go.
        EXPECT_EQ(OpenDescriptorCount(), descriptors + 2);
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

}  // namespace
