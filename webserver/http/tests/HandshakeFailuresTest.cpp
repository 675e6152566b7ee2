// Handshake failures: one of the server's own making (no memory, the TLS
// library's internal error, its key arithmetic) is told once with the
// library's words and once when a handshake succeeds again; one of the
// client's making says nothing. Each leaves the thread's error queue empty.
#include "webserver/http/HandshakeFailures.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <string>

namespace {

// What the standard error got from the outcome, with the error queue
// holding one error of the library and reason given (none for 0).
std::string Told(bool done, int library, int reason) {
    ERR_clear_error();
    if (library)
        ERR_raise(library, reason);
    testing::internal::CaptureStderr();
    TellHandshakeOutcome(done);
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ERR_peek_error(), 0u) << "the queue is left empty";
    return told;
}

TEST(HandshakeFailures, TheServersOwnAreToldOnceAndTheClientsNever) {
    const std::string failing = "HTTPS handshakes fail on the server's side (";
    const std::string again = "HTTPS handshakes succeed again.\n";
    const struct {
        const char* what;
        bool done;
        int library, reason;
        std::string told;  // the opening of what is said, or nothing
    } cases[] = {
        {"the client's protocol", false, ERR_LIB_SSL, SSL_R_WRONG_VERSION_NUMBER, ""},
        {"the client's certificate", false, ERR_LIB_SSL, SSL_R_CERTIFICATE_VERIFY_FAILED, ""},
        {"a connection closed", false, 0, 0, ""},
        {"a done handshake while none fails", true, 0, 0, ""},
        {"no memory", false, ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE, failing},
        {"told once", false, ERR_LIB_SSL, ERR_R_MALLOC_FAILURE, ""},
        {"the client's again", false, ERR_LIB_SSL, SSL_R_WRONG_VERSION_NUMBER, ""},
        {"a done handshake", true, 0, 0, again},
        {"said once", true, 0, 0, ""},
        {"the library's own fault", false, ERR_LIB_SSL, ERR_R_INTERNAL_ERROR, failing},
        {"done", true, 0, 0, again},
        {"the key arithmetic", false, ERR_LIB_BN, BN_R_NO_INVERSE, failing},
        {"done at last", true, 0, 0, again},
    };
    for (const auto& c : cases) {
        std::string told = Told(c.done, c.library, c.reason);
        if (c.told.empty())
            EXPECT_EQ(told, "") << c.what;
        else
            EXPECT_EQ(told.rfind(c.told, 0), 0u) << c.what << ": " << told;
    }
    // The line names the library's words and what it means.
    std::string told = Told(false, ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
    EXPECT_NE(told.find("malloc failure"), std::string::npos) << told;
    EXPECT_NE(told.find("): no HTTPS request is served until they succeed.\n"), std::string::npos) << told;
    Told(true, 0, 0);
}

}  // namespace
