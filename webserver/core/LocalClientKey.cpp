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

// Guards processKey, which is empty while this process accepts no key. The console flag is atomic
// and is used without this lock.
std::mutex keyLock;
std::string processKey;
std::atomic<bool> consoleLocalAccess{false};

bool IsKey(const std::string& text) {
    if (text.size() != LocalClientKeyLength)
        return false;
    // Digits of either case pass. The cast matters because isxdigit is undefined for negative char
    // values.
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string KeyPath(const std::string& baseDirectory) { return baseDirectory + "/" + LocalClientKeyFile; }

}  // namespace

bool CreateLocalClientKey(const std::string& baseDirectory) {
    {
        // The old key is wiped and dropped before anything can fail, so each failure below leaves
        // the process without a key. The wipe comes before clear(), which need not erase the
        // characters.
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
    // The key is accepted only once the file holds it, so a failed write cannot leave the process
    // with a key that no client could read. The lock is not held during the file write.
    std::lock_guard<std::mutex> hold(keyLock);
    processKey = key;
    return true;
}

std::string ReadLocalClientKey(const std::string& baseDirectory) {
    // O_NOFOLLOW makes the open fail when the key file's own name is a symbolic link.
    int fd = open(KeyPath(baseDirectory).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return "";
    struct stat information;
    char text[LocalClientKeyLength + 1] = {};
    // The checks use the open descriptor, so they concern the same file that is read, even if the
    // path is replaced meanwhile. Any permission bit for group or others refuses the file: 0640 &
    // 077 is 040, while 0600 and 0400 give 0. The size has to be exactly 64, so a trailing newline
    // is refused too.
    bool fit = fstat(fd, &information) == 0 && S_ISREG(information.st_mode) && (information.st_mode & 077) == 0 &&
               information.st_uid == geteuid() && information.st_size == static_cast<off_t>(LocalClientKeyLength) &&
               read(fd, text, LocalClientKeyLength) == static_cast<ssize_t>(LocalClientKeyLength);
    close(fd);
    std::string key(text, fit ? LocalClientKeyLength : 0);
    OPENSSL_cleanse(text, sizeof text);
    return IsKey(key) ? key : "";
}

std::string UnwritableKeyFileText(const std::string& baseDirectory, int error) {
    // An error of 0 would read as success in the message, so EIO stands in for it.
    return "The key file " + KeyPath(baseDirectory) + " cannot be written (" + std::strerror(error ? error : EIO) + ")";
}

// Goes from the outermost cause to the innermost: no file, a directory in its place, another kind
// of file, a foreign owner, an open mode, and last the content. Each test relies on the earlier
// ones having passed, so the first fault found is the one told.
KeyFileFault LocalClientKeyFault(const std::string& baseDirectory) {
    const std::string path = KeyPath(baseDirectory);
    const std::string unwritten =
        ": the daemon could not write it at its start either, and refuses the command "
        "line's requests. Let the daemon's user write " +
        path + " (a plain file in a writable directory), then restart the daemon.";
    struct stat file;
    if (lstat(path.c_str(), &file) != 0) {
        // Saved at once, because the calls below may overwrite errno.
        int missing = errno;
        struct stat directory;
        // What the daemon's write (a new file in the directory, renamed
        // over the key file) would meet.
        int cause = stat(baseDirectory.c_str(), &directory) != 0      ? errno
                    : !S_ISDIR(directory.st_mode)                     ? ENOTDIR
                    : access(baseDirectory.c_str(), W_OK | X_OK) != 0 ? errno
                    : missing == ENOENT                               ? 0
                                                                      : missing;
        // A cause of 0 means that the directory exists and can be written and searched, and that
        // lstat failed with ENOENT: the file is simply not there. Only that case sets missing.
        if (cause)
            return {UnwritableKeyFileText(baseDirectory, cause) + unwritten, false};
        return {"No key file at " + path + ": the daemon writes it at its start.", true};
    }
    // A file cannot be renamed over a directory, so this is told as a failed write, with EISDIR.
    if (S_ISDIR(file.st_mode))
        return {UnwritableKeyFileText(baseDirectory, EISDIR) + unwritten, false};
    if (!S_ISREG(file.st_mode))
        return {"The key file " + path + " is not a plain file: the daemon writes a plain file there at its start.",
                false};
    if (file.st_uid != geteuid())
        return {"The key file " + path + " belongs to user " + std::to_string(file.st_uid) + ", not to this user (" +
                    std::to_string(geteuid()) + "): run this program as the daemon's user.",
                false};
    if (file.st_mode & 077) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.st_mode & 07777));
        return {"The key file " + path + " has mode " + mode +
                    ", not 0600: the daemon writes it with 0600 at its start.",
                false};
    }
    // Owner, type and mode have passed by now, so what usually remains is a wrong length or a
    // character that is not a hexadecimal digit.
    if (ReadLocalClientKey(baseDirectory).empty())
        return {"The key file " + path + " holds no key: the daemon writes a new one at its start.", false};
    return {};
}

void RemoveLocalClientKey(const std::string& baseDirectory) {
    std::lock_guard<std::mutex> hold(keyLock);
    // The file is compared first because another process may have written its own key there since;
    // that file is left alone. ReadLocalClientKey does not take keyLock, so calling it with the
    // lock held cannot deadlock.
    if (!processKey.empty() && ReadLocalClientKey(baseDirectory) == processKey)
        unlink(KeyPath(baseDirectory).c_str());
    OPENSSL_cleanse(&processKey[0], processKey.size());
    processKey.clear();
}

bool LocalClientKeyMatches(const char* text) {
    if (!text || std::strlen(text) != LocalClientKeyLength)
        return false;
    std::lock_guard<std::mutex> hold(keyLock);
    // The size test covers the time without a key, when processKey has no 64 bytes to compare.
    return processKey.size() == LocalClientKeyLength &&
           CRYPTO_memcmp(processKey.data(), text, LocalClientKeyLength) == 0;
}

void SetConsoleLocalAccess(bool on) { consoleLocalAccess = on; }

bool ConsoleLocalAccess() { return consoleLocalAccess; }
