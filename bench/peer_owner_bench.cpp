// The cost of proving a keyed request's peer: a loopback connection as the
// server's client makes one for a control request or a forwarding (connect,
// the peer's accept, both closed), without the proof as before, and with
// the kernel's answer of who owns the other end (OSTcpPeerIsOwnUser) as
// every keyed request now asks it; with an idle socket table and with
// thousands of other connections open in it. Compare each pair's time per
// connection: the proof's share is their ratio.
#include "webserver/os/OSPeerOwner.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

struct Listener {
    Listener() {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd, 4096);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        target = address;
    }
    ~Listener() { close(fd); }
    int Connect() const {
        int client = socket(AF_INET, SOCK_STREAM, 0);
        connect(client, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        return client;
    }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target = {};
};

// `count` connections left open meanwhile: a busy socket table.
std::vector<int> OpenConnections(const Listener& listener, int count) {
    rlimit limit = {};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> open;
    for (int n = 0; n < count; ++n) {
        open.push_back(listener.Connect());
        open.push_back(accept(listener.fd, nullptr, nullptr));
    }
    return open;
}

void Connection(benchmark::State& state, bool proven) {
    Listener listener;
    Listener busy;
    std::vector<int> open = OpenConnections(busy, static_cast<int>(state.range(0)));
    uint64_t ours = 0;
    for (auto _ : state) {
        int client = listener.Connect();
        if (proven && OSTcpPeerIsOwnUser(client, nullptr))
            ++ours;
        int server = accept(listener.fd, nullptr, nullptr);
        close(server);
        close(client);
    }
    for (int fd : open)
        close(fd);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    if (proven && ours != state.iterations())
        state.SkipWithError("a connection of this process was not shown as its own");
}

void BM_KeyedConnectionBefore(benchmark::State& state) { Connection(state, false); }
void BM_KeyedConnectionProven(benchmark::State& state) { Connection(state, true); }
BENCHMARK(BM_KeyedConnectionBefore)->Arg(0)->Arg(5000);
BENCHMARK(BM_KeyedConnectionProven)->Arg(0)->Arg(5000);

}  // namespace
