// Reading and writing the services' binary record files (the configuration
// file, the extension files): whole reads into a block, and the write calls
// of ConfigurationFile.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct WorkingSet;

// Reads exactly size bytes; false on an error or an early end.
bool ReadExactly(int descriptor, void* data, size_t size);

// The whole open file in a zeroed block of the instance's pool (one byte
// more than the file, so that the block is never empty), or none when the
// file is empty, its length is unknown or it cannot be read whole.
// *length receives the file's length.
uint8_t* ReadFileIntoPool(WorkingSet* ws, int descriptor, uint32_t* length, int* group);
