// libovqhxkd_preload.so: put in LD_PRELOAD, it answers the memory-test
// driver's device node "/dev/ovqhxkd" with the simulated driver of the
// machine profile (OvqhxkdProfile.h), so that unchanged programs reach it
// with open, ioctl and close. Every other path and descriptor goes to the C
// library untouched. On the real machine (no profile chosen) the real node
// answers.
//
// In a sanitizer build the sanitizer runtime must come first in LD_PRELOAD.
#include "platform/ovqhxkd/OvqhxkdDriver.h"
#include "platform/ovqhxkd/OvqhxkdStandIn.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<OvqhxkdDriver*> processDriver{nullptr};

// The simulated driver, built at the first open of the node; null on the
// real machine.
OvqhxkdDriver* Driver() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::optional<OvqhxkdProfile> profile = MachineOvqhxkdProfile())
            processDriver.store(new OvqhxkdDriver(*profile));  // lives as long as the process
    });
    return processDriver.load();
}

bool IsDriverNode(const char* path) { return path && std::strcmp(path, QHX_MEM_DEVICE_PATH) == 0; }

// The driver that owns a descriptor; null for every other descriptor.
OvqhxkdDriver* Owner(int descriptor) {
    OvqhxkdDriver* driver = processDriver.load();
    return driver && driver->Owns(descriptor) ? driver : nullptr;
}

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The C library's function `name`, or -1 with ENOSYS when there is none.
#define FORWARD(type, name, ...)             \
    do {                                     \
        static type next = Next<type>(name); \
        if (!next) {                         \
            errno = ENOSYS;                  \
            return -1;                       \
        }                                    \
        return next(__VA_ARGS__);            \
    } while (0)

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using Open2Fn = int (*)(const char*, int);
using IoctlFn = int (*)(int, unsigned long, ...);
using CloseFn = int (*)(int);

bool NeedsMode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

// Opens the node with the simulated driver, or anything else as `forward`
// does.
template <class Forward>
int OpenPath(const char* path, int flags, Forward forward) {
    if (IsDriverNode(path))
        if (OvqhxkdDriver* driver = Driver())
            return driver->Open(flags);
    return forward();
}

}  // namespace

// The mode argument that follows the flags when they create a file.
#define MODE_ARGUMENT(flags, mode)   \
    mode_t mode = 0;                 \
    if (NeedsMode(flags)) {          \
        va_list args;                \
        va_start(args, flags);       \
        mode = va_arg(args, mode_t); \
        va_end(args);                \
    }

// Found by the engine (OvqhxkdStandIn.h): the stand-in is loaded.
SHIM_EXPORT int OvqhxkdStandInLoaded() { return 1; }

SHIM_EXPORT int open(const char* path, int flags, ...) {
    MODE_ARGUMENT(flags, mode);
    return OpenPath(path, flags, [&] { FORWARD(OpenFn, "open", path, flags, mode); });
}

SHIM_EXPORT int open64(const char* path, int flags, ...) {
    MODE_ARGUMENT(flags, mode);
    return OpenPath(path, flags, [&] { FORWARD(OpenFn, "open64", path, flags, mode); });
}

SHIM_EXPORT int openat(int directory, const char* path, int flags, ...) {
    MODE_ARGUMENT(flags, mode);
    return OpenPath(path, flags, [&] { FORWARD(OpenAtFn, "openat", directory, path, flags, mode); });
}

SHIM_EXPORT int openat64(int directory, const char* path, int flags, ...) {
    MODE_ARGUMENT(flags, mode);
    return OpenPath(path, flags, [&] { FORWARD(OpenAtFn, "openat64", directory, path, flags, mode); });
}

// The fortified forms the compiler calls when it sees no mode is due.
SHIM_EXPORT int __open_2(const char* path, int flags) {
    return OpenPath(path, flags, [&] { FORWARD(Open2Fn, "__open_2", path, flags); });
}

SHIM_EXPORT int __open64_2(const char* path, int flags) {
    return OpenPath(path, flags, [&] { FORWARD(Open2Fn, "__open64_2", path, flags); });
}

SHIM_EXPORT int ioctl(int descriptor, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (OvqhxkdDriver* driver = Owner(descriptor))
        return driver->Ioctl(descriptor, request, argument);
    FORWARD(IoctlFn, "ioctl", descriptor, request, argument);
}

SHIM_EXPORT int close(int descriptor) {
    if (OvqhxkdDriver* driver = Owner(descriptor))
        return driver->Close(descriptor);
    FORWARD(CloseFn, "close", descriptor);
}
