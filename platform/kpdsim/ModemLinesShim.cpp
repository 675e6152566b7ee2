// libkpdlines_preload.so: put in LD_PRELOAD, it gives the slaves of
// pseudo-terminals the modem-control lines that the kernel refuses them:
// setting or clearing DTR and RTS (TIOCMBIS, TIOCMBIC, TIOCMSET) on a
// pseudo-terminal slave succeeds and is written to the terminal's file of
// modem lines (ModemLineFile.h), where the simulated storage controller
// behind it reads its reset. Every other request and descriptor goes to the
// C library untouched; a real serial port answers as ever.
#include "platform/kpdsim/ModemLineFile.h"

#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <mutex>

#include <dlfcn.h>

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);

bool ChangesModemLines(unsigned long request) {
    return request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET;
}

// One change at a time, so that two threads do not lose each other's lines.
std::mutex changing;

// The change on a pseudo-terminal slave's file; false for any other
// descriptor or when the file cannot be written.
bool ChangeKeptLines(int descriptor, unsigned long request, const int* argument) {
    struct stat port {};
    if (!argument || fstat(descriptor, &port) != 0 || !S_ISCHR(port.st_mode))
        return false;
    std::string file = kpdsim::ModemLineFileOfDevice(port.st_rdev);
    if (file.empty())
        return false;
    std::lock_guard<std::mutex> guard(changing);
    int lines = kpdsim::ReadModemLines(file);
    if (request == TIOCMBIS)
        lines |= *argument;
    else if (request == TIOCMBIC)
        lines &= ~*argument;
    else
        lines = *argument;
    return kpdsim::WriteModemLines(file, lines);
}

}  // namespace

SHIM_EXPORT int ioctl(int descriptor, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    static IoctlFn next = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    int result = next(descriptor, request, argument);
    if (result == 0 || !ChangesModemLines(request))
        return result;
    int error = errno;
    try {
        if (ChangeKeptLines(descriptor, request, static_cast<const int*>(argument)))
            return 0;
    } catch (...) {  // no exception leaves the C entry point
    }
    errno = error;
    return result;
}
