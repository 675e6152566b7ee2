// The local client key: made, written, read and compared.
#include "webserver/core/LocalClientKey.h"

#include "webserver/core/TempFiles.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex keyLock;
std::string processKey;
std::atomic<bool> consoleLocalAccess{false};

bool IsKey(const std::string& text) {
    if (text.size() != LocalClientKeyLength)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string KeyPath(const std::string& baseDirectory) { return baseDirectory + "/" + LocalClientKeyFile; }

}  // namespace

bool CreateLocalClientKey(const std::string& baseDirectory) {
    {
        std::lock_guard<std::mutex> hold(keyLock);
        OPENSSL_cleanse(&processKey[0], processKey.size());
        processKey.clear();
    }
    unsigned char random[LocalClientKeyLength / 2];
    if (RAND_bytes(random, sizeof random) != 1)
        return false;
    std::string key;
    for (unsigned char byte : random) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        key += digits;
    }
    OPENSSL_cleanse(random, sizeof random);
    if (!ReplaceFileContents(KeyPath(baseDirectory).c_str(), key.data(), key.size(), 0600))
        return false;
    std::lock_guard<std::mutex> hold(keyLock);
    processKey = key;
    return true;
}

std::string ReadLocalClientKey(const std::string& baseDirectory) {
    int fd = open(KeyPath(baseDirectory).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return "";
    struct stat information;
    char text[LocalClientKeyLength + 1] = {};
    bool fit = fstat(fd, &information) == 0 && S_ISREG(information.st_mode) && (information.st_mode & 077) == 0 &&
               information.st_uid == geteuid() && information.st_size == static_cast<off_t>(LocalClientKeyLength) &&
               read(fd, text, LocalClientKeyLength) == static_cast<ssize_t>(LocalClientKeyLength);
    close(fd);
    std::string key(text, fit ? LocalClientKeyLength : 0);
    OPENSSL_cleanse(text, sizeof text);
    return IsKey(key) ? key : "";
}

void RemoveLocalClientKey(const std::string& baseDirectory) {
    std::lock_guard<std::mutex> hold(keyLock);
    if (!processKey.empty() && ReadLocalClientKey(baseDirectory) == processKey)
        unlink(KeyPath(baseDirectory).c_str());
    OPENSSL_cleanse(&processKey[0], processKey.size());
    processKey.clear();
}

bool LocalClientKeyMatches(const char* text) {
    if (!text || std::strlen(text) != LocalClientKeyLength)
        return false;
    std::lock_guard<std::mutex> hold(keyLock);
    return processKey.size() == LocalClientKeyLength &&
           CRYPTO_memcmp(processKey.data(), text, LocalClientKeyLength) == 0;
}

void SetConsoleLocalAccess(bool on) { consoleLocalAccess = on; }

bool ConsoleLocalAccess() { return consoleLocalAccess; }
