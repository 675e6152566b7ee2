// Whole reads of the services' record files, and the writes of records and
// strings to them.
#include "webserver/services/registry/RecordFileIO.h"

#include "webserver/core/ConfigurationFile.h"
#include "webserver/core/DebugLog.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSFiles.h"
#include "webserver/core/TempFiles.h"
#include "webserver/core/WorkingSet.h"

#include <cstring>
#include <unistd.h>

namespace {

// Moves whole records between memory and a file descriptor. The read loops go on until the full
// size has arrived, because one read may deliver less, and ReadFileIntoPool uses the positioned
// one to load a file into a pool block. Writes take one of two ways: at the current file position
// through TzkWexoWriteStructure and WriteString, or gathered in a RecordImage and put down from
// offset 0. Both ways trace label, offset and size while the configuration debug category is on.
const char* const tag = "recordio";
constexpr size_t LargeStructure = 5000;

// Tests the category itself because RecordImage::Add calls it directly. A record of 5000 bytes is
// not marked large, one of 5001 is.
void TraceWriteAt(const char* label, long offset, size_t size) {
    if (!DebugCategoryEnabled(DebugConfiguration))
        return;
    TzkWexoDebugPrint("%s: %ld %lu%s\n", label ? label : "", offset, static_cast<unsigned long>(size),
                      size > LargeStructure ? " (large)" : "");
}

// Tests the category before OSTell, so that an untraced write does not ask for the file position.
void TraceWrite(const char* label, int descriptor, size_t size) {
    if (DebugCategoryEnabled(DebugConfiguration))
        TraceWriteAt(label, OSTell(descriptor), size);
}

}  // namespace

bool ReadExactly(int descriptor, void* data, size_t size) {
    uint8_t* at = static_cast<uint8_t*>(data);
    while (size > 0) {
        ssize_t n = read(descriptor, at, size);
        // Zero is the end of the file; without this exit a file shorter than size would loop
        // forever. Bytes read so far stay in data.
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadExactlyFromStart(int descriptor, void* data, size_t size) {
    uint8_t* at = static_cast<uint8_t*>(data);
    off_t offset = 0;
    while (size > 0) {
        ssize_t n = pread(descriptor, at, size, offset);
        if (n <= 0)
            return false;
        at += n;
        offset += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void RecordImage::Add(const void* data, size_t size, const char* label) {
    // The traced offset is the record's later place in the file: after records of 16 and 100 bytes
    // the third shows 116.
    TraceWriteAt(label, static_cast<long>(bytes_.size()), size);
    bytes_.append(static_cast<const char*>(data), size);
}

// Does not shorten the file: bytes beyond Size() keep their old contents. An empty image returns
// true without a write.
bool RecordImage::WriteAtStart(int descriptor) const {
    const char* at = bytes_.data();
    size_t left = bytes_.size();
    off_t offset = 0;
    while (left > 0) {
        ssize_t n = pwrite(descriptor, at, left, offset);
        if (n <= 0)
            return false;
        at += n;
        offset += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

uint8_t* ReadFileIntoPool(WorkingSet* ws, int descriptor, uint32_t* length, int* group) {
    *length = 0;
    long size = OSFileLength(descriptor);
    // With UINT32_MAX itself refused, the length and the extra byte together still fit 32 bits.
    if (size <= 0 || static_cast<unsigned long>(size) >= UINT32_MAX)
        return nullptr;
    uint8_t* block = static_cast<uint8_t*>(
        TzkWexoCallocMemory(&ws->MemoryRoot, group, static_cast<size_t>(size) + 1, 1, tag, __LINE__));
    if (!block)
        return nullptr;
    if (!ReadExactlyFromStart(descriptor, block, static_cast<size_t>(size))) {
        // *length is still 0 here, so a null result goes with a zero length. On success the block
        // passes to the caller.
        TzkWexoFreeMemory(block, tag, __LINE__);
        return nullptr;
    }
    *length = static_cast<uint32_t>(size);
    return block;
}

int TzkWexoWriteStructure(const void* data, size_t size, int descriptor, const char* label) {
    TraceWrite(label, descriptor, size);
    // Null data writes size zero bytes and yields 0 even when all of them were written; 1 needs
    // real data.
    if (data)
        return WriteAll(descriptor, data, size) ? 1 : 0;
    const char zero = 0;
    for (size_t n = 0; n < size; ++n)
        if (!WriteAll(descriptor, &zero, 1))
            break;
    return 0;
}

int WriteString(const char* text, int descriptor, const char* label) {
    // Leaves the same single zero byte as an empty string does, but reports 0 where the empty
    // string reports 1.
    if (!text) {
        TzkWexoWriteStructure(nullptr, 1, descriptor, label);
        return 0;
    }
    return TzkWexoWriteStructure(text, std::strlen(text) + 1, descriptor, label);
}
