// The random colours of the animated graphics windows: every channel drawn
// from one process-wide generator and lifted above a floor.
#pragma once

#include "tc/video/GlutTest.h"
#include "platform/jvrcommon/base/JvrRandom.h"

class RandomColor {
public:
    // Seeded from the clock when the library is loaded; used only from the
    // test windows, which run one at a time.
    static cRandomNumber Random;

    // Red, green and blue in that order, each floor + (1 - floor) × n / 100
    // for a draw n of 0 to 100.
    static void Get(gluttest::fcolor& color, float floor);
};
