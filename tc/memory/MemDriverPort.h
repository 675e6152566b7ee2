// How the components reach the driver behind "/dev/ovqhxkd": open its
// device node read-only, ioctl (the memory component's QHX_MEM_REQUEST, one
// per poll; the video component's QHX_VIDEO_MEM_REQUEST), close. The calls
// go through a port, plain POSIX calls unless a test has put another port
// (the stand-in driver, in process) in their place.
#pragma once

#include "platform/ovqhxkd/QhxMemData.h"

class MemDriverPort {
public:
    virtual ~MemDriverPort() = default;
    // As open(2), ioctl(2) and close(2).
    virtual int Open(const char* path, int flags) = 0;
    virtual int Ioctl(int descriptor, unsigned long request, void* argument) = 0;
    virtual int Close(int descriptor) = 0;
};

// The port of plain POSIX calls.
MemDriverPort& PosixMemDriverPort();

// The port in use; `port` null puts the POSIX calls back. Set it before the
// component runs, not while it does.
MemDriverPort& CurrentMemDriverPort();
void UseMemDriverPort(MemDriverPort* port);

// The driver's device node opened read-only: a descriptor, or what open
// answered (0 or less) when that failed.
int OpenMemDriver();
// One poll with the record; what ioctl answered.
int SendMemRequest(int descriptor, qhxMemData& record);
void CloseMemDriver(int descriptor);

// The driver's device node open for as long as the object lives. An open
// that fails for the process's own shortage (no descriptor, no memory) is
// no missing driver: it raises JvrError "Machine data unreadable" naming
// the node and the cause (IsOwnShortage, xml/JvrError.h).
class MemDriverNode {
public:
    MemDriverNode();
    ~MemDriverNode();
    MemDriverNode(const MemDriverNode&) = delete;
    MemDriverNode& operator=(const MemDriverNode&) = delete;

    // Open failed (0 is a descriptor like any other).
    bool Failed() const { return descriptor < 0; }
    int Descriptor() const { return descriptor; }

private:
    int descriptor;
};
