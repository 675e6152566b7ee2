// Hardware faults as exceptions. After InitializeSystemException, an invalid
// memory access, bus error, arithmetic fault or illegal instruction on the
// calling thread is thrown as a SystemException from the faulting point, so
// that the caller can catch it, log it with LogSystemException and go on.
// Faults on other threads keep their usual effect.
//
// The exception leaves through a signal handler: every function between the
// fault and the catch must be built with the flags of the CMake target
// sentrid_fault_catching (which linking jvrcommon brings), or the unwinder
// ends the process instead; a fault in the middle of the C library (inside
// malloc, say) may leave its locks taken.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <string>

class JVRCOMMON_API SystemException {
public:
    SystemException(int signalNumber, const void* faultAddress);

    int GetSignal() const { return signalNumber; }
    const void* GetAddress() const { return faultAddress; }
    // For example "invalid memory access (signal 11) at address 0x10".
    std::string GetDescription() const;

private:
    int signalNumber;
    const void* faultAddress;
};

JVRCOMMON_API void InitializeSystemException();

// Writes one line about the fault (a SystemException, or null) to standard
// error and returns.
JVRCOMMON_API void LogSystemException(void* exception);
