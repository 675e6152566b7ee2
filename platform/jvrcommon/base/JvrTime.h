// Sleeping and the wall clock.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

// Pauses the calling thread for at least `ms` milliseconds (none when `ms` is
// 0 or negative).
JVRCOMMON_API void SleepMS(short ms);

// A replacement for the pause of SleepMS that tests install (to record the
// pauses a component asks for, or to shorten them); none in production.
// With a hook installed SleepMS calls it in place of pausing. Null removes
// it. Install before the threads that sleep start.
using SleepHook = void (*)(short ms);
JVRCOMMON_API void SetSleepHook(SleepHook hook);

// Wall-clock seconds since 1970-01-01 00:00 UTC.
JVRCOMMON_API unsigned long GetClockTime();

// The work of the two calls above under names of their own. Other libraries
// that export SleepMS and GetClockTime as well (the hardware resource viewer
// does) call these, so that whichever definition a program binds behaves
// the same; a call to SleepMS from inside such a library could bind to
// itself.
namespace jvrtime {
JVRCOMMON_API void SleepMilliseconds(short ms);
JVRCOMMON_API unsigned long ClockSeconds();
}  // namespace jvrtime
