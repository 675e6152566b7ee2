// Reading and writing XML files, and the scrambling of their bytes with the
// program's fixed key.
#include "Utils/plancast/lib/XmlFiles.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace xml {

namespace {

const char scrambleKey[] = "q7Vm#2LpX!r9Kd$4Wt8%Hn1^Bz6&Fj3*Gs5(Yc0)Ue-Ma_Ri+Vo=Nl;Pk:Tb,Ew.Sy?";
const std::size_t keyLength = sizeof scrambleKey - 1;
static_assert(sizeof scrambleKey - 1 == 67, "the scrambling key has 67 characters");

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }
    int Get() const { return fd; }
    bool Close() {
        int closing = fd;
        fd = -1;
        return closing < 0 || close(closing) == 0;
    }

private:
    int fd;
};

// Reads up to size bytes, going on after short reads until the end of the
// file; false on a read error.
bool ReadAll(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

XmlDocument* ReadXmlFile(const std::string& path, bool scrambled) {
    Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info;
    // Only a regular file has a size to read (a directory opens too).
    if (file.Get() < 0 || fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    off_t size = lseek(file.Get(), 0, SEEK_END);
    if (size <= 0 || lseek(file.Get(), 0, SEEK_SET) != 0)
        return nullptr;
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!ReadAll(file.Get(), &text[0], text.size()))
        return nullptr;
    file.Close();
    if (scrambled)
        decrypt(&text[0]);
    // The string form parses a copy of its own and leaves the document no
    // pointer into it.
    std::unique_ptr<XmlDocument> document(new XmlDocument(path));
    document->Parse(text, true);
    return document.release();
}

bool WriteXmlFile(const XmlBase* object, const std::string& path, bool scrambled) {
    const auto* document = dynamic_cast<const XmlDocument*>(object);
    if (!document) {
        errno = EINVAL;
        return false;
    }
    std::ostringstream out;
    document->OutputStream(out);
    std::string text = out.str();
    if (scrambled)
        encrypt(text);

    // A new file is 0600; a file that is replaced keeps its mode.
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 07777;
    std::string temporary = path + ".XXXXXX";
    Descriptor file(mkostemp(&temporary[0], O_CLOEXEC));
    if (file.Get() < 0)
        return false;
    bool written = fchmod(file.Get(), mode) == 0 && WriteAll(file.Get(), text.data(), text.size()) &&
                   fsync(file.Get()) == 0;
    int reason = errno;
    if (!file.Close() && written) {
        written = false;
        reason = errno;
    }
    if (written && rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        reason = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        errno = reason;
    }
    return written;
}

// Adds (or takes away) the key bytes in turn, from the key's first byte.
template <typename Char>
void ApplyKey(Char* text, std::size_t length, bool add) {
    using Unsigned = std::conditional_t<sizeof(Char) == 1, unsigned char, std::uint32_t>;
    std::size_t k = 0;
    for (std::size_t i = 0; i < length; ++i) {
        Unsigned key = static_cast<unsigned char>(scrambleKey[k]);
        Unsigned value = static_cast<Unsigned>(text[i]);
        text[i] = static_cast<Char>(add ? value + key : value - key);
        if (++k == keyLength)
            k = 0;
    }
}

void encrypt(std::string& text) { ApplyKey(&text[0], text.size(), true); }

void encrypt(std::wstring& text) { ApplyKey(&text[0], text.size(), true); }

void decrypt(char* text) { ApplyKey(text, std::strlen(text), false); }

void decrypt(wchar_t* text) { ApplyKey(text, std::wcslen(text), false); }

bool FileIsUnicode(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return false;
    unsigned char bytes[2];
    return std::fread(bytes, 1, 2, file.get()) == 2 && (bytes[0] | bytes[1] << 8) == 0xFEFF;
}

}  // namespace xml
