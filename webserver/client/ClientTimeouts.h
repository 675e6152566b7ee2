// Time-outs of the server's own HTTP client, one setting for the process:
// how long a connect may take, and how long a connection may stay silent
// while a request is sent or its response read. Defaults 10 s and 30 s;
// the environment variables SENTRID_WEB_CLIENT_CONNECT_TIMEOUT and
// SENTRID_WEB_CLIENT_READ_TIMEOUT (whole seconds above 0) replace them, and
// SetClientTimeouts changes them at run time (tests shorten them).
#pragma once

constexpr const char* ClientConnectTimeoutVariable = "SENTRID_WEB_CLIENT_CONNECT_TIMEOUT";
constexpr const char* ClientReadTimeoutVariable = "SENTRID_WEB_CLIENT_READ_TIMEOUT";
constexpr int DefaultClientConnectMilliseconds = 10000;
constexpr int DefaultClientReadMilliseconds = 30000;

struct ClientTimeouts {
    int ConnectMilliseconds;
    int ReadMilliseconds;
};

ClientTimeouts GetClientTimeouts();
// A value of 0 or less goes back to the environment's value or the default.
void SetClientTimeouts(const ClientTimeouts& timeouts);
