// The cost of an accept in the waiting connections: a connection (a socket
// pair) added to the wait set of a plain listener, from one network of 254
// addresses and from 4,096 networks of one address each; with the table
// empty (the client then goes and a wait sees it leave) and kept full
// (each newcomer takes the place of a connection of the largest share, or
// is refused; the client ends are closed in the order they came, which the
// table does not see without a wait).
// Build the same source against another tree to compare: the costs are
// the wait set's, with the system calls an accept makes anyway.
#include "bench/ClientAddresses.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "webserver/http/ConnectionLimits.h"
#include "webserver/http/WaitingConnections.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdint>
#include <deque>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

bool NeverAdmitted(WorkingSet*, int socket, const sockaddr_in&, int64_t, const std::string&, SSL*) {
    close(socket);
    return true;
}

// A new connection from the address: its client end.
int Add(WaitingConnections& waiting, uint32_t address) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return -1;
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = address;
    waiting.Add(ends[1], peer);
    return ends[0];
}

void Run(benchmark::State& state, bool full) {
    rlimit files = {};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    ScratchWorkingSet scratch;
    SetConnectionLimits({600000, 600000, 0, 0, 0, 0, 0});
    std::vector<uint32_t> addresses =
        ClientAddresses(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    size_t next = 0;
    auto address = [&] { return addresses[next++ % addresses.size()]; };
    std::deque<int> clients;
    {
        WaitingConnections waiting(scratch.ws, NeverAdmitted);
        if (full)
            for (size_t n = 0; n < WaitingConnectionsMost; ++n)
                clients.push_back(Add(waiting, address()));
        for (auto _ : state) {
            int client = Add(waiting, address());
            if (!full) {
                close(client);
                waiting.Wait(-1, 0);
                continue;
            }
            clients.push_back(client);
            close(clients.front());
            clients.pop_front();
        }
        state.counters["waiting"] = static_cast<double>(waiting.Count());
    }
    for (int client : clients)
        close(client);
    SetConnectionLimits({});
}

void BM_Empty(benchmark::State& state) { Run(state, false); }
void BM_Full(benchmark::State& state) { Run(state, true); }

// {networks, addresses of each}
BENCHMARK(BM_Empty)->Args({1, 254})->Args({4096, 1});
BENCHMARK(BM_Full)->Args({1, 254})->Args({4096, 1});

}  // namespace
