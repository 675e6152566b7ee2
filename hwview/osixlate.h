// Translation of the captions of the "osHWResources" document through the
// library's own catalog "pelvo". Until a program calls
// InitializeTranslator, every caption is its key.
#pragma once

#include "hwview/hwview_api.h"

#include <string>

namespace osixlate {

// Loads the catalog "pelvo" in `language` into the library's translator,
// made on the first call and kept for the life of the process.
HWVIEW_API void InitializeTranslator(const std::string& language);

// The text of `key` in the loaded catalog; the key itself without one.
HWVIEW_API std::string TR(const std::string& key);

}  // namespace osixlate
