// Opening, configuring, closing and single-byte moves of a Linux serial port.
#include "tc/storage/LinuxSerialDevice.h"

#include "xml/DebugOutput.h"
#include "platform/outside/FixedPath.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "tc/storage/ModemLines.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "xml/Translator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Drives a serial port through the Linux tty layer. Open saves the port's settings and installs
// raw ones; SetBaud, WriteByte and ReadByte then work on the open descriptor, and Close or the
// destructor puts the saved settings back. A descriptor of -1 means closed, and Open stores the
// new one only after every step has succeeded. Failures are reported as exceptions.
static_assert(sizeof(struct termios) == 60, "the stream holds the terminal settings as 60 bytes");

static ClassRegistrar<LinuxSerialDevice> LinuxSerialDeviceClassRegistrar;

namespace {

const int drainTries = 5;
const int readWaitMs = 1000;

struct SpeedRow {
    int rate;
    speed_t speed;
};
const SpeedRow speedRows[] = {
    {0, B0},         {50, B50},       {75, B75},         {110, B110},       {134, B134},
    {150, B150},     {200, B200},     {300, B300},       {600, B600},       {1200, B1200},
    {1800, B1800},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
};

// The structure is streamed byte by byte in its memory layout, so its size is part of the stream
// format.
void StreamSettings(ptstream& stream, direction dir, struct termios& settings) {
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&settings);
    for (size_t i = 0; i < sizeof settings; ++i)
        StreamField(stream, dir, bytes[i]);
}

}  // namespace

LinuxSerialDevice::LinuxSerialDevice() = default;

LinuxSerialDevice::LinuxSerialDevice(const std::string& name) : SerialDevice(name) {}

LinuxSerialDevice::LinuxSerialDevice(const SerialDevice& device) : SerialDevice(device) {}

LinuxSerialDevice::LinuxSerialDevice(const LinuxSerialDevice& other)
    : SerialDevice(other),
      fd(other.fd >= 0 ? fcntl(other.fd, F_DUPFD_CLOEXEC, 0) : -1),
      savedSettings(other.savedSettings),
      workingSettings(other.workingSettings) {}

LinuxSerialDevice::~LinuxSerialDevice() {
    if (fd >= 0) {
        // TCSADRAIN lets pending output leave under the working settings before the old ones
        // return.
        tcsetattr(fd, TCSADRAIN, &savedSettings);
        ::close(fd);
    }
}

void LinuxSerialDevice::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    Device::ReadAndWrite(stream, dir, version);
    // The descriptor is left out because the number has meaning only in the process that opened
    // it.
    StreamSettings(stream, dir, savedSettings);
    StreamSettings(stream, dir, workingSettings);
}

Persistent* LinuxSerialDevice::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

void LinuxSerialDevice::Open() {
    if (fd >= 0)
        return;
    dbgprintf("trying %s\n", GetDevName().c_str());
    std::string node = FixedPath(GetDevName());
    int opened;
    do {
        // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the port
        // from becoming the controlling terminal. An open interrupted by a signal is repeated.
        opened = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0)
        throw JvrError("Open Error", "");
    // A port that cannot be configured is not left open.
    if (tcgetattr(opened, &savedSettings) != 0) {
        ::close(opened);
        throw JvrError("Open Error", "");
    }
    ChangeModemLine(opened, TIOCMBIC, TIOCM_DTR);
    ChangeModemLine(opened, TIOCMBIS, TIOCM_RTS);

    workingSettings = savedSettings;
    // Bytes have to arrive unchanged: ISTRIP would clear the top bit, ICRNL would turn 0x0D into
    // 0x0A, and IXON would swallow 0x11 and 0x13 as flow control.
    workingSettings.c_iflag &= ~static_cast<tcflag_t>(ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IMAXBEL);
    workingSettings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // The size bits are a field, so they are cleared before CS8 is set.
    workingSettings.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSIZE);
    workingSettings.c_cflag |= CS8;
    cfsetospeed(&workingSettings, B57600);
    cfsetispeed(&workingSettings, B57600);
    workingSettings.c_lflag = 0;
    workingSettings.c_cc[VMIN] = 32;
    // With a nonzero VTIME, Linux lets poll report a single waiting byte; with zero it would hold
    // back until VMIN bytes had come, and ReadByte would time out on short replies.
    workingSettings.c_cc[VTIME] = 1;
    if (tcsetattr(opened, TCSANOW, &workingSettings) != 0) {
        ::close(opened);
        throw JvrError("Open Error", "");
    }
    fd = opened;
}

void LinuxSerialDevice::Close() {
    int closing = fd;
    // The member is cleared first, so the destructor does not close the same number again if this
    // method throws. Calling it on a closed port throws "Close Error".
    fd = -1;
    tcsetattr(closing, TCSADRAIN, &savedSettings);
    if (::close(closing) != 0)
        throw JvrError("Close Error", "");
}

void LinuxSerialDevice::SetBaud(int rate) {
    // Starts from the port's current settings, so only speed, parity and character size change. A
    // rate without a table row is refused before anything is applied.
    struct termios settings {};
    if (tcgetattr(fd, &settings) != 0)
        throw JvrError("Error", Translate("baud"));
    const SpeedRow* found = nullptr;
    for (const SpeedRow& row : speedRows)
        if (row.rate == rate)
            found = &row;
    if (!found || cfsetispeed(&settings, found->speed) != 0 || cfsetospeed(&settings, found->speed) != 0)
        throw JvrError("Invalid Command", Translate("baud"));
    settings.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CSIZE);
    settings.c_cflag |= CS8;
    if (tcsetattr(fd, TCSANOW, &settings) != 0)
        throw JvrError("Invalid Command", Translate("baud"));
}

void LinuxSerialDevice::WriteByte(unsigned char byte) {
    // The descriptor is non-blocking, so a full output queue fails at once instead of waiting.
    if (::write(fd, &byte, 1) != 1)
        throw JvrError("Unable to write serial port", "");
    int result = -1;
    for (int tries = 0; tries < drainTries; ++tries) {
        result = tcdrain(fd);
        // Only an interruption by a signal is worth another try. Five interruptions in a row leave
        // the result at -1 and count as a failure.
        if (result == 0 || errno != EINTR)
            break;
    }
    if (result != 0)
        throw JvrError("Unable to write serial port", "");
}

unsigned char LinuxSerialDevice::ReadByte() {
    if (fd == -1)
        throw JvrError("Unable to read serial port", "");
    pollfd wait{fd, POLLIN, 0};
    // Zero is the timeout after one second and a negative value an error; a hang-up without
    // readable data is refused by the event test.
    if (poll(&wait, 1, readWaitMs) <= 0 || !(wait.revents & POLLIN))
        throw JvrError("Unable to read serial port", "");
    unsigned char byte = 0;
    if (::read(fd, &byte, 1) < 1)
        throw JvrError("Unable to read serial port", "");
    return byte;
}

int SerialDescriptor(SerialDevice* device) {
    // A null device also gives a null cast result, and so -1; a closed port gives -1 as well.
    LinuxSerialDevice* port = dynamic_cast<LinuxSerialDevice*>(device);
    return port ? port->GetDeviceFileDescriptor() : -1;
}
