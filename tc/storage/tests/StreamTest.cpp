// The storage component's classes in persistence streams: the serial port
// with its terminal settings (60 bytes each), the firmware test with its
// packet, and the component with its devices.
#include "tc/storage/tests/SimulatedPort.h"

#include "tc/storage/KPDTestComponent.h"
#include "tc/storage/KpdBaseTest.h"
#include "xml/Persistent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using storagetest::SimulatedPort;

namespace {

std::string Save(const Persistent& object, const std::string& path) {
    {
        optstream out(path.c_str());
        out << &object;
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class T>
std::unique_ptr<T> Load(const std::string& path) {
    iptstream in(path.c_str());
    T* object = nullptr;
    in >> object;
    return std::unique_ptr<T>(object);
}

TEST(StorageStreams, SerialPortKeepsItsSettingsAndNotItsDescriptor) {
    SimulatedPort port;
    port.device.Open();
    std::string bytes = Save(port.device, port.scratch.File("port.bin"));
    auto loaded = Load<LinuxSerialDevice>(port.scratch.File("port.bin"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), port.device.GetName());
    EXPECT_EQ(loaded->GetDeviceFileDescriptor(), -1);
    EXPECT_TRUE(loaded->GetDevName().empty()) << "the serial device's own fields are not streamed";
    EXPECT_EQ(Save(*loaded, port.scratch.File("again.bin")), bytes);

    // The settings are the last 120 bytes: the saved ones, then the working
    // ones (raw, so their local flags are 0).
    ASSERT_GT(bytes.size(), 120u);
    struct termios working {};
    std::memcpy(&working, bytes.data() + bytes.size() - 60, 60);
    EXPECT_EQ(working.c_lflag, 0u);
    EXPECT_EQ(working.c_cc[VMIN], 32);
}

TEST(StorageStreams, FirmwareTestKeepsItsPacket) {
    SimulatedPort port;
    KpdBaseTest test(&port.device);
    ASSERT_TRUE(test.DoRun(XmlObject()));
    unsigned short id = test.GetPacket().data.testId;  // a packed field: read by value
    ASSERT_EQ(id, 2);
    Save(test, port.scratch.File("test.bin"));
    auto loaded = Load<KpdBaseTest>(port.scratch.File("test.bin"));
    ASSERT_NE(loaded, nullptr);
    // The test brings a copy of its device along (which does not hold it).
    std::unique_ptr<Device> device(loaded->GetDevice());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetName(), port.device.GetName());
    EXPECT_EQ(loaded->GetName(), "KpdBaseTest");
    EXPECT_EQ(loaded->GetCaption(), "Diagnostic firmware test");
    EXPECT_EQ(std::memcmp(&loaded->GetPacket(), &test.GetPacket(), sizeof(do_test_packet)), 0);
    KpdBaseTest copy(test);
    id = copy.GetPacket().data.testId;
    EXPECT_EQ(id, 2);
}

}  // namespace
