// The simulated memory-test driver's sweeps against the C library's fill and
// copy over the same 64 MB: bytes of sweep work a second for each test code
// (a full run, polled to its end as the memory component polls), beside
// memset and memcpy, which bound what a write or a read-and-write sweep can
// reach on this machine. A descriptor held open for the whole benchmark
// keeps the arena mapped between the runs (the driver gives it back at its
// last close): the times are the sweeps', not the mapping's.
#include "platform/ovqhxkd/OvqhxkdDriver.h"
#include "platform/ovqhxkd/TestPlans.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

const uint32_t windowK = 64 * 1024;
const uint64_t windowBytes = uint64_t(windowK) * 1024;

// The sweeps each code makes over a block: its bytes of work per byte tested.
size_t SweepsOf(uint16_t code) {
    TestPlan plan;
    PlanForCode(code, 0, false, plan);
    return plan.sweeps.size();
}

void BM_DriverRun(benchmark::State& state) {
    const uint16_t code = static_cast<uint16_t>(state.range(0));
    OvqhxkdProfile profile;
    profile.present = true;
    profile.windowSizeK = windowK;
    OvqhxkdDriver driver(profile);
    auto record = std::make_unique<qhxMemData>();
    const int keeper = driver.Open(0);
    for (auto _ : state) {
        int descriptor = driver.Open(0);  // one run, one open, as a test pass
        std::memset(record.get(), 0, sizeof *record);
        record->testCode = code;
        record->runFlag = 1;
        record->endAddressK = windowK;
        record->blockStep = record->skip = 4 << 20;
        record->seed = 5;
        while (record->percentComplete < 100 && record->result == 0) {
            record->processed = 0;
            driver.Ioctl(descriptor, QHX_MEM_REQUEST, record.get());
        }
        if (record->result != 0)
            state.SkipWithError("the run failed");
        driver.Close(descriptor);
    }
    driver.Close(keeper);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(windowBytes) * int64_t(SweepsOf(code)));
}
BENCHMARK(BM_DriverRun)
    ->Arg(QHX_MEM_ADDRESS_TEST)
    ->Arg(QHX_MEM_WALK_TEST)
    ->Arg(QHX_MEM_NOISE_TEST)
    ->Arg(QHX_MEM_RANDOM_ADDRESS_TEST)
    ->Arg(QHX_MEM_READ_TEST)
    ->Arg(QHX_MEM_MARCH_TEST)
    ->Unit(benchmark::kMillisecond);

void BM_Memset(benchmark::State& state) {
    std::vector<uint8_t> memory(windowBytes, 1);
    int value = 0;
    for (auto _ : state) {
        std::memset(memory.data(), ++value, memory.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(windowBytes));
}
BENCHMARK(BM_Memset)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> from(windowBytes / 2, 1), to(windowBytes / 2, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(windowBytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
