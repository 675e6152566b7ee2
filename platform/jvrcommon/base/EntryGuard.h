// The guard of the exported C entry points. Their callers may be C code, a
// library built apart or a loop of the front end, so no exception may leave
// them: GuardedEntry runs the entry point's work and turns any exception of
// it into the entry point's error reply, made from the exception as a
// JvrError. Thread cancellation still unwinds through it.
#pragma once

#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/jvrcommon_api.h"

#include <cxxabi.h>

// The exception being handled, as a JvrError: a JvrError itself, a warning
// with its caption and details, anything else with its message as caption
// (a std::exception's what(), a fault's description). Call it only inside
// a catch block.
JVRCOMMON_API JvrError CurrentExceptionAsError();

template <class Work, class OnError>
auto GuardedEntry(Work work, OnError onError) -> decltype(work()) {
    try {
        return work();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return onError(CurrentExceptionAsError());
    }
}
