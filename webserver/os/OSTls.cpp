#include "webserver/os/OSTls.h"

#include "webserver/os/OSDebugOutput.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

struct TlsLocks {
    std::mutex guard;  // guards creating and freeing the array
    pthread_mutex_t* mutexes = nullptr;
    int count = 0;
};

TlsLocks& TheTlsLocks() {
    static TlsLocks locks;
    return locks;
}

// The server's threads are detached and may still be inside the TLS library
// while the process exits. The library's own clean-up at exit would free what
// they use and forget their per-thread state, so it is not registered: the
// end of the process frees it all. Only the first call into the library in a
// process can say so, hence a load-time initialiser.
const bool tlsStateKeptToTheEnd = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace

void OSCreateSSLCryptoLocks(const char* tag, int line) {
    TlsLocks& locks = TheTlsLocks();
    std::lock_guard<std::mutex> hold(locks.guard);
    if (locks.mutexes)
        return;
    int count = CRYPTO_num_locks();
    pthread_mutex_t* mutexes = new (std::nothrow) pthread_mutex_t[count > 0 ? count : 1];
    if (!mutexes)
        return;
    for (int n = 0; n < count; ++n)
        if (int error = pthread_mutex_init(&mutexes[n], nullptr))
            OSDebugPrintNoLock("OSCreateSSLCryptoLocks %d %s#%d errno %d\n", n, tag, line, error);
    locks.mutexes = mutexes;
    locks.count = count;
    CRYPTO_set_locking_callback(OSSSLLockingCallback);
}

void OSFreeSSLCryptoLocks() {
    TlsLocks& locks = TheTlsLocks();
    std::lock_guard<std::mutex> hold(locks.guard);
    if (!locks.mutexes)
        return;
    CRYPTO_set_locking_callback(nullptr);
    for (int n = 0; n < locks.count; ++n)
        pthread_mutex_destroy(&locks.mutexes[n]);
    delete[] locks.mutexes;
    locks.mutexes = nullptr;
    locks.count = 0;
}

int OSSSLLockCount() {
    TlsLocks& locks = TheTlsLocks();
    std::lock_guard<std::mutex> hold(locks.guard);
    return locks.count;
}

void OSSSLLockingCallback(int mode, int number, const char* /*file*/, int /*line*/) {
    TlsLocks& locks = TheTlsLocks();
    if (!locks.mutexes || number < 0 || number >= locks.count)
        return;
    if (mode & CRYPTO_LOCK)
        pthread_mutex_lock(&locks.mutexes[number]);
    else
        pthread_mutex_unlock(&locks.mutexes[number]);
}

// The calling thread's error queue is emptied. Its other per-thread state
// (the random generators above all) stays for the next connection that the
// thread serves, since threads wait for more work once their entry returns
// (OSThreads.cpp); the TLS library frees it when the thread ends.
void OS_ERR_remove_state() {
    // Clearing walks the whole queue: only a queue that holds an error is.
    if (ERR_peek_error() != 0)
        ERR_clear_error();
    if (OSDebugEnabled(OSDebugThreads))
        OSDebugPrint("OS_ERR_remove_state() releasing error state for thread '%d'\n", static_cast<int>(getpid()));
}

long OSSeedRandom(const char* text) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm local;
    localtime_r(&now.tv_sec, &local);

    // Seconds, milliseconds, minutes west of UTC and the daylight flag.
    unsigned char record[12] = {};
    uint32_t seconds = static_cast<uint32_t>(now.tv_sec);
    uint16_t milliseconds = static_cast<uint16_t>(now.tv_usec / 1000);
    int16_t minutesWest = static_cast<int16_t>(-local.tm_gmtoff / 60);
    int16_t daylight = static_cast<int16_t>(local.tm_isdst > 0);
    std::memcpy(record, &seconds, 4);
    std::memcpy(record + 4, &milliseconds, 2);
    std::memcpy(record + 6, &minutesWest, 2);
    std::memcpy(record + 8, &daylight, 2);
    // Rotated left by (milliseconds mod 12) bytes.
    unsigned char seed[128];
    size_t shift = milliseconds % sizeof record;
    for (size_t i = 0; i < sizeof record; ++i)
        seed[i] = record[(i + shift) % sizeof record];
    size_t length = sizeof record;
    if (text) {
        size_t extra = std::min(std::strlen(text), sizeof seed - length);
        std::memcpy(seed + length, text, extra);
        length += extra;
    }
    RAND_seed(seed, static_cast<int>(length));
    return static_cast<long>(now.tv_sec);
}
