/*
 * Loading fills ws->ForwardingSecret, from the key file or from a random key held in memory, and
 * matching compares a given text with that field, so loading has to come first. While the field is
 * empty, no text matches.
 */
#include "webserver/core/ForwardingSecret.h"

#include "webserver/core/SecretFile.h"
#include "webserver/core/WorkingSet.h"

#include <cstdio>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <string>

static_assert(ForwardingSecretLength == SecretFileDigits, "the forwarding key is a secret file");

bool LoadForwardingSecret(WorkingSet* ws) {
    if (LoadSecretFile(ws, ForwardingSecretFile, ws->ForwardingSecret,
                       "the server's other processes that hold the old one are refused until they start again.",
                       "this process keeps a key of its own in memory: the server's other processes do not hold "
                       "it, and are refused as other clients are."))
        return true;
    // Without the file the instances of this process share one key, made
    // once, so that they still take one another's requests.
    static const std::string own = [] {
        unsigned char random[ForwardingSecretLength / 2];
        std::string text;
        // Without random bytes the key stays empty for the life of the process, since the static
        // is initialised only once, and ForwardingSecretMatches then refuses every text.
        if (RAND_bytes(random, sizeof random) != 1)
            return text;
        char digits[3];
        for (unsigned char byte : random) {
            std::snprintf(digits, sizeof digits, "%02x", byte);
            text += digits;
        }
        return text;
    }();
    std::snprintf(ws->ForwardingSecret, sizeof ws->ForwardingSecret, "%s", own.c_str());
    return false;
}

bool ForwardingSecretMatches(const WorkingSet* ws, const char* text) {
    if (!ws || !text || !ws->ForwardingSecret[0] || std::strlen(text) != ForwardingSecretLength)
        return false;
    // The length test above ensures that text has the 64 bytes compared here; the time taken does
    // not tell where the two differ.
    return CRYPTO_memcmp(ws->ForwardingSecret, text, ForwardingSecretLength) == 0;
}
