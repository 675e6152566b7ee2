#include "webserver/core/ForwardingSecret.h"

#include "webserver/core/SecretFile.h"
#include "webserver/core/WorkingSet.h"

#include <cstring>
#include <openssl/crypto.h>

static_assert(ForwardingSecretLength == SecretFileDigits, "the forwarding key is a secret file");

bool LoadForwardingSecret(WorkingSet* ws) {
    return LoadSecretFile(ws, ForwardingSecretFile, ws->ForwardingSecret,
                          "the server's other processes that hold the old one are refused until they start again.");
}

bool ForwardingSecretMatches(const WorkingSet* ws, const char* text) {
    if (!ws || !text || !ws->ForwardingSecret[0] || std::strlen(text) != ForwardingSecretLength)
        return false;
    return CRYPTO_memcmp(ws->ForwardingSecret, text, ForwardingSecretLength) == 0;
}
