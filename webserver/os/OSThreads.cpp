#include "OSThreads.h"

#include "OSDebugOutput.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <pthread.h>

namespace {

struct ThreadStart {
    void (*entry)(void*);
    void* argument;
};

void* RunThread(void* start) {
    ThreadStart launch = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    launch.entry(launch.argument);
    return nullptr;
}

int CreateDetached(pthread_t* thread, size_t stackSize, ThreadStart* start) {
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error)
        return error;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (pthread_attr_setstacksize(&attributes, stackSize) == EINVAL)
        pthread_attr_setstacksize(&attributes, OSMinimumStackSize);
    error = pthread_create(thread, &attributes, RunThread, start);
    pthread_attr_destroy(&attributes);
    return error;
}

}  // namespace

unsigned OSThreadStackSize() {
    unsigned size = OSMinimumStackSize;
    if (const char* text = std::getenv("YXW_STACK_SIZE")) {
        size = static_cast<unsigned>(std::atoi(text)) * 1024u;
        if (size < OSMinimumStackSize)
            size = OSMinimumStackSize;
    }
    return size;
}

void* OSStartThread(const char* name, void (*entry)(void*), int /*stackSize*/, void* argument) {
    unsigned stackSize = OSThreadStackSize();
    if (OSDebugEnabled(OSDebugThreads))
        OSDebugPrint("OSStartThread '%s' %08X\n", name,
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(entry)));
    ThreadStart* start = new ThreadStart{entry, argument};
    pthread_t thread;
    int error = CreateDetached(&thread, stackSize, start);
    // A size the system cannot give falls back to the default stack.
    if (error && stackSize != OSMinimumStackSize)
        error = CreateDetached(&thread, OSMinimumStackSize, start);
    if (error) {
        delete start;
        OSDebugPrint("OSStartThread '%s' error %d\n", name, error);
        return nullptr;
    }
    return reinterpret_cast<void*>(static_cast<uintptr_t>(thread));
}

void OSEndThread(const char* name) {
    if (OSDebugEnabled(OSDebugThreads))
        OSDebugPrint("OSEndThread '%s'\n", name);
    pthread_exit(nullptr);
}

void OSSleep(int milliseconds) {
    if (milliseconds <= 0)
        return;
    struct timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}
