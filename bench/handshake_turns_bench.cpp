// The handshake queue's own cost per step (a push and a take), from one
// address, one network of 254 addresses, and 4, 256 and 4,096 networks;
// with the queue half full, and kept full, so that each push meets a full
// queue (a step gives way or is refused). A step of a TLS handshake costs
// a key exchange; this is what the turns add to it.
#include "bench/ClientAddresses.h"
#include "webserver/http/HandshakeTurns.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdint>
#include <vector>

namespace {

constexpr size_t queueSize = 8192;

bool Queue(HandshakeTurns& turns, uint32_t address, int socket) {
    HandshakeJob gone = {-1, nullptr};
    return turns.Push(address, HandshakeJob{socket, nullptr}, &gone) != HandshakeQueued::QueueFull;
}

void Run(benchmark::State& state, bool full) {
    std::vector<uint32_t> addresses =
        ClientAddresses(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    HandshakeTurns turns(queueSize);
    size_t next = 0;
    auto address = [&] { return addresses[next++ % addresses.size()]; };
    // As full as the addresses make it.
    for (size_t n = 0; n < (full ? 2 * queueSize : queueSize / 2); ++n)
        Queue(turns, address(), static_cast<int>(n));
    HandshakeJob job = {};
    for (auto _ : state) {
        turns.Pop(&job);
        benchmark::DoNotOptimize(Queue(turns, address(), 1));
        if (full)
            benchmark::DoNotOptimize(Queue(turns, address(), 2));
    }
    state.counters["queued"] = static_cast<double>(turns.Size());
}

void BM_HalfFull(benchmark::State& state) { Run(state, false); }
void BM_Full(benchmark::State& state) { Run(state, true); }

// {networks, addresses of each}
BENCHMARK(BM_HalfFull)->Args({1, 1})->Args({1, 254})->Args({4, 254})->Args({256, 4})->Args({4096, 1});
BENCHMARK(BM_Full)->Args({1, 1})->Args({1, 254})->Args({4, 254})->Args({256, 4})->Args({4096, 1});

}  // namespace
