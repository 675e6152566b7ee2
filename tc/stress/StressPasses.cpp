// One pass of each timed stress test: the Mesi pattern pass over two small
// buffers, the database file pass and the memory fill-and-compare pass, and
// the memory test's size probe. Every fault is a JvrError with its caption;
// the buffers and the file are given back first.
#include "tc/stress/StressSeams.h"
#include "tc/stress/StressTests.h"

#include "platform/jvrcommon/base/JvrError.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <climits>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

StressSeams::Clock StressSeams::clock = [] { return std::time(nullptr); };
StressSeams::Allocate StressSeams::allocate = std::malloc;
StressSeams::Release StressSeams::release = std::free;
StressSeams::Read StressSeams::read = ::pread;
StressSeams::BeforeCompare StressSeams::beforeCompare = nullptr;
StressSeams::ByteSource StressSeams::recordBytes = nullptr;

const char* const databaseFileName = "database.bin";

namespace {

const char* const cacheInvalid = "Cache object is invalid.  Insufficient and/or corrupt memory.";
const char* const constructFailed = "Memory object construct failed.  Insufficient memory.";
const char* const creationFailed = "Database file creation failed.  Possible disk failure.";
const char* const writeFailed = "Write to database failed.  Possible disk failure.";
const char* const readFailed = "Read file failed.  Possible disk failure.";
const char* const validationFailed = "File validation failed.  Possible disk failure.";
const char* const compareFailed = "Memory did not compare correctly.  Memory corrupt.";

[[noreturn]] void Raise(const char* caption) { throw JvrError(caption, ""); }

// Lets a test look at (and spoil) a buffer just before it is compared.
void BeforeCompare(unsigned char* buffer, std::size_t size) {
    if (StressSeams::beforeCompare)
        StressSeams::beforeCompare(buffer, size);
}

// Writes the pattern into every byte, in ascending order.
void Fill(unsigned char* buffer, std::size_t size, unsigned char pattern) { std::memset(buffer, pattern, size); }

// Whether every byte holds the pattern. The buffer is read from memory (the
// barrier keeps the compiler from taking the fill's values for granted), 64
// bytes a step, then byte by byte from the step that differs.
bool Holds(unsigned char* buffer, std::size_t size, unsigned char pattern) {
    BeforeCompare(buffer, size);
    asm volatile("" : : "r"(buffer) : "memory");
    const std::uint64_t word = 0x0101010101010101ull * pattern;
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        std::uint64_t difference = 0;
        for (std::size_t k = 0; k < 64; k += 8) {
            std::uint64_t value;
            std::memcpy(&value, buffer + i + k, sizeof value);
            difference |= value ^ word;
        }
        if (difference)
            break;
    }
    for (; i < size; ++i)
        if (buffer[i] != pattern)
            return false;
    return true;
}

