// The process's single translator and its exported C functions. Other
// modules reach them by name through the wrappers in Translator.h, so every
// module of a process shares this one instance. Lookups run in parallel;
// Initialize and AddCatalog run alone.
#include "xml/JvrError.h"
#include "xml/StringTranslator.h"
#include "xml/TextHelpers.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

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

// A catalog file that does not parse is reported on standard error, once
// for each catalog however many modules add it, in the parser's words
// without the piece of the document they quote; it adds nothing more, and
// what was added before it stays. No exception leaves the library to the
// module that asked.
TEXTXML_API void AddCatalog(const char* baseName) {
    std::unique_lock<std::shared_mutex> hold(translatorLock);
    std::string name = baseName ? baseName : "";
    try {
        theTranslator.AddCatalog(name);
    } catch (const std::exception& error) {
        // No exception may cross this C entry, and a damaged catalog costs its own texts, not the module's start.
        static std::set<std::string> told;
        if (!told.insert(name).second)
            return;
        std::string reason = error.what();
        reason = reason.substr(0, std::min(reason.find('\n'), reason.find("<?xml")));
        std::fprintf(stderr, "The catalog %s cannot be read (%s): the texts it would give are shown untranslated.\n",
                     name.c_str(), reason.c_str());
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
