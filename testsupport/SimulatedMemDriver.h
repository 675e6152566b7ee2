// The simulated memory-test driver in place of the memory component's POSIX
// calls, for the life of the object: the component's port (MemDriverPort.h)
// opens the device node of the given driver (OvqhxkdDriver.h); other paths
// do not exist.
#pragma once

#include "tc/memory/MemDriverPort.h"
#include "platform/ovqhxkd/OvqhxkdDriver.h"

#include <cerrno>
#include <cstring>

class SimulatedMemDriver : public MemDriverPort {
public:
    explicit SimulatedMemDriver(OvqhxkdDriver& driver) : driver(driver) { UseMemDriverPort(this); }
    ~SimulatedMemDriver() override { UseMemDriverPort(nullptr); }
    SimulatedMemDriver(const SimulatedMemDriver&) = delete;
    SimulatedMemDriver& operator=(const SimulatedMemDriver&) = delete;

    int Open(const char* path, int flags) override {
        if (!path || std::strcmp(path, QHX_MEM_DEVICE_PATH) != 0) {
            errno = ENOENT;
            return -1;
        }
        return driver.Open(flags);
    }
    int Ioctl(int descriptor, unsigned long request, void* argument) override {
        return driver.Ioctl(descriptor, request, argument);
    }
    int Close(int descriptor) override { return driver.Close(descriptor); }

private:
    OvqhxkdDriver& driver;
};