// The database file, closed on every way out.
class ScratchFile {
public:
    ScratchFile() : fd(::open(databaseFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {}
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile() {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

// One draw of the process's rand(), scaled and truncated as the pass uses it.
unsigned long Draw(double scale) { return static_cast<unsigned long>(std::rand() * scale / 2147483647.0); }

// Writes all `length` bytes at the offset in one call.
bool WriteAt(int fd, const unsigned char* data, std::size_t length, off_t offset) {
    ssize_t written = ::pwrite(fd, data, length, offset);
    return written > 0 && static_cast<std::size_t>(written) == length;
}

// Writes `length` zero bytes from the start of the file in one call. A
// buffer zeroed for the purpose would be written to clear it and read back
// by the kernel, page by page, on every pass; the zeros come from one
// block that stays mapped, repeated, where that fits in one call. `buffer`
// (at least `length` bytes) is cleared and written otherwise.
bool WriteZeros(int fd, unsigned char* buffer, std::size_t length) {
    static unsigned char zeros[1 << 20];
    const std::size_t pieces = (length + sizeof zeros - 1) / sizeof zeros;
    if (pieces == 0 || pieces > IOV_MAX) {
        std::memset(buffer, 0, length);
        return WriteAt(fd, buffer, length, 0);
    }
    std::vector<iovec> vector(pieces, iovec{zeros, sizeof zeros});
    vector.back().iov_len = length - (pieces - 1) * sizeof zeros;
    ssize_t written = ::pwritev(fd, vector.data(), static_cast<int>(pieces), 0);
    return written > 0 && static_cast<std::size_t>(written) == length;
}

}  // namespace

namespace {

// The two buffers of one Mesi phase, A allocated before B; a buffer that
// cannot be allocated is a fault (what is held is given back first).
struct MesiBuffers {
    static const std::size_t size = 4096;
    static bool Held(const StressBuffer& buffer) {
        if (!buffer)
            Raise(cacheInvalid);
        return true;
    }
    StressBuffer a{size};
    bool aHeld = Held(a);
    StressBuffer b{size};
    bool bHeld = Held(b);
};

void Check(const StressBuffer& buffer, unsigned char pattern) {
    if (!Holds(buffer.get(), MesiBuffers::size, pattern))
        Raise(cacheInvalid);
}

void FillAndCheck(const StressBuffer& buffer, unsigned char pattern) {
    Fill(buffer.get(), MesiBuffers::size, pattern);
    Check(buffer, pattern);
}

}  // namespace

bool MesiTest::DoRunOnePass() {
    {
        MesiBuffers phase;
        FillAndCheck(phase.b, 0xAA);
        FillAndCheck(phase.a, 0x55);
        FillAndCheck(phase.a, 0xDE);
        FillAndCheck(phase.b, 0x67);
        Check(phase.a, 0xDE);
        Check(phase.b, 0x67);
    }
    MesiBuffers phase;
    FillAndCheck(phase.b, 0xAA);
    FillAndCheck(phase.a, 0x55);
    FillAndCheck(phase.a, 0xDE);
    Check(phase.b, 0xAA);
    Check(phase.a, 0xDE);
    return true;
}

bool DatabaseTest::DoRunOnePass(unsigned long size) {
    const unsigned long records = size >> 10;
    StressBuffer w(size);
    if (!w)
        Raise(constructFailed);
    StressBuffer r(size);
    if (!r)
        Raise(constructFailed);
    ScratchFile file;
    if (file.fd < 0)
        Raise(creationFailed);
    // The file is cut to the pass's size rather than emptied on open: its
    // blocks stay allocated from one pass to the next.
    if (::ftruncate(file.fd, static_cast<off_t>(size)) != 0)
        Raise(writeFailed);
    // The whole file zeroed, as from a cleared W; only the first bytes of W
    // are read after this, each record's, right after they are drawn.
    if (!WriteZeros(file.fd, w.get(), size))
        Raise(writeFailed);
    for (unsigned long record = 0; record < records; ++record) {
        const std::size_t length = Draw(1024.0) + 1;
        const off_t offset = static_cast<off_t>(std::rand() * (size - 1024.0) / 2147483647.0);
        if (StressSeams::recordBytes)
            for (std::size_t i = 0; i < length; ++i)
                w.get()[i] = StressSeams::recordBytes();
        else
            for (std::size_t i = 0; i < length; ++i)
                w.get()[i] = static_cast<unsigned char>(Draw(255.0));
        if (!WriteAt(file.fd, w.get(), length, offset))
            Raise(writeFailed);
        ssize_t got = StressSeams::read(file.fd, r.get(), length, offset);
        if (got <= 0 || static_cast<std::size_t>(got) != length)
            Raise(readFailed);
        BeforeCompare(r.get(), length);
        if (std::memcmp(w.get(), r.get(), length) != 0)
            Raise(validationFailed);
    }
    return true;
}

bool MemoryTest::DoRunOnePass(unsigned long size) {
    static const unsigned char patterns[] = {0xAA, 0x55, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xFF, 0x00};
    StressBuffer buffer(size);
    if (!buffer)
        Raise(constructFailed);
    for (unsigned char pattern : patterns) {
        Fill(buffer.get(), size, pattern);
        if (!Holds(buffer.get(), size, pattern))
            Raise(compareFailed);
    }
    return true;
}

unsigned long MemoryPassSize(unsigned long memSize) {
    for (unsigned long size = memSize; size != 0; size /= 2) {
        if (void* probe = StressSeams::allocate(size)) {
            StressSeams::release(probe);
            return size;
        }
    }
    Raise(constructFailed);
}
