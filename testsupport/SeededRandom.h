// Process-wide random generators that were seeded from the clock when their
// library was loaded, made again with a fixed seed handed in through the
// clock-seed hook, so a test sees the same draws on every run.
#pragma once

#include "platform/jvrcommon/base/JvrRandom.h"

#include <initializer_list>

namespace seededrandom {

inline unsigned& HookedSeed() {
    static unsigned seed = 0;
    return seed;
}

inline unsigned FromHook() { return HookedSeed(); }

// Every generator in `generators` starts again from `seed`.
inline void Reseed(unsigned seed, std::initializer_list<cRandomNumber*> generators) {
    HookedSeed() = seed;
    SetRandomSeedHook(FromHook);
    for (cRandomNumber* generator : generators)
        *generator = cRandomNumber(RAND_FR_CLOCK);
    SetRandomSeedHook(nullptr);
}

}  // namespace seededrandom
