/*
 * Forwards translator calls to functions looked up by name in a shared library, which is opened on
 * first need. Each call checks both the library and the function before using it, and otherwise
 * returns a fallback or does nothing. Texts returned by the library are copied into strings and
 * then freed here.
 */
#include "xml/Translator.h"

#include <atomic>

namespace {

// Kept open for the life of the process once an open succeeds.
std::atomic<void*> libraryHandle{DLIB_NONE};

void* Library() {
    void* handle = libraryHandle.load();
    if (handle != DLIB_NONE)
        return handle;
    // A failed open, thrown or returned, counts as no library. It is not remembered, so the next
    // call tries again.
    try {
        handle = OpenDynamicLib("./libtextxml.so");
    } catch (...) {
        handle = DLIB_NONE;
    }
    if (handle != DLIB_NONE)
        libraryHandle.store(handle);
    return handle;
}

using TextFunction = void (*)(const char*);
using TextToTextFunction = char* (*)(const char*);
using CrossRefFunction = void (*)(JvrError&, const char*, const char*);
using TextResultFunction = char* (*)();

// Takes over a text allocated by the library with array new.
std::string Adopt(char* text) {
    if (!text)
        return std::string();
    std::string result(text);
    // Must match the new[] in stringdup, which makes these texts.
    delete[] text;
    return result;
}

}  // namespace

void TranslatorInitialize(const std::string& languageCode) {
    TextFunction function;
    // The look-up runs only with a library at hand, so the function pointer is set before it is
    // called.
    if (void* library = Library(); library && TGetFnAddress(library, function, "Initialize"))
        function(languageCode.c_str());
}

void TranslatorAddCatalog(const std::string& baseName) {
    TextFunction function;
    if (void* library = Library(); library && TGetFnAddress(library, function, "AddCatalog"))
        function(baseName.c_str());
}

std::string Translate(const std::string& key) {
    TextToTextFunction function;
    if (void* library = Library(); library && TGetFnAddress(library, function, "Translate"))
        return Adopt(function(key.c_str()));
    // The fallback is the key exactly as given, with its apostrophes unchanged.
    return key;
}

void JvrErrorCrossRef(JvrError& error, const std::string& deviceClass, const std::string& testName) {
    CrossRefFunction function;
    if (void* library = Library(); library && TGetFnAddress(library, function, "JvrErrorCrossRef"))
        function(error, deviceClass.c_str(), testName.c_str());
}

std::string GetTranslatorLanguageCode() {
    TextResultFunction function;
    if (void* library = Library(); library && TGetFnAddress(library, function, "GetLanguageCode"))
        return Adopt(function());
    return std::string();
}
