#include "ClientTimeouts.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<int> connectSetting{0};
std::atomic<int> readSetting{0};

int FromEnvironment(const char* variable, int fallback) {
    const char* text = std::getenv(variable);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    long seconds = std::strtol(text, &end, 10);
    if (*end || seconds <= 0 || seconds > 86400)
        return fallback;
    return static_cast<int>(seconds * 1000);
}

}  // namespace

ClientTimeouts GetClientTimeouts() {
    int connect = connectSetting.load();
    int read = readSetting.load();
    return {connect > 0 ? connect : FromEnvironment(ClientConnectTimeoutVariable, DefaultClientConnectMilliseconds),
            read > 0 ? read : FromEnvironment(ClientReadTimeoutVariable, DefaultClientReadMilliseconds)};
}

void SetClientTimeouts(const ClientTimeouts& timeouts) {
    connectSetting = timeouts.ConnectMilliseconds > 0 ? timeouts.ConnectMilliseconds : 0;
    readSetting = timeouts.ReadMilliseconds > 0 ? timeouts.ReadMilliseconds : 0;
}
