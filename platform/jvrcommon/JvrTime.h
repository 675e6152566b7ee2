// Sleeping and the wall clock.
#pragma once

#include "jvrcommon_api.h"

// Pauses the calling thread for at least `ms` milliseconds (none when `ms` is
// 0 or negative).
JVRCOMMON_API void SleepMS(short ms);

// Wall-clock seconds since 1970-01-01 00:00 UTC.
JVRCOMMON_API unsigned long GetClockTime();
