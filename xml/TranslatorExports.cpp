// The process's single translator and its exported C functions. Other
// modules reach them by name through the wrappers in Translator.h, so every
// module of a process shares this one instance. Lookups run in parallel;
// Initialize and AddCatalog run alone.
#include "xml/JvrError.h"
#include "xml/StringTranslator.h"
#include "xml/TextHelpers.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <shared_mutex>

namespace {

StringTranslator theTranslator;
std::shared_mutex translatorLock;

}  // namespace

extern "C" {

TEXTXML_API void Initialize(const char* languageCode) {
    std::unique_lock<std::shared_mutex> hold(translatorLock);
    theTranslator.Initialize(languageCode ? languageCode : "");
}

TEXTXML_API char* GetLanguageCode() {
    std::shared_lock<std::shared_mutex> hold(translatorLock);
    return stringdup(theTranslator.GetLanguageCode().c_str());
}

// A catalog file that does not parse is reported on standard error and adds
// nothing more; what was added before it stays. No exception leaves the
// library to the module that asked.
TEXTXML_API void AddCatalog(const char* baseName) {
    std::unique_lock<std::shared_mutex> hold(translatorLock);
    try {
        theTranslator.AddCatalog(baseName ? baseName : "");
    } catch (const std::exception& error) {
        // No exception may cross this C entry, and a damaged catalog costs its own texts, not the module's start.
        std::fprintf(stderr, "AddCatalog %s: %s\n", baseName ? baseName : "", error.what());
    }
}

TEXTXML_API char* Translate(const char* key) {
    std::shared_lock<std::shared_mutex> hold(translatorLock);
    return stringdup(theTranslator.Translate(key ? key : "").c_str());
}

TEXTXML_API void JvrErrorCrossRef(JvrError& error, const char* deviceClass, const char* testName) {
    std::shared_lock<std::shared_mutex> hold(translatorLock);
    theTranslator.JvrErrorCrossRef(error, deviceClass ? deviceClass : "", testName ? testName : "");
}

}  // extern "C"
