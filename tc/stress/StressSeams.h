// What the stress passes take from the system and tests replace: the wall
// clock of the timed run, the allocation of the pass buffers, the reads of
// the database file, and a look at each buffer just before it is compared
// (where a test plants a fault), and the bytes of the database records.
// The defaults are time(), malloc/free, pread, nothing and the draws of
// rand().
#pragma once

#include <cstddef>
#include <ctime>
#include <sys/types.h>

struct StressSeams {
    using Clock = std::time_t (*)();
    using Allocate = void* (*)(std::size_t);
    using Release = void (*)(void*);
    using Read = ssize_t (*)(int, void*, std::size_t, off_t);
    using BeforeCompare = void (*)(unsigned char* buffer, std::size_t size);
    using ByteSource = unsigned char (*)();

    static Clock clock;
    static Allocate allocate;
    static Release release;
    static Read read;
    static BeforeCompare beforeCompare;
    static ByteSource recordBytes;  // null: one rand() draw per byte
};

// A block from StressSeams::allocate, given back on every way out.
class StressBuffer {
public:
    explicit StressBuffer(std::size_t size) : data(static_cast<unsigned char*>(StressSeams::allocate(size))) {}
    StressBuffer(const StressBuffer&) = delete;
    StressBuffer& operator=(const StressBuffer&) = delete;
    ~StressBuffer() { Free(); }

    unsigned char* get() const { return data; }
    explicit operator bool() const { return data != nullptr; }
    void Free() {
        if (data)
            StressSeams::release(data);
        data = nullptr;
    }

private:
    unsigned char* data;
};
