#include "webserver/client/ClientTimeouts.h"

#include "webserver/core/EnvironmentSettings.h"

#include <atomic>

namespace {

std::atomic<int> connectSetting{0};
std::atomic<int> readSetting{0};

int FromEnvironment(const char* variable, int fallback) {
    long seconds = PositiveEnvironmentNumber(variable, 86400);
    return seconds ? static_cast<int>(seconds * 1000) : fallback;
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
