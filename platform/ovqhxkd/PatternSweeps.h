// The data patterns of the simulated memory tests and the sweeps that write
// and check them over a span of 32-bit words of the arena. The loops hold no
// calls and no volatile, so the compiler vectorises them; a compiler barrier
// sits between a write sweep and the sweep that checks it.
#pragma once

#include <cstddef>
#include <cstdint>

enum class PatternKind {
    Constant,   // every word `first`
    Address,    // the word's own byte address (low 32 bits) xor `first`
    Alternate,  // `first` at even words, `second` at odd words
    Random,     // a hash of the word's address and the seed `second`, xor `first`
};

struct Pattern {
    PatternKind kind = PatternKind::Constant;
    uint32_t first = 0;
    uint32_t second = 0;

    // The word the pattern puts at a physical byte address (a multiple of 4).
    uint32_t ValueAt(uint64_t byteAddress) const;
};

// Writes the pattern into `count` words that start at physical byte address
// `firstByte`.
void FillWords(uint32_t* words, size_t count, uint64_t firstByte, const Pattern& pattern);

// The first word (or, with `highest`, the last) that differs from the
// pattern; `count` when all agree.
size_t FindMismatch(const uint32_t* words, size_t count, uint64_t firstByte, const Pattern& pattern, bool highest);

// A march element over `count` words in the given direction: each word is
// checked against `expected` and then given `written`. Returns the first
// mismatch met in the sweep's direction (the lowest word ascending, the
// highest descending), with the span left as it was; `count` when all
// agree, with every word written.
size_t MarchWords(uint32_t* words, size_t count, uint32_t expected, uint32_t written, bool descending);

// Reads every word; the fold keeps the reads from being dropped.
uint32_t FoldWords(const uint32_t* words, size_t count);

// Orders the writes before it ahead of the reads after it, for the compiler.
inline void SweepBarrier() { asm volatile("" ::: "memory"); }
