// The server-side handshake failures: told once when they start, with
// the TLS library's words, and once when a handshake is done again.
#include "webserver/http/HandshakeFailures.h"

#include "webserver/core/EventLog.h"

#include <atomic>
#include <cstdio>
#include <openssl/err.h>

namespace {

std::atomic<bool> failing{false};

// A cause that lies with the server: no memory, or the library's own
// fault, in the TLS code or in the key arithmetic beneath it.
bool ServerSide(unsigned long code) {
    int library = ERR_GET_LIB(code), reason = ERR_GET_REASON(code);
    return reason == ERR_R_MALLOC_FAILURE || reason == ERR_R_INTERNAL_ERROR || library == ERR_LIB_BN ||
           library == ERR_LIB_RSA || library == ERR_LIB_PROV;
}

}  // namespace

void TellHandshakeOutcome(bool done) {
    if (done) {
        if (failing.load(std::memory_order_relaxed) && failing.exchange(false)) {
            std::fprintf(stderr, "HTTPS handshakes succeed again.\n");
            std::fflush(stderr);
        }
        return;
    }
    // The thread's queue, emptied here: the caller clears it anyway.
    unsigned long cause = 0;
    while (unsigned long code = ERR_get_error())
        if (!cause && ServerSide(code))
            cause = code;
    if (!cause)
        return;
    char words[256];
    ERR_error_string_n(cause, words, sizeof words);
    TellHandshakesRefused(words);
}

void TellHandshakesRefused(const char* words) {
    if (failing.exchange(true))
        return;
    std::fprintf(stderr,
                 "HTTPS handshakes fail on the server's side (%s): no HTTPS request is served until they succeed.\n",
                 words);
    std::fflush(stderr);
    ReportEvent(EventSecurityError, 1, "HTTPS handshakes fail on the server's side (%s).\n", words);
}
