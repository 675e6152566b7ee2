/*
 * Works out how long a client connect and a client read may take. Run-time settings sit in two
 * process-wide atomics, where 0 means not set and leads on to the environment and then to the
 * default. GetClientTimeouts computes the values afresh at every call and last lowers them to the
 * calling thread's cap, which ClientTimeoutsCap objects set and restore.
 */
#include "webserver/client/ClientTimeouts.h"

#include "webserver/core/EnvironmentSettings.h"

#include <atomic>

namespace {

std::atomic<int> connectSetting{0};
std::atomic<int> readSetting{0};
// The calling thread's cap; 0: none.
thread_local ClientTimeouts threadCap = {0, 0};

int FromEnvironment(const char* variable, int fallback) {
    long seconds = PositiveEnvironmentNumber(variable, 86400);
    return seconds ? static_cast<int>(seconds * 1000) : fallback;
}

}  // namespace

ClientTimeouts GetClientTimeouts() {
    int connect = connectSetting.load();
    int read = readSetting.load();
    ClientTimeouts timeouts = {
        connect > 0 ? connect : FromEnvironment(ClientConnectTimeoutVariable, DefaultClientConnectMilliseconds),
        read > 0 ? read : FromEnvironment(ClientReadTimeoutVariable, DefaultClientReadMilliseconds)};
    if (threadCap.ConnectMilliseconds > 0 && threadCap.ConnectMilliseconds < timeouts.ConnectMilliseconds)
        timeouts.ConnectMilliseconds = threadCap.ConnectMilliseconds;
    if (threadCap.ReadMilliseconds > 0 && threadCap.ReadMilliseconds < timeouts.ReadMilliseconds)
        timeouts.ReadMilliseconds = threadCap.ReadMilliseconds;
    return timeouts;
}

void SetClientTimeouts(const ClientTimeouts& timeouts) {
    connectSetting = timeouts.ConnectMilliseconds > 0 ? timeouts.ConnectMilliseconds : 0;
    readSetting = timeouts.ReadMilliseconds > 0 ? timeouts.ReadMilliseconds : 0;
}

ClientTimeoutsCap::ClientTimeoutsCap(const ClientTimeouts& most) : previous(threadCap) {
    // Picks the shorter positive limit, with 0 or less as no limit: 5000 inside an outer 2000
    // gives 2000, and so does 0, so an inner cap cannot lengthen an outer one.
    auto shorter = [](int cap, int outer) { return outer > 0 && (cap <= 0 || outer < cap) ? outer : cap; };
    threadCap = {shorter(most.ConnectMilliseconds, previous.ConnectMilliseconds),
                 shorter(most.ReadMilliseconds, previous.ReadMilliseconds)};
}

ClientTimeoutsCap::~ClientTimeoutsCap() { threadCap = previous; }
