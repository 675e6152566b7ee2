// Thin helpers over the system's dynamic loader, and the rule that turns a
// library path into a component name.
#pragma once

#include "xml/textxml_api.h"

#include <string>

// The handle that stands for no library; keep handles starting from it.
constexpr void* DLIB_NONE = nullptr;

// dlopen(path, RTLD_LAZY); on failure the loader's message goes to
// standard error and the result is DLIB_NONE.
TEXTXML_API void* OpenDynamicLib(const char* path);
// dlsym; null when the name is not exported.
TEXTXML_API void* GetFnAddress(void* library, const char* name);
TEXTXML_API void CloseDynamicLib(void* library);

// The file name without its directory, without a leading "lib" and
// without everything from the first ".so": "./libcheckram.so.1" gives
// "checkram".
TEXTXML_API std::string GetLibName(const char* path);
