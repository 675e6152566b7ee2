// Sleeping and the wall clock.
#pragma once

#include "jvrcommon_api.h"

// Pauses the calling thread for at least `ms` milliseconds (none when `ms` is
// 0 or negative).
JVRCOMMON_API void SleepMS(short ms);

// Tests see the pauses a caller takes: while a hook is set, SleepMS calls it
// with the milliseconds in place of sleeping. Production code sets none.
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
