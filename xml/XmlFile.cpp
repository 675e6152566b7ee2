// XML files: one document or several one after another (index files),
// plain or scrambled. A file is replaced whole: the new text goes to a
// temporary file beside it that is renamed over it, so a reader (or a
// writer killed half-way) never leaves or sees half a document.
#include "xml/DescriptorWrite.h"
#include "xml/FileLock.h"
#include "xml/Scramble.h"
#include "xml/XmlObject.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

bool ReplaceWholeFile(const std::string& path, const std::string& text) {
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkstemp(&temporary[0]);
    if (fd < 0)
        return false;
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0)
        ::fchmod(fd, existing.st_mode & 07777);
    lockfile(fd);
    bool ok = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    int cause = errno;
    unlockfile(fd);
    if (::close(fd) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    if (ok)
        cause = errno;
    ::unlink(temporary.c_str());
    errno = cause;
    return false;
}

std::string WriteUnderFreeName(const std::function<std::string(int)>& pathAt, int tries, const std::string& text) {
    errno = EEXIST;
    for (int n = 0; n < tries; ++n) {
        std::string path = pathAt(n);
        std::vector<char> bytes;
        if (ReadWhole(path, bytes) && std::string(bytes.data(), bytes.size() - 1) == text)
            return ReplaceWholeFile(path, text) ? path : std::string();
        int claim = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (claim < 0 && errno == EEXIST)
            continue;
        if (claim < 0)
            return std::string();
        ::close(claim);
        if (ReplaceWholeFile(path, text))
            return path;
        int cause = errno;
        ::unlink(path.c_str());
        errno = cause;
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
