// Pattern sweeps over the arena's words. Each pattern kind gets its own
// loops (chosen once per sweep), so the word loops are simple enough to be
// vectorised. A sweep goes through its span in groups of 4 KiB: the
// mismatch search folds a group before it looks at single words, a march
// element checks and writes a group in one pass. Each sweep function is
// built for AVX2 as well, chosen at load where the processor has it, with
// every helper inlined into each build. A test compiles this file and
// checks that every loop marked "vectorised" is (the sanitizers' checks keep
// that from happening in their build).
#include "platform/ovqhxkd/PatternSweeps.h"

#include <algorithm>

namespace {

// Every helper the sweeps call is inlined into them, so that each build of a
// sweep (AVX2 or not) holds its own loops: a helper left out of line would be
// built once, for the plainest processor, and called by both.
#define SWEEP_INLINE inline __attribute__((always_inline))
#define SWEEP_INLINE_LAMBDA __attribute__((always_inline))

SWEEP_INLINE uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

uint32_t SeedKey(uint32_t seed) { return Mix(seed + 0x6a09e667U); }

// Calls `use` with the pattern's value function over word indexes from
// `firstByte`.
template <class Use>
SWEEP_INLINE auto WithValues(const Pattern& pattern, uint64_t firstByte, Use&& use) {
    const uint32_t a = pattern.first, b = pattern.second;
    switch (pattern.kind) {
    case PatternKind::Address: {
        const uint32_t base = static_cast<uint32_t>(firstByte);
        return use([=](size_t i) SWEEP_INLINE_LAMBDA { return (base + static_cast<uint32_t>(i) * 4U) ^ a; });
    }
    case PatternKind::Alternate: {
        const uint32_t parity = static_cast<uint32_t>(firstByte >> 2) & 1U;
        return use([=](size_t i) SWEEP_INLINE_LAMBDA { return ((parity + static_cast<uint32_t>(i)) & 1U) ? b : a; });
    }
    case PatternKind::Random: {
        const uint32_t word = static_cast<uint32_t>(firstByte >> 2), key = SeedKey(b);
        return use([=](size_t i) SWEEP_INLINE_LAMBDA { return Mix((word + static_cast<uint32_t>(i)) ^ key) ^ a; });
    }
    case PatternKind::Constant:
    default: return use([=](size_t) SWEEP_INLINE_LAMBDA { return a; });
    }
}

// 4 KiB: a group is folded, then (on a difference, or a march's write)
// gone over again while it is still in the L1 cache.
const size_t groupWords = 1024;

// Calls `work(n)` with the group's size `n`: a whole group's as the constant
// `groupWords`, so that its loops have a trip count the compiler knows and
// step through the group by pointer with no remainder to handle.
template <class Work>
SWEEP_INLINE auto WithGroupSize(size_t n, Work&& work) {
    return n == groupWords ? work(groupWords) : work(n);
}

// The bits in which the `n` words from `base` differ from the pattern.
template <class Value>
SWEEP_INLINE uint32_t Difference(const uint32_t* words, size_t base, size_t n, Value value) {
    uint32_t difference = 0;
    for (size_t i = 0; i < n; ++i)  // vectorised
        difference |= words[base + i] ^ value(base + i);
    return difference;
}

template <class Value>
SWEEP_INLINE size_t FirstMismatch(const uint32_t* words, size_t count, Value value) {
    for (size_t base = 0; base < count; base += groupWords) {
        const size_t n = std::min(groupWords, count - base);
        const uint32_t difference =
            WithGroupSize(n, [&](size_t size) SWEEP_INLINE_LAMBDA { return Difference(words, base, size, value); });
        if (difference)
            for (size_t i = 0; i < n; ++i)
                if (words[base + i] != value(base + i))
                    return base + i;
    }
    return count;
}

template <class Value>
SWEEP_INLINE size_t LastMismatch(const uint32_t* words, size_t count, Value value) {
    for (size_t end = count; end > 0;) {
        const size_t base = end > groupWords ? end - groupWords : 0;
        const uint32_t difference = WithGroupSize(end - base, [&](size_t size) SWEEP_INLINE_LAMBDA {
            return Difference(words, base, size, value);
        });
        if (difference)
            for (size_t i = end; i-- > base;)
                if (words[i] != value(i))
                    return i;
        end = base;
    }
    return count;
}

}  // namespace

#define SWEEP_CLONES __attribute__((target_clones("avx2", "default")))

uint32_t Pattern::ValueAt(uint64_t byteAddress) const {
    return WithValues(*this, byteAddress, [](auto value) SWEEP_INLINE_LAMBDA { return value(0); });
}

SWEEP_CLONES void FillWords(uint32_t* words, size_t count, uint64_t firstByte, const Pattern& pattern) {
    WithValues(pattern, firstByte, [=](auto value) SWEEP_INLINE_LAMBDA {
        for (size_t base = 0; base < count; base += groupWords)
            WithGroupSize(std::min(groupWords, count - base), [&](size_t size) SWEEP_INLINE_LAMBDA {
                for (size_t i = 0; i < size; ++i)  // vectorised
                    words[base + i] = value(base + i);
            });
    });
}

SWEEP_CLONES size_t FindMismatch(const uint32_t* words, size_t count, uint64_t firstByte, const Pattern& pattern,
                                 bool highest) {
    return WithValues(pattern, firstByte, [=](auto value) SWEEP_INLINE_LAMBDA {
        return highest ? LastMismatch(words, count, value) : FirstMismatch(words, count, value);
    });
}

SWEEP_CLONES size_t MarchWords(uint32_t* words, size_t count, uint32_t expected, uint32_t written, bool descending) {
    // Group by group in the sweep's direction, each word read, checked and
    // written in one pass, as a march element does. The word written is the
    // word read xor (expected xor written): `written` wherever the word held
    // `expected`, and a value that gives the word read back by the same xor
    // wherever it did not. So on a mismatch the group is put back as it was
    // by that xor, the groups before it (all of which held `expected`) by
    // writing `expected`, and nothing of the span has changed.
    const uint32_t flip = expected ^ written;
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(groupWords, count - done);
        uint32_t* group = descending ? words + (count - done - n) : words + done;
        const uint32_t difference = WithGroupSize(n, [&](size_t size) SWEEP_INLINE_LAMBDA {
            uint32_t bits = 0;
            for (size_t i = 0; i < size; ++i) {  // vectorised
                const uint32_t word = group[i];
                bits |= word ^ expected;
                group[i] = word ^ flip;
            }
            return bits;
        });
        if (difference) {
            for (size_t i = 0; i < n; ++i)
                group[i] ^= flip;
            const size_t bad = descending ? group - words + LastMismatch(group, n, [=](size_t) { return expected; })
                                          : group - words + FirstMismatch(group, n, [=](size_t) { return expected; });
            uint32_t* undo = descending ? group + n : words;
            for (size_t i = 0; i < done; ++i)
                undo[i] = expected;
            return bad;
        }
        done += n;
    }
    return count;
}

SWEEP_CLONES uint32_t FoldWords(const uint32_t* words, size_t count) {
    uint32_t fold = 0;
    for (size_t i = 0; i < count; ++i)  // vectorised
        fold ^= words[i];
    return fold;
}
