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

// Why a secret file that is there cannot be used, as an error number.
int UnfitCause(const std::string& path) {
    struct stat information;
    if (lstat(path.c_str(), &information) != 0)
        return errno;
    if (S_ISDIR(information.st_mode))
        return EISDIR;
    if (!S_ISREG(information.st_mode))
        return EINVAL;  // a link or a device
    if (information.st_uid != geteuid() || (information.st_mode & 077) != 0)
        return EPERM;  // another's, or open to others
    return EBADMSG;    // not its 64 digits
}

}  // namespace

bool LoadSecretFile(const WorkingSet* ws, const char* fileName, char* out, const char* lost, const char* instead) {
    out[0] = '\0';
    const char* base = ws->StartupInfo && ws->StartupInfo->WBEMDirectory[0] ? ws->StartupInfo->WBEMDirectory : nullptr;
    char buffer[260];
    std::string path = std::string(base ? base : OSGetBaseDirectory(buffer, sizeof buffer)) + "/" + fileName;
    // Why the file found there cannot be used, once one was found (0: none
    // was there), and why no new one could be made.
    int unusable = 0;
    int unmade = 0;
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
            unusable = UnfitCause(path);
            // Only a file goes: a directory in its place stays, and is told.
            if (unlink(path.c_str()) != 0 && errno != ENOENT) {
                unmade = errno;
                break;
            }
            fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
        if (fd < 0) {
            unmade = errno;
            continue;
        }
        bool written = write(fd, text, SecretFileDigits) == SecretFileDigits;
        unmade = written ? 0 : (errno ? errno : ENOSPC);
        close(fd);
        ServerSecretsWritten();
        if (written) {
            if (unusable)
                TellStartProblem("The secret file %s cannot be used (%s) and is replaced by a new one: %s",
                                 path.c_str(), std::strerror(unusable), lost);
            std::memcpy(out, text, sizeof text);
            return true;
        }
    }
    if (unusable)
        TellStartProblem("The secret file %s cannot be used (%s) and no new one can be made (%s): %s", path.c_str(),
                         std::strerror(unusable), std::strerror(unmade ? unmade : EIO), instead);
    else
        TellStartProblem("The secret file %s cannot be made (%s): %s", path.c_str(),
                         std::strerror(unmade ? unmade : EIO), instead);
    TzkWexoDebugPrint("%s: no secret in %s\n", ws->Name, path.c_str());
    return false;
}
