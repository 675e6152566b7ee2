// The test codes of the memory-test driver as sweeps over a block:
// - address (4): each word holds its own address, then its complement;
// - walk (5): a one walks through all 32 bits of a zero word, then a zero
//   through a word of ones;
// - noise (14): neighbouring words hold opposite values (5s and As, then
//   all zeros and all ones), each way round;
// - random address (15): random data from the seed (inverted on request),
//   with the blocks visited in an order drawn from the seed;
// - read (30): reads every word and writes nothing;
// - march (32): March C- over all-zero and all-one words.
// Every test that writes puts both values into every bit of every word,
// except the random address test, which writes one random value per word.
#include "platform/ovqhxkd/TestPlans.h"

#include "platform/ovqhxkd/QhxMemData.h"

namespace {

const uint32_t ones = 0xFFFFFFFFu;

Pattern Constant(uint32_t value) { return {PatternKind::Constant, value, 0}; }

void FillAndVerify(TestPlan& plan, const Pattern& pattern) {
    plan.sweeps.push_back({SweepKind::Fill, {}, pattern, false});
    plan.sweeps.push_back({SweepKind::Verify, pattern, {}, false});
}

void March(TestPlan& plan, uint32_t expected, uint32_t written, bool descending) {
    plan.sweeps.push_back({SweepKind::March, Constant(expected), Constant(written), descending});
}

void AddressPlan(TestPlan& plan, uint32_t, bool) {
    FillAndVerify(plan, {PatternKind::Address, 0, 0});
    FillAndVerify(plan, {PatternKind::Address, ones, 0});
}

void WalkPlan(TestPlan& plan, uint32_t, bool) {
    for (unsigned bit = 0; bit < 32; ++bit)
        FillAndVerify(plan, Constant(1u << bit));
    for (unsigned bit = 0; bit < 32; ++bit)
        FillAndVerify(plan, Constant(~(1u << bit)));
}

void NoisePlan(TestPlan& plan, uint32_t, bool) {
    FillAndVerify(plan, {PatternKind::Alternate, 0x55555555u, 0xAAAAAAAAu});
    FillAndVerify(plan, {PatternKind::Alternate, 0xAAAAAAAAu, 0x55555555u});
    FillAndVerify(plan, {PatternKind::Alternate, 0, ones});
    FillAndVerify(plan, {PatternKind::Alternate, ones, 0});
}

void RandomAddressPlan(TestPlan& plan, uint32_t seed, bool invertData) {
    FillAndVerify(plan, {PatternKind::Random, invertData ? ones : 0, seed});
    plan.randomBlockOrder = true;
}

void ReadPlan(TestPlan& plan, uint32_t, bool) { plan.sweeps.push_back({SweepKind::Scan, {}, {}, false}); }

void MarchPlan(TestPlan& plan, uint32_t, bool) {
    plan.sweeps.push_back({SweepKind::Fill, {}, Constant(0), false});
    March(plan, 0, ones, false);
    March(plan, ones, 0, false);
    March(plan, 0, ones, true);
    March(plan, ones, 0, true);
    plan.sweeps.push_back({SweepKind::Verify, Constant(0), {}, false});
}

struct PlanRow {
    uint16_t code;
    void (*build)(TestPlan& plan, uint32_t seed, bool invertData);
};

const PlanRow planRows[] = {
    {QHX_MEM_ADDRESS_TEST, AddressPlan}, {QHX_MEM_WALK_TEST, WalkPlan},
    {QHX_MEM_NOISE_TEST, NoisePlan},     {QHX_MEM_RANDOM_ADDRESS_TEST, RandomAddressPlan},
    {QHX_MEM_READ_TEST, ReadPlan},       {QHX_MEM_MARCH_TEST, MarchPlan},
};

}  // namespace

bool PlanForCode(uint16_t code, uint32_t seed, bool invertData, TestPlan& plan) {
    for (const PlanRow& row : planRows)
        if (row.code == code) {
            plan = TestPlan();
            row.build(plan, seed, invertData);
            return true;
        }
    return false;
}
