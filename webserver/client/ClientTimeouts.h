// Time-outs of the server's own HTTP client, one setting for the process:
// how long a connect may take, and how long a connection may stay silent
// while a request is sent or its response read. Defaults 10 s and 30 s;
// the environment variables SENTRID_WEB_CLIENT_CONNECT_TIMEOUT and
// SENTRID_WEB_CLIENT_READ_TIMEOUT (whole seconds above 0) replace them, and
// SetClientTimeouts changes them at run time (tests shorten them). A
// ClientTimeoutsCap shortens them for the requests of one thread.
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

// While it lives, the requests of the thread that made it wait at most
// these limits (each the shorter of the cap and the process's value):
// questions that a server of this installation answers at once. Caps of
// one thread nest.
class ClientTimeoutsCap {
public:
    explicit ClientTimeoutsCap(const ClientTimeouts& most);
    ~ClientTimeoutsCap();
    ClientTimeoutsCap(const ClientTimeoutsCap&) = delete;
    ClientTimeoutsCap& operator=(const ClientTimeoutsCap&) = delete;

private:
    ClientTimeouts previous;
};
