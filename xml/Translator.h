// The translator as every module calls it. The wrappers open
// "./libtextxml.so" by name and call its exports, so all modules of a
// process share the one translator inside libtextxml; when the library
// cannot be reached they fall back to the key (or do nothing).
#pragma once

#include "xml/DynamicLib.h"
#include "xml/textxml_api.h"

#include <string>

class JvrError;

// Typed look-up of an export.
template <class F>
bool TGetFnAddress(void* library, F& function, const char* name) {
    function = reinterpret_cast<F>(GetFnAddress(library, name));
    return function != nullptr;
}

TEXTXML_API void TranslatorInitialize(const std::string& languageCode);
TEXTXML_API void TranslatorAddCatalog(const std::string& baseName);
TEXTXML_API std::string Translate(const std::string& key);
TEXTXML_API void JvrErrorCrossRef(JvrError& error, const std::string& deviceClass, const std::string& testName);
TEXTXML_API std::string GetTranslatorLanguageCode();
