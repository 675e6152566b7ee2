// A stopwatch over the monotonic clock, for time-outs measured in
// milliseconds.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <chrono>

class JVRCOMMON_API StopWatch {
public:
    StopWatch() { Start(); }
    void Start() { started = std::chrono::steady_clock::now(); }
    // Whole milliseconds since the last Start.
    long ElapsedTimeMillisecs() const {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    }

private:
    std::chrono::steady_clock::time_point started;
};
