// XML files: one document or several one after another (index files),
// plain or scrambled. A file is written whole before any name shows it:
// the new text goes to a temporary file beside it, unnamed while it is
// written and synced, which then takes the file's name (renamed over the
// old file, or linked to a name no file holds). A reader never sees half a
// document, and a writer killed half-way leaves neither half a document nor
// an empty one nor its temporary behind.
#include "xml/DescriptorWrite.h"
#include "xml/FileLock.h"
#include "xml/Scramble.h"
#include "xml/XmlObject.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

namespace {

const char indexTag[] = "xmlIndex";

// The file's bytes, or false when it cannot be opened, is empty or begins
// with a zero byte. The buffer is zero-terminated.
bool ReadWhole(const std::string& path, std::vector<char>& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    lockfile(fd);  // has no effect on a read-only descriptor; kept for symmetry with writers
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && info.st_size > 0;
    if (ok) {
        bytes.assign(static_cast<std::size_t>(info.st_size) + 1, '\0');
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(info.st_size)) {
            ssize_t got = ::read(fd, bytes.data() + done, static_cast<std::size_t>(info.st_size) - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done + 1);
        bytes[done] = '\0';
        ok = done > 0;
    }
    unlockfile(fd);
    ::close(fd);
    return ok && bytes[0] != '\0';
}

// The end of the text with trailing white space left out; the first byte
// always stays, so a file of white space alone is reported by the parser.
const char* TrimmedEnd(const char* begin, const char* end) {
    while (end > begin + 1 && IsSpaceCharacter(end[-1]))
        --end;
    return end;
}

}  // namespace

namespace {

// The directory that holds the file at `path`.
std::string DirectoryOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside `path` for a temporary that must show under a name of its
// own: hidden, and never one of the names results are given.
std::string TemporaryName(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return directory + "." + base + ".XXXXXX";
}

// The new text of a file, written and synced under the lock before any
// name shows it. Where the file system has unnamed files (O_TMPFILE) it is
// one until it is given its name; elsewhere it is a hidden file beside the
// path. Whatever did not take the path's name is removed with the object.
class Temporary {
public:
    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (fd >= 0)
            ::close(fd);
        if (!name.empty())
            ::unlink(name.c_str());
    }

