// Every memory test of the memory component over a 1 GiB simulated arena,
// pinned to one core, each beside a raw loop that does the same work over
// memory of the same size in the same access pattern (and memtester, by
// memory_suite.sh).
//
//   memory_suite [MiB]     (default 1024)
//
// The component runs in process as in the engine: runTest commands to the
// component, progress events through its callback, the simulated driver in
// place of the device node. The arena is mapped, pre-faulted and locked
// (where allowed) by a first read run that is not counted, and stays mapped
// for the whole suite through a descriptor the suite holds open (the driver
// gives it back at its last close), so that the tests' times are their
// sweeps'.
//
// The tests run with 1 MiB blocks (the address test, which takes no block
// step, with its own 4 MiB): the driver gives each block every sweep of the
// test (address 2 x 2, walk 2 x 64, ... as PlanForCode says) before the
// next block, so most sweeps find their block in the cache. The raw loop
// for a test takes the same plan: per block of the test's size in its own
// mapping (pre-faulted and locked as the arena is), in the test's block
// order, one plain loop per sweep and 1 MiB piece of the block (write,
// check, check-then-write in the sweep's direction, or read). Per test it
// prints the time, the sweeps, the bandwidth per sweep, the raw loop's time
// and the ratio raw time / test time, both as processor time of the process
// (goal: at least 0.8), and the component's own share of the test time:
// everything outside the driver's ioctl (polls, progress callbacks into the
// engine's callback; goal: below 2 %). Exits 1 when a goal is not met or a
// test does not pass.
#include "tc/memory/MemDriverPort.h"
#include "tc/memory/MemoryTestComponent.h"
#include "platform/ovqhxkd/OvqhxkdDriver.h"
#include "platform/ovqhxkd/TestPlans.h"
#include "xml/TextHelpers.h"
#include "xml/XmlObject.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The processor time of the whole process (the component's threads too):
// the ratios are taken from it, so that other programs sharing the core on a
// loaded machine do not move them as they move the wall-clock times.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Times {
    double wall = 0, cpu = 0;
};

// The simulated driver with the time spent inside it counted.
class TimedPort : public MemDriverPort {
public:
    explicit TimedPort(OvqhxkdDriver& driver) : driver(driver) { UseMemDriverPort(this); }
    ~TimedPort() override { UseMemDriverPort(nullptr); }
    int Open(const char* path, int flags) override {
        if (std::strcmp(path, QHX_MEM_DEVICE_PATH) != 0)
            return -1;
        return driver.Open(flags);
    }
    int Ioctl(int descriptor, unsigned long request, void* argument) override {
        Clock::time_point start = Clock::now();
        int answer = driver.Ioctl(descriptor, request, argument);
        inDriver += Clock::now() - start;
        ++polls;
        return answer;
    }
    int Close(int descriptor) override { return driver.Close(descriptor); }

    OvqhxkdDriver& driver;
    Clock::duration inDriver{};
    long polls = 0;
};

long progressEvents = 0;
char* CountEvents(const char*) {
    ++progressEvents;
    return stringdup("<ACK/>");
}

const uint64_t blockBytes = 1 << 20;  // the runs' stepStart, stepEnd and skip
const size_t blockWords = blockBytes / 4;
const uint64_t addressBlockBytes = 4 << 20;  // the address test's own block

// The values of a raw sweep over a block that starts at byte `base`: of the
// pattern's kind (one word; the word's address; two words in turn; a hash
// of the word's address), so that the raw loop computes per word what the
// test does. Inlined, with the loops that use them, into each build of the
// raw loops (AVX2 or not).
template <class Use>
inline __attribute__((always_inline)) void WithRawValues(const Pattern& pattern, uint32_t base, Use&& use) {
    const uint32_t a = pattern.first, b = pattern.second;
    switch (pattern.kind) {
    case PatternKind::Address: use([=](size_t i) { return (base + uint32_t(i) * 4U) ^ a; }); break;
    case PatternKind::Alternate: use([=](size_t i) { return (i & 1) ? b : a; }); break;
    case PatternKind::Random:
        use([=](size_t i) {
            uint32_t x = (base / 4 + uint32_t(i)) ^ b;
            x ^= x >> 16;
            x *= 0x7feb352dU;
            x ^= x >> 15;
            x *= 0x846ca68bU;
            x ^= x >> 16;
            return x ^ a;
        });
        break;
    case PatternKind::Constant:
    default: use([=](size_t) { return a; });
    }
}

