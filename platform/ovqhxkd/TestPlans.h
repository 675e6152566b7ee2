// What each test code of the memory-test driver does to a block of memory:
// its sweeps in order. A sweep goes once over the block, writing a pattern,
// checking one, or both word by word (a march element), or only reading.
#pragma once

#include "platform/ovqhxkd/PatternSweeps.h"

#include <cstdint>
#include <vector>

enum class SweepKind {
    Fill,    // write `written`
    Verify,  // check `expected`
    March,   // check `expected`, then write `written`, in the sweep's direction
    Scan,    // read only
};

struct Sweep {
    SweepKind kind = SweepKind::Scan;
    Pattern expected;
    Pattern written;
    bool descending = false;

    bool Writes() const { return kind == SweepKind::Fill || kind == SweepKind::March; }
    bool Checks() const { return kind == SweepKind::Verify || kind == SweepKind::March; }
};

struct TestPlan {
    std::vector<Sweep> sweeps;
    bool randomBlockOrder = false;  // visit the blocks in an order drawn from the seed
};

// The plan of a test code, with the random address test's seed and
// inversion; false for a code that is not a test.
bool PlanForCode(uint16_t code, uint32_t seed, bool invertData, TestPlan& plan);
