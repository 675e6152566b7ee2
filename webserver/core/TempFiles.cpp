/*
 * Creates files under fresh names and replaces files through a temporary copy beside them. One
 * creation loop draws names from the function it is given until one is free; owned names begin
 * with the process id, which later tells whether their maker still runs. ReplaceFileContents fills
 * such a copy and renames it over the target, and RemoveStaleReplacements clears the copies that
 * ended processes left.
 */
#include "webserver/core/TempFiles.h"
#include "webserver/core/ServerSecrets.h"

#include "webserver/os/OSFiles.h"
#include "webserver/core/UniqueNames.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int Tries = 100;
// O_EXCL makes the open fail when the name is taken, even by a link that leads nowhere. O_CLOEXEC
// closes the descriptor when the process runs another program.
constexpr int Flags = O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC;

// Creates "<directory>/<name><suffix>" with a new name from the function
// until one is free.
int CreateNamedFile(const char* directory, const char* suffix, std::string (*newName)(), std::string* path) {
    for (int n = 0; n < Tries; ++n) {
        std::string candidate = std::string(directory ? directory : ".") + "/" + newName() + (suffix ? suffix : "");
        int fd = open(candidate.c_str(), Flags, 0600);
        if (fd >= 0) {
            if (path)
                *path = candidate;
            return fd;
        }
        // Only a name clash is mended by a new name; a missing directory, for example, would fail
        // the same way again.
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// A name that UniqueName makes: its 8 base-32 digits.
bool IsUniqueName(const std::string& name) {
    // Must stay the same digits as EncodeBase32 writes (no I, O, U or Z), or the plain unique
    // names are no longer recognized.
    static const char digits[] = "0123456789ABCDEFGHJKLMNPQRSTVWXY";
    return name.size() == 8 && name.find_first_not_of(digits) == std::string::npos;
}

bool EndsWith(const std::string& text, const char* end) {
    size_t length = std::strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

bool BeginsWithBytes(const std::string& path, const void* signature, size_t size) {
    if (!signature || size == 0)
        return false;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string start(size, '\0');
    ssize_t got = read(fd, &start[0], size);
    close(fd);
    // A file shorter than the signature gives a short read and does not match.
    return got == static_cast<ssize_t>(size) && std::memcmp(start.data(), signature, size) == 0;
}

std::string Unique() {
    char name[16];
    return UniqueName(name);
}

}  // namespace

int CreateUniqueFile(const char* directory, const char* suffix, std::string* path) {
    return CreateNamedFile(directory, suffix, Unique, path);
}

std::string OwnedFileName() { return std::to_string(getpid()) + "-" + Unique(); }

int CreateOwnedFile(const char* directory, const char* suffix, std::string* path) {
    return CreateNamedFile(directory, suffix, OwnedFileName, path);
}

long OwnerOfFileName(const char* name) {
    if (!name)
        return 0;
    size_t digits = std::strspn(name, "0123456789");
    // Nine digits at most keep the number in range, and a leading zero is refused because
    // std::to_string writes none: "1234-" and a name gives 1234, "0123-" gives 0.
    if (digits == 0 || digits > 9 || name[digits] != '-' || name[0] == '0')
        return 0;
    return std::atol(name);
}

int CreateExclusiveFile(const char* path) {
    for (int n = 0; n < Tries; ++n) {
        int fd = open(path, Flags, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        // A file that someone else removed first is no failure. If another process makes it again
        // before the next open, the loop removes it once more.
        if (unlink(path) != 0 && errno != ENOENT)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

bool ReplaceFileContents(const char* path, const void* data, size_t length, unsigned mode) {
    if (!path || !*path)
        return false;
    std::string target = path;
    size_t slash = target.find_last_of('/');
    // "a.ini" gives ".", "/a.ini" gives "/" and "/x/a.ini" gives "/x". The copy must lie in the
    // target's own directory, because rename does not cross file systems.
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    // Named for this process, so that a copy left by a process that ended
    // in the middle of the write is known as such (RemoveStaleReplacements).
    std::string temporary;
    int fd = CreateOwnedFile(directory.c_str(), ".tmp", &temporary);
    if (fd < 0)
        return false;
    // The bytes reach the disk before the rename, so that a crash does not leave the target's name
    // on half-written contents.
    bool written = WriteAll(fd, data, length) && fchmod(fd, static_cast<mode_t>(mode)) == 0 && fsync(fd) == 0;
    int cause = errno;
    // A failed close can be the first news of a lost write, so it stops the rename; an earlier
    // cause is kept.
    if (close(fd) != 0 && written) {
        written = false;
        cause = errno;
    }
    if (written && rename(temporary.c_str(), path) != 0) {
        written = false;
        cause = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        errno = cause;
    }
    // A secret or ini file under a new inode: its identity is taken again.
    if (written && IsServerSecretName(path))
        ServerSecretsWritten();
    return written;
}

int RemoveStaleReplacements(const char* path, const void* signature, size_t signatureSize) {
    if (!path || !*path)
        return 0;
    std::string target = path;
    size_t slash = target.find_last_of('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    DIR* listing = opendir(directory.c_str());
    if (!listing)
        return 0;
    int removed = 0;
    while (const dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (!EndsWith(name, ".tmp"))
            continue;
        std::string file = directory + "/" + name;
        struct stat information;
        // lstat looks at the entry itself, so a link is passed over and not followed.
        if (lstat(file.c_str(), &information) != 0 || !S_ISREG(information.st_mode))
            continue;
        long owner = OwnerOfFileName(name.c_str());
        // Signal 0 sends nothing and only asks for the process. ESRCH means that it has ended; a
        // refusal (EPERM) means that it runs under another user, and its copy stays. The 4 cuts
        // off ".tmp".
        bool stale = owner ? kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH
                           : IsUniqueName(name.substr(0, name.size() - 4)) &&
                                 BeginsWithBytes(file, signature, signatureSize);
        if (stale && unlink(file.c_str()) == 0)
            ++removed;
    }
    closedir(listing);
    return removed;
}