// The raw loops of one test's plan over `bytes` of memory at `words`: block
// by block of `runBlock` bytes (whole MiB), every sweep of the plan over the
// block, 1 MiB piece by piece in the sweep's direction, before the next block;
// the blocks in an order of a step coprime to their count when the plan
// visits them at random. A march sweep checks and writes constant words, as
// in every plan.
// Kept out of line: inside main, whose cleanups the loops' loads could
// unwind to (-fnon-call-exceptions), the loops would not be vectorised.
// Built for AVX2 as well, as the driver's sweeps are.
__attribute__((noinline, target_clones("avx2", "default"))) Times RawPlan(uint32_t* words, uint64_t bytes,
                                                                          const TestPlan& plan, uint64_t runBlock) {
    const uint64_t blocks = bytes / runBlock, pieces = runBlock / blockBytes;
    uint64_t step = 1;
    if (plan.randomBlockOrder) {
        step = blocks / 2 + 1;
        while (std::gcd(step, blocks) != 1)
            ++step;
    }
    uint32_t bad = 0, fold = 0;
    Clock::time_point start = Clock::now();
    const double cpuStart = CpuSeconds();
    for (uint64_t visit = 0, block = 0; visit < blocks; ++visit, block = (block + step) % blocks) {
        for (const Sweep& sweep : plan.sweeps) {
            const uint32_t check = sweep.expected.first, put = sweep.written.first;
            for (uint64_t piece = 0; piece < pieces; ++piece) {
                const uint64_t at = block * runBlock + (sweep.descending ? pieces - 1 - piece : piece) * blockBytes;
                uint32_t* w = words + at / 4;
                const uint32_t base = uint32_t(at);
                switch (sweep.kind) {
                case SweepKind::Fill:
                    WithRawValues(
                        sweep.written, base, [w](auto value) __attribute__((always_inline)) {
                            uint32_t* out = w;
                            for (size_t i = 0; i < blockWords; ++i)
                                out[i] = value(i);
                        });
                    break;
                case SweepKind::Verify:
                    WithRawValues(
                        sweep.expected, base, [ w, &bad ](auto value) __attribute__((always_inline)) {
                            const uint32_t* in = w;
                            uint32_t difference = 0;
                            for (size_t i = 0; i < blockWords; ++i)
                                difference |= in[i] ^ value(i);
                            bad |= difference;
                        });
                    break;
                case SweepKind::March: {
                    uint32_t difference = 0;
                    if (sweep.descending)
                        for (size_t i = blockWords; i-- > 0;) {
                            difference |= w[i] ^ check;
                            w[i] = put;
                        }
                    else
                        for (size_t i = 0; i < blockWords; ++i) {
                            difference |= w[i] ^ check;
                            w[i] = put;
                        }
                    bad |= difference;
                    break;
                }
                case SweepKind::Scan:
                    for (size_t i = 0; i < blockWords; ++i)
                        fold ^= w[i];
                    break;
                }
            }
            SweepBarrier();
        }
    }
    Times times{Seconds(Clock::now() - start), CpuSeconds() - cpuStart};
    if (bad != 0)
        std::fprintf(stderr, "raw loop: mismatch\n");
    volatile uint32_t sink = fold;
    (void)sink;
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned mib = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 1024;
    if (mib < 256 || mib % 2 != 0) {
        std::fprintf(stderr, "usage: memory_suite [MiB, even, at least 256]\n");
        return 2;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    char stateTemplate[] = "/tmp/memory_suite.XXXXXX";
    const char* state = mkdtemp(stateTemplate);
    if (!state)
        return 1;
    setenv("SENTRID_STATE_DIR", state, 1);
    setenv("SENTRID_MACHINE", MEMORY_SUITE_MACHINE, 1);

    const uint64_t bytes = uint64_t(mib) << 20;
    OvqhxkdProfile profile;
    profile.present = true;
    profile.windowSizeK = mib * 1024;
    OvqhxkdDriver driver(profile);
    TimedPort port(driver);

    MemoryTestComponent component{std::string()};
    component.SetCallback(&CountEvents);
    component.SetComponentName("checkram");
    pTestComponent = &component;
    XmlObject command;
    command.SetTag("id");
    component.ExecuteXMLCommand(command.GetXmlString());

    auto run = [&](const std::string& device, const std::string& test) {
        std::string reply = component.ExecuteXMLCommand("<runTest device='" + device + "' test='" + test +
                                                        "' retries='0' stepStart='1M' stepEnd='1M' skip='1M'/>");
        return XmlObject(reply).GetAttributeValue("currentState", "");
    };
    // Maps and pre-faults the arena, which the open descriptor keeps.
    int keeper = driver.Open(0);
    run("memory0", "readTest");

    // The raw loops' memory: as much as the arena, pre-faulted and locked
    // (where allowed) as the driver does with the arena.
    void* raw = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (raw == MAP_FAILED)
        return 1;
    mlock(raw, bytes);
    uint32_t* rawWords = static_cast<uint32_t*>(raw);
    // A first write and check of every word, not counted, as the arena's
    // first run is not.
    TestPlan warm;
    PlanForCode(QHX_MEM_MARCH_TEST, 0, false, warm);
    RawPlan(rawWords, bytes, warm, blockBytes);

    struct Row {
        const char* device;
        const char* test;
        uint16_t code;  // 0: no sweeps of its own over the range
        uint64_t block;
    } rows[] = {
        {"MEM_DEVICE_0", "addressTest", QHX_MEM_ADDRESS_TEST, addressBlockBytes},
        {"MEM_DEVICE_0", "walkTest", QHX_MEM_WALK_TEST, blockBytes},
        {"MEM_DEVICE_0", "noiseTest", QHX_MEM_NOISE_TEST, blockBytes},
        {"MEM_DEVICE_0", "marchTest", QHX_MEM_MARCH_TEST, blockBytes},
        {"MEM_DEVICE_0", "randomAddressTest", QHX_MEM_RANDOM_ADDRESS_TEST, blockBytes},
        {"memory0", "readTest", QHX_MEM_READ_TEST, blockBytes},
        {"MEM_DEVICE_0", "cacheTest", 0, blockBytes},
        {"memory0", "eccTest", 0, blockBytes},
    };
    double suiteSeconds = 0;
    bool ok = true;
    for (const Row& row : rows) {
        port.inDriver = Clock::duration{};
        port.polls = 0;
        progressEvents = 0;
        Clock::time_point start = Clock::now();
        const double cpuStart = CpuSeconds();
        std::string status = run(row.device, row.test);
        double seconds = Seconds(Clock::now() - start);
        const double cpuSeconds = CpuSeconds() - cpuStart;
        suiteSeconds += seconds;
        double own = seconds - Seconds(port.inDriver);
        double share = seconds > 0 ? own / seconds : 0;
        TestPlan plan;
        size_t sweeps = row.code && PlanForCode(row.code, 0, false, plan) ? plan.sweeps.size() : 0;
        std::printf("%-18s %8.3f s  %-7s polls %5ld events %4ld  own %5.2f %%", row.test, seconds, status.c_str(),
                    port.polls, progressEvents, share * 100);
        if (sweeps) {
            double perSweep = double(sweeps) * double(bytes) / seconds;
            Times rawTimes = RawPlan(rawWords, bytes, plan, row.block);
            double ratio = cpuSeconds > 0 ? rawTimes.cpu / cpuSeconds : 0;
            std::printf("  sweeps %3zu  %6.2f GB/s per sweep  raw %8.3f s  %.2fx raw (cpu %.3f / %.3f s)", sweeps,
                        perSweep / 1e9, rawTimes.wall, ratio, rawTimes.cpu, cpuSeconds);
            if (ratio < 0.8) {
                std::printf("  BELOW 0.8x");
                ok = false;
            }
        }
        if (share >= 0.02 && sweeps) {
            std::printf("  OWN TIME ABOVE 2 %%");
            ok = false;
        }
        std::printf("\n");
        if (status != "passed")
            ok = false;
    }
    std::printf("suite              %8.3f s\n", suiteSeconds);
    munmap(raw, bytes);
    driver.Close(keeper);
    pTestComponent = nullptr;
    return ok ? 0 : 1;
}
