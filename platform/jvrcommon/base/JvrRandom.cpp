// Random whole numbers of the common library.
#include "platform/jvrcommon/base/JvrRandom.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<RandomSeedHook> seedHook{nullptr};

unsigned ClockSeed() {
    // The hook is read once, so the pointer tested is the pointer called.
    if (RandomSeedHook hook = seedHook.load())
        return hook();
    return static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                 std::chrono::system_clock::now().time_since_epoch().count());
}
}  // namespace

cRandomNumber::cRandomNumber(unsigned seed) : generator(seed == RAND_FR_CLOCK ? ClockSeed() : seed) {}

unsigned cRandomNumber::GetRandomNumber(unsigned bound) {
    // Both ends are included: a bound of 5 gives one of six values, 0 to 5, and a bound of 0 gives
    // 0.
    return std::uniform_int_distribution<unsigned>(0, bound)(generator);
}

void SetRandomSeedHook(RandomSeedHook hook) { seedHook.store(hook); }
