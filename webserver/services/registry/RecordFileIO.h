// Reading and writing the services' binary record files (the configuration
// file, the extension files): whole reads into a block, and the write calls
// of ConfigurationFile.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct WorkingSet;

// Reads exactly size bytes; false on an error or an early end.
bool ReadExactly(int descriptor, void* data, size_t size);
// The same from the start of the file, leaving the file position alone.
bool ReadExactlyFromStart(int descriptor, void* data, size_t size);

// A file's new contents gathered record by record (each traced as a record
// write is), then written from the start of the file in one call.
class RecordImage {
public:
    void Add(const void* data, size_t size, const char* label);
    size_t Size() const { return bytes_.size(); }
    // True when every byte reached the file.
    bool WriteAtStart(int descriptor) const;

private:
    std::string bytes_;
};

// The whole open file in a zeroed block of the instance's pool (one byte
// more than the file, so that the block is never empty), or none when the
// file is empty, its length is unknown or it cannot be read whole.
// *length receives the file's length.
uint8_t* ReadFileIntoPool(WorkingSet* ws, int descriptor, uint32_t* length, int* group);
