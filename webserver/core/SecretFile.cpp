// Reading and making the installation's secret files.
#include "webserver/core/SecretFile.h"

#include "webserver/core/DebugLog.h"
#include "webserver/core/ServerSecrets.h"
#include "webserver/os/OSFiles.h"
#include "webserver/core/StartProblems.h"
#include "webserver/core/WorkingSet.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/rand.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Valid(const char* text) {
    if (std::strlen(text) != SecretFileDigits)
        return false;
    for (const char* p = text; *p; ++p)
        if (!std::isxdigit(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

// A regular file of this user that nobody else may read, holding the digits.
bool ReadSecret(const std::string& path, char* out) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat information;
    char text[SecretFileDigits + 2] = {};
    bool ok = fstat(fd, &information) == 0 && S_ISREG(information.st_mode) && (information.st_mode & 077) == 0 &&
              information.st_uid == geteuid() && read(fd, text, SecretFileDigits) == SecretFileDigits;
    close(fd);
    text[SecretFileDigits] = '\0';
    if (!ok || !Valid(text))
        return false;
    std::memcpy(out, text, SecretFileDigits + 1);
    return true;
}

}  // namespace

bool LoadSecretFile(const WorkingSet* ws, const char* fileName, char* out, const char* lost) {
    out[0] = '\0';
    const char* base = ws->StartupInfo && ws->StartupInfo->WBEMDirectory[0] ? ws->StartupInfo->WBEMDirectory : nullptr;
    char buffer[260];
    std::string path = std::string(base ? base : OSGetBaseDirectory(buffer, sizeof buffer)) + "/" + fileName;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (ReadSecret(path, out))
            return true;
        unsigned char random[SecretFileDigits / 2];
        if (RAND_bytes(random, sizeof random) != 1)
            return false;
        char text[SecretFileDigits + 1];
        for (size_t n = 0; n < sizeof random; ++n)
            std::snprintf(text + 2 * n, 3, "%02x", random[n]);
        // A file another process is writing is read again on the next pass;
        // an unfit one is replaced.
        int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            usleep(100000);
            if (ReadSecret(path, out))
                return true;
            TellStartProblem("The secret file %s cannot be used and is replaced by a new one: %s", path.c_str(), lost);
            unlink(path.c_str());
            fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
        if (fd < 0)
            continue;
        bool written = write(fd, text, SecretFileDigits) == SecretFileDigits;
        close(fd);
        ServerSecretsWritten();
        if (written) {
            std::memcpy(out, text, sizeof text);
            return true;
        }
    }
    TzkWexoDebugPrint("%s: no secret in %s\n", ws->Name, path.c_str());
    return false;
}
