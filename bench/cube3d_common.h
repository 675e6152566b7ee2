// What the two 3D bench programs share: their clock and the settling of a
// new GLUT window before it is timed.
#pragma once

#include <GL/freeglut.h>

#include <chrono>
#include <thread>

namespace cube3dbench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Handles the window's events for a second, so it is mapped and full
// screen before the clock starts.
inline void Settle() {
    auto settle = Clock::now();
    while (SecondsSince(settle) < 1.0) {
        glutMainLoopEvent();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace cube3dbench
