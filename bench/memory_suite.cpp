// Every memory test of the memory component over a 1 GiB simulated arena,
// pinned to one core, beside a raw single-core write-then-verify loop over
// the same amount of memory (and memtester, by memory_suite.sh).
//
//   memory_suite [MiB]     (default 1024)
//
// The component runs in process as in the engine: runTest commands to the
// component, progress events through its callback, the simulated driver in
// place of the device node. The arena is mapped, pre-faulted and locked
// (where allowed) by a first read run that is not counted.
//
// Per test it prints the time, the sweeps each byte gets (the driver's plan
// for the test's code: address 2, walk 2 x 2 patterns... as PlanForCode
// says), the bandwidth per sweep and its ratio to the raw loop's bandwidth
// per sweep (the raw loop makes 2 sweeps: write, then verify), and the
// component's own share of the test time: everything outside the driver's
// ioctl (polls, progress callbacks into the engine's callback).
#include "MemDriverPort.h"
#include "MemoryTestComponent.h"
#include "OvqhxkdDriver.h"
#include "TestPlans.h"
#include "TextHelpers.h"
#include "XmlObject.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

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

// The raw loop: write a pattern over the whole arena, then verify it.
double RawWriteVerify(uint64_t* words, size_t count) {
    Clock::time_point start = Clock::now();
    const uint64_t pattern = 0x5555AAAA5555AAAAull;
    for (size_t i = 0; i < count; ++i)
        words[i] = pattern ^ i;
    uint64_t bad = 0;
    for (size_t i = 0; i < count; ++i)
        bad |= words[i] ^ (pattern ^ i);
    double seconds = Seconds(Clock::now() - start);
    if (bad != 0)
        std::fprintf(stderr, "raw loop: mismatch\n");
    return seconds;
}

size_t SweepsOf(uint16_t code) {
    TestPlan plan;
    if (!PlanForCode(code, 0, false, plan))
        return 0;
    return plan.sweeps.size();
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
    // Maps and pre-faults the arena.
    run("memory0", "readTest");

    // The raw loop over memory of its own, pre-faulted.
    void* raw = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (raw == MAP_FAILED)
        return 1;
    RawWriteVerify(static_cast<uint64_t*>(raw), bytes / 8);
    double rawSeconds = RawWriteVerify(static_cast<uint64_t*>(raw), bytes / 8);
    munmap(raw, bytes);
    double rawPerSweep = 2.0 * double(bytes) / rawSeconds;
    std::printf("raw write+verify   %8.3f s   %8.2f GB/s per sweep (2 sweeps)\n", rawSeconds, rawPerSweep / 1e9);

    struct Row {
        const char* device;
        const char* test;
        uint16_t code;  // 0: no sweeps of its own over the range
    } rows[] = {
        {"MEM_DEVICE_0", "addressTest", QHX_MEM_ADDRESS_TEST},
        {"MEM_DEVICE_0", "walkTest", QHX_MEM_WALK_TEST},
        {"MEM_DEVICE_0", "noiseTest", QHX_MEM_NOISE_TEST},
        {"MEM_DEVICE_0", "marchTest", QHX_MEM_MARCH_TEST},
        {"MEM_DEVICE_0", "randomAddressTest", QHX_MEM_RANDOM_ADDRESS_TEST},
        {"memory0", "readTest", QHX_MEM_READ_TEST},
        {"MEM_DEVICE_0", "cacheTest", 0},
        {"memory0", "eccTest", 0},
    };
    double suiteSeconds = 0;
    bool ok = true;
    for (const Row& row : rows) {
        port.inDriver = Clock::duration{};
        port.polls = 0;
        progressEvents = 0;
        Clock::time_point start = Clock::now();
        std::string status = run(row.device, row.test);
        double seconds = Seconds(Clock::now() - start);
        suiteSeconds += seconds;
        double own = seconds - Seconds(port.inDriver);
        double share = seconds > 0 ? own / seconds : 0;
        size_t sweeps = row.code ? SweepsOf(row.code) : 0;
        std::printf("%-18s %8.3f s  %-7s polls %5ld events %4ld  own %5.2f %%", row.test, seconds, status.c_str(),
                    port.polls, progressEvents, share * 100);
        if (sweeps) {
            double perSweep = double(sweeps) * double(bytes) / seconds;
            double ratio = perSweep / rawPerSweep;
            std::printf("  sweeps %2zu  %6.2f GB/s per sweep  %.2fx raw", sweeps, perSweep / 1e9, ratio);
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
    pTestComponent = nullptr;
    return ok ? 0 : 1;
}
