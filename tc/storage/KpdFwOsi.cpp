// The controller link over the serial port's descriptor.
#include "tc/storage/KpdFwOsi.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "tc/storage/LinuxSerialDevice.h"
#include "tc/storage/ModemLines.h"
#include "tc/storage/XmodemInterface.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

namespace {

// Gives raw transfers with bounded waiting, and modem-line control, on a serial port that someone
// else owns. SendBytes and RecvBytes look up the descriptor on each call and throw when the port
// is closed, whereas the modem-line methods then return without effect. A time-out is not an error
// here: the caller learns the outcome from *count. The waits can be replaced by functions held in
// file-wide atomics, so a replacement applies to every link in the process.
const int writableWaitMs = 5000;
const int firstByteWaitMs = 1000;
// Lets RecvBytes' deadline grow with the request: 1000 bytes add 170 ms to the fixed 1200 ms.
const int perByteWaitUs = 170;  // about one byte's time on the line at 57600 baud
const short resetHoldMs = 5000;

// Waits for the events on the descriptor; >0 when they came, 0 on time-out.
int Wait(int fd, short events, int ms) {
    // A signal restarts the poll with the full time. Other failures return -1, which the callers
    // treat like a time-out. A positive result may also stand for an error or hang-up, which poll
    // reports unasked; the read or write that follows then shows it.
    pollfd wait{fd, events, 0};
    int result;
    do {
        result = poll(&wait, 1, ms);
    } while (result < 0 && errno == EINTR);
    return result;
}

// Atomic, so that a wait can be set while another thread transfers; a transfer loads the pointer
// once and keeps that wait to its end.
std::atomic<KpdFwOsi::FirstByteWait> firstByteWait{nullptr};
std::atomic<KpdFwOsi::SilenceWait> silenceWait{nullptr};
std::atomic<KpdFwOsi::WritableWait> writableWait{nullptr};

}  // namespace

void KpdFwOsi::SetFirstByteWait(FirstByteWait wait) { firstByteWait = wait; }

void KpdFwOsi::SetSilenceWait(SilenceWait wait) { silenceWait = wait; }

void KpdFwOsi::SetWritableWait(WritableWait wait) { writableWait = wait; }

void DumpBytes(const unsigned char* bytes, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        dbgprintf("%02x ", bytes[i]);
        if ((i + 1) % 16 == 0)
            dbgprintf("\n");
    }
    dbgprintf("\n");
}

int KpdFwOsi::Descriptor() const { return SerialDescriptor(port); }

// A descriptor below 0 is a closed port; 0 is a port like any other (a
// daemon may hold descriptor 0).
int KpdFwOsi::OpenDescriptor() const {
    int fd = Descriptor();
    if (fd < 0)
        throw JvrError("Open Error", "");
    return fd;
}

void KpdFwOsi::Open() { port->Open(); }

void KpdFwOsi::Close() { port->Close(); }

void KpdFwOsi::SetBaud(int rate) { port->SetBaud(rate); }

void KpdFwOsi::SendBytes(unsigned char* data, unsigned int* count) {
    int fd = OpenDescriptor();
    WritableWait wait = writableWait.load();
    int ready = wait ? wait(fd, writableWaitMs) : Wait(fd, POLLOUT, writableWaitMs);
    dbgprintf("Write Select return value %d\n", ready);
    if (ready <= 0) {
        dbgprintf("SendBytes():FD is not set\n");
        return;
    }
    // One write without a second try for the remainder: if 12 of 20 bytes go out, *count becomes
    // 12, and a failed write makes it 0.
    ssize_t written = ::write(fd, data, *count);
    if (written != static_cast<ssize_t>(*count)) {
        *count = written > 0 ? static_cast<unsigned int>(written) : 0;
        dbgprintf("Could not write all the bytes\n");
        return;
    }
    dbgprintf("Sent %d bytes of data\n", *count);
    DumpBytes(data, *count);
}

void KpdFwOsi::RecvBytes(unsigned char* buffer, unsigned int* count, unsigned int size) {
    *count = 0;
    // *count is already 0 at this point, so a closed port leaves the caller with nothing received.
    int fd = OpenDescriptor();
    // A line that trickles never falls silent: the read ends by this time
    // at the latest, whatever still comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(firstByteWaitMs + silenceMs) +
                          std::chrono::microseconds(static_cast<long long>(size) * perByteWaitUs);
    FirstByteWait wait = firstByteWait.load();
    SilenceWait more = silenceWait.load();
    int ready = wait ? wait(fd, firstByteWaitMs) : Wait(fd, POLLIN, firstByteWaitMs);
    dbgprintf("Select return value %d\n", ready);
    unsigned int got = 0;
    if (ready > 0) {
        dbgprintf("FD is set\n");
        // Takes what is queued first and waits only when a read finds nothing. EAGAIN and EINTR
        // mean that more may come; end of file or another error ends the read but keeps the bytes
        // already there.
        while (got < size) {
            ssize_t n = ::read(fd, buffer + got, size - got);
            if (n > 0) {
                got += static_cast<unsigned int>(n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
            // Rounded up, so that a remainder of 0.4 ms still allows a 1 ms wait instead of
            // counting as expired.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            // The shorter limit wins: with 150 ms left to the deadline the wait is 150 ms, not the
            // usual 200.
            int ms = static_cast<int>(std::min<long long>(left.count(), silenceMs));
            if ((more ? more(fd, ms) : Wait(fd, POLLIN, ms)) <= 0)
                break;
        }
    } else {
        dbgprintf("FD is not set\n");
    }
    if (got == 0) {
        dbgprintf("Did not read a single byte\n");
        return;
    }
    dbgprintf("read %d bytes\n", got);
    DumpBytes(buffer, got);
    *count = got;
}

// Blocks the caller for the whole hold time and leaves DTR off and RTS on, the same line state
// that SetControllerDiagsMode sets.
void KpdFwOsi::ResetController() {
    int fd = Descriptor();
    if (fd < 0)
        return;
    ChangeModemLine(fd, TIOCMBIS, TIOCM_DTR);
    ChangeModemLine(fd, TIOCMBIS, TIOCM_RTS);
    SleepMS(resetHoldMs);
    ChangeModemLine(fd, TIOCMBIC, TIOCM_DTR);
}

void KpdFwOsi::SetControllerDiagsMode() {
    int fd = Descriptor();
    if (fd < 0)
        return;
    ChangeModemLine(fd, TIOCMBIC, TIOCM_DTR);
    ChangeModemLine(fd, TIOCMBIS, TIOCM_RTS);
}

// SetFileName must have been called before, as the path is taken from fileName. Any non-zero
// result of the transfer counts as failure.
void KpdFwOsi::DownLoadDiagnosticFirmware() {
    int fd = Descriptor();
    dbgprintf("file descriptor is %d\n", fd);
    XmodemInterface transfer;
    if (transfer.DownloadDiag(fd, fileName.c_str()) != 0)
        throw JvrError("Download incomplete", "");
    dbgprintf("downloaded successfully\n");
}
