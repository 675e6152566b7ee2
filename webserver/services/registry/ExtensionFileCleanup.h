// What the configuration file's write does with the extension files of
// other instances.
#pragma once

#include <cstdint>

struct WorkingSet;

bool ExtensionFileExists(const WorkingSet* ws, uint32_t configurationId);
// The instance of a deleted record: the cache directories of the extensions
// its file names are purged, and the file is removed.
void ForgetExtensionFile(WorkingSet* ws, uint32_t configurationId);
