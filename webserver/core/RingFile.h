// Ring files (the debug file and the event log): a 9-byte header holding the
// current write offset as "%08X\n", then text. A write that ends beyond the
// limit cuts the file there, and the next write starts again behind the
// header, over the oldest text. Each write opens and closes the file, so the
// file survives a crash up to its last line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr long RingFileHeaderSize = 9;

// Writes the text at the file's offset; returns the count written or -1 (errno
// set) when the file cannot be opened or created (its directories are
// created first) or the text not written whole: then none of it is left.
// A file of records (each a line feed and one of `recordStarts`) keeps no
// torn record behind its write offset: what is left of the oldest record
// the write ran into is blanked up to the next record, or cut off when no
// record follows it, so that the oldest text starts with a whole record.
int WriteRingFile(const char* path, long limit, const char* text, size_t length,
                  const std::vector<std::string>* recordStarts = nullptr);
