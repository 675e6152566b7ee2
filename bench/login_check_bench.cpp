// The cost of one wrong login in the login budget's tables (the address's
// wait, the budget's check and the failure, as the login page takes them)
// on a clock that moves 3 ms a login: guesses from the addresses of one
// network, and guesses from ever-new addresses of a few thousand networks.
// Compare the time per login of the two and across builds.
#include "webserver/services/users/LoginBackoff.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstdint>
#include <random>

namespace {

int64_t milliseconds = 7200000;
int64_t BenchClock() { return milliseconds; }

void BM_WrongLogin(benchmark::State& state) {
    const uint32_t networks = static_cast<uint32_t>(state.range(0));
    SetLoginClock(BenchClock);
    SetLoginBackoff({});
    std::mt19937 random(networks);
    uint64_t checked = 0;
    for (auto _ : state) {
        milliseconds += 3;
        uint32_t network = static_cast<uint32_t>(random() % networks);
        uint32_t address = htonl((10u << 24) + (network << 8) + 1u + static_cast<uint32_t>(random() % 254));
        benchmark::DoNotOptimize(LoginWaitSeconds(address));
        if (TakeLoginCheck(address))
            ++checked;
        LoginFailed(address);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["checked"] = static_cast<double>(checked);
    SetLoginClock(nullptr);
    SetLoginBackoff({});
}
BENCHMARK(BM_WrongLogin)->Arg(1)->Arg(4000);

}  // namespace
