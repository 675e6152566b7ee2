// Random whole numbers of the common library.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <random>

// The seed that asks cRandomNumber for a seed from the clock.
constexpr unsigned RAND_FR_CLOCK = 0xFFFFFFFFu;

class JVRCOMMON_API cRandomNumber {
public:
    // The same seed gives the same numbers; RAND_FR_CLOCK takes the seed from
    // the clock (or from the seed hook, when one is set).
    explicit cRandomNumber(unsigned seed = RAND_FR_CLOCK);
    // A whole number from 0 up to and including the bound.
    unsigned GetRandomNumber(unsigned bound);

private:
    std::mt19937 generator;
};

// Tests replace the clock seed with their own; null restores the clock.
using RandomSeedHook = unsigned (*)();
JVRCOMMON_API void SetRandomSeedHook(RandomSeedHook hook);
