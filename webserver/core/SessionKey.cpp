// Loading the session-token key of the installation.
#include "webserver/core/SessionKey.h"

#include "webserver/core/DebugLog.h"
#include "webserver/core/SecretFile.h"
#include "webserver/core/WorkingSet.h"

#include <cstdio>
#include <openssl/rand.h>

// Two hex digits make one byte, so 32 key bytes need 64 digits of text.
static_assert(SessionKeyBytes * 2 == SecretFileDigits, "the session key is a secret file");

bool LoadSessionKey(WorkingSet* ws) {
    char text[SecretFileDigits + 1];
    bool loaded = LoadSecretFile(ws, SessionKeyFile, text, "every session ends and its user logs in again.",
                                 "this process keeps a key of its own in memory: its sessions end when it stops, "
                                 "and the server's other processes do not take them.");
    if (loaded) {
        for (int n = 0; n < SessionKeyBytes; ++n) {
            // Stays 0 when a pair is not hex. `%2x` takes at most two characters, high digit
            // first: "a3" gives 0xA3, which is 163.
            unsigned value = 0;
            std::sscanf(text + 2 * n, "%2x", &value);
            ws->SessionKey[n] = static_cast<unsigned char>(value);
        }
    } else if (RAND_bytes(ws->SessionKey, SessionKeyBytes) != 1) {
        TzkWexoDebugPrint("%s: no session key\n", ws->Name);
        return false;
    }
    // Set for the random key too; only the return value tells the caller that the key is not the
    // installation's.
    ws->SessionKeyLoaded = 1;
    return loaded;
}