    // False, with errno telling why, when the text could not be written
    // whole. `mode`: the file's permissions.
    bool Write(const std::string& path, mode_t mode, const std::string& text) {
        fd = ::open(DirectoryOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
        if (fd < 0) {
            std::string pattern = TemporaryName(path);
            fd = ::mkostemp(&pattern[0], O_CLOEXEC);
            if (fd < 0)
                return false;
            name = pattern;
        }
        lockfile(fd);
        bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
        int cause = errno;
        unlockfile(fd);
        // A named file is closed (and its close checked) before it is
        // linked; an unnamed one stays open, it is linked through its
        // descriptor.
        if (ok && !name.empty()) {
            int closing = fd;
            fd = -1;
            if (::close(closing) != 0) {
                ok = false;
                cause = errno;
            }
        }
        errno = cause;
        return ok;
    }

    // Gives the written file the name `path` where no file holds it: false
    // with EEXIST when one does (nothing is replaced), or with the cause of
    // another failure.
    bool LinkAs(const std::string& path) {
        if (!name.empty())
            return ::link(name.c_str(), path.c_str()) == 0;
        return LinkUnnamed(path);
    }

    // Puts the written file in the place of the one at `path`, or gives it
    // that name where there is none. An unnamed file shows under a hidden
    // name only from its link to the rename.
    bool RenameOver(const std::string& path) {
        if (name.empty()) {
            std::random_device seed;
            std::minstd_rand draw(seed());
            const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
            for (int attempt = 0; name.empty(); ++attempt) {
                std::string candidate = TemporaryName(path);
                for (std::string::size_type at = candidate.size() - 6; at < candidate.size(); ++at)
                    candidate[at] = letters[draw() % (sizeof letters - 1)];
                if (LinkUnnamed(candidate))
                    name = candidate;
                else if (errno != EEXIST || attempt == 100)
                    return false;
            }
        }
        if (::rename(name.c_str(), path.c_str()) != 0)
            return false;
        name.clear();
        return true;
    }

private:
    // Through the descriptor's entry in /proc; without /proc through the
    // descriptor itself, which only a process allowed to search every
    // directory may link.
    bool LinkUnnamed(const std::string& path) const {
        char entry[64];
        std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
        if (::linkat(AT_FDCWD, entry, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != ENOENT)
            return false;
        return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
    }

    int fd = -1;
    std::string name;  // the hidden file's path; empty for an unnamed file
};

}  // namespace

bool ReplaceWholeFile(const std::string& path, const std::string& text) {
    struct stat existing;
    mode_t mode = ::stat(path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0600;
    Temporary temporary;
    return temporary.Write(path, mode, text) && temporary.RenameOver(path);
}

std::string WriteUnderFreeName(const std::function<std::string(int)>& pathAt, int tries, const std::string& text) {
    // The text is written once, then linked to the first free name: a name
    // is taken only by the whole file, and a name another writer took
    // meanwhile is never replaced (the link fails).
    Temporary temporary;
    bool written = false;
    for (int n = 0; n < tries; ++n) {
        std::string path = pathAt(n);
        std::vector<char> bytes;
        if (ReadWhole(path, bytes) && std::string(bytes.data(), bytes.size() - 1) == text)
            return ReplaceWholeFile(path, text) ? path : std::string();
        struct stat held;
        if (::lstat(path.c_str(), &held) == 0)
            continue;
        if (!written && !temporary.Write(path, 0600, text))
            return std::string();
        written = true;
        if (temporary.LinkAs(path))
            return path;
        if (errno != EEXIST)
            return std::string();
    }
    errno = EEXIST;
    return std::string();
}

bool XmlObject::LoadFromFile(const std::string& path, bool scrambled, bool indexFile, int index) {
    std::vector<char> bytes;
    if (!ReadWhole(path, bytes))
        return false;
    Clear();
    parent = nullptr;
    std::size_t length = bytes.size() - 1;
    if (scrambled)
        ScrambleBytes(bytes.data(), length, false);
    // The text ends at its first zero byte, then trailing white space goes.
    const char* begin = bytes.data();
    const char* end = TrimmedEnd(begin, begin + std::strlen(begin));
    std::string text(begin, end);

    if (!indexFile && index < 0)
        return Parse(text.c_str(), nullptr, false, false) != text.c_str();
    if (indexFile)
        SetTag(indexTag);
    const char* at = text.c_str();
    const char* stop = at + text.size();
    for (int n = 0; at < stop; ++n) {
        if (!indexFile && n == index) {
            Parse(at, nullptr, false, false);
            return true;
        }
        XmlObject header;
        at = header.Parse(at, nullptr, false, true);
        if (indexFile && (index < 0 || n == index)) {
            AddObject(header);
            if (n == index)
                return true;
        }
    }
    return indexFile && index < 0 && GetNumberOfObjects() > 0;
}

bool XmlObject::SaveToFile(const std::string& path, bool scrambled) {
    std::string text = GetXmlString();
    if (scrambled && !text.empty())
        ScrambleBytes(&text[0], text.size(), true);
    return ReplaceWholeFile(path, text);
}

bool XmlObject::RemoveFromFile(const std::string& path, int index, bool scrambled) {
    std::vector<char> bytes;
    if (!ReadWhole(path, bytes) || index < 0)
        return false;
    std::size_t length = bytes.size() - 1;
    if (scrambled)
        ScrambleBytes(bytes.data(), length, false);
    std::string text(bytes.data());  // up to the first zero byte

    const char* begin = text.c_str();
    const char* at = begin;
    const char* stop = begin + text.size();
    for (int n = 0; at < stop; ++n) {
        XmlObject header;
        const char* next = header.Parse(at, nullptr, false, true);
        if (n == index) {
            while (next < stop && IsSpaceCharacter(*next))
                ++next;
            std::string rest = text.substr(0, static_cast<std::size_t>(at - begin)) +
                               text.substr(static_cast<std::size_t>(next - begin));
            if (scrambled && !rest.empty())
                ScrambleBytes(&rest[0], rest.size(), true);
            return ReplaceWholeFile(path, rest);
        }
        at = next;
    }
    return false;
}

void XmlObject::encrypt(char* text) { ScrambleBytes(text, std::strlen(text), true); }

void XmlObject::decrypt(char* text) { ScrambleBytes(text, std::strlen(text), false); }
