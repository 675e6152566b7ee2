/*
 * Sleeps out the full pause even when signals interrupt it, and reads the wall clock.
 */
#include "JvrTime.h"

#include <cerrno>
#include <ctime>

void SleepMS(short ms) {
    if (ms <= 0)
        return;
    timespec remaining{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

unsigned long GetClockTime() { return static_cast<unsigned long>(std::time(nullptr)); }
