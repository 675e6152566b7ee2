// The memory component's port to the memory-test driver.
#include "tc/memory/MemDriverPort.h"

#include "xml/DebugOutput.h"
#include "xml/JvrError.h"

#include <cerrno>

#include <atomic>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Passes open, ioctl and close to the port that is set, or to plain POSIX calls when none is. The
// port is looked up anew at each call, so changing it between open and close would hand the new
// port a descriptor it did not open.
class PosixPort : public MemDriverPort {
public:
    int Open(const char* path, int flags) override { return ::open(path, flags); }
    int Ioctl(int descriptor, unsigned long request, void* argument) override {
        return ::ioctl(descriptor, request, argument);
    }
    int Close(int descriptor) override { return ::close(descriptor); }
};

// Not owned: nothing here deletes the port, so it must outlive its use.
std::atomic<MemDriverPort*> currentPort{nullptr};

}  // namespace

MemDriverPort& PosixMemDriverPort() {
    static PosixPort port;
    return port;
}

MemDriverPort& CurrentMemDriverPort() {
    MemDriverPort* port = currentPort.load();
    return port ? *port : PosixMemDriverPort();
}

void UseMemDriverPort(MemDriverPort* port) { currentPort.store(port); }

int OpenMemDriver() { return CurrentMemDriverPort().Open(QHX_MEM_DEVICE_PATH, O_RDONLY); }

int SendMemRequest(int descriptor, qhxMemData& record) {
    return CurrentMemDriverPort().Ioctl(descriptor, QHX_MEM_REQUEST, &record);
}

void CloseMemDriver(int descriptor) { CurrentMemDriverPort().Close(descriptor); }

// errno is cleared before the open, so a port that fails without setting it leaves 0, not a stale
// cause.
MemDriverNode::MemDriverNode() : descriptor((errno = 0, OpenMemDriver())) {
    if (descriptor >= 0)
        return;
    // Saved before the debug output, which may change errno.
    int cause = errno;
    dbgprintf("error: unable to open %s (%d)\n", QHX_MEM_DEVICE_PATH, descriptor);
    if (IsOwnShortage(cause))
        ThrowMachineDataUnreadable(QHX_MEM_DEVICE_PATH, cause);
}

MemDriverNode::~MemDriverNode() {
    if (descriptor >= 0)
        CloseMemDriver(descriptor);
}
