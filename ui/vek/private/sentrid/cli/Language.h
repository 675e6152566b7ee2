// The language of the command line and of the pages: a two-letter code that
// the translator and the engine take.
#pragma once

#include "ui/vek/private/sentrid/cli/SentridExport.h"

#include <string>

// The current language code; "en" before main runs.
SENTRID_EXPORT extern std::string languageCode;

struct SupportedLanguage {
    const char* localePrefix;  // "fr": the code, and what a locale name begins with
    const char* fileCode;      // "FRE": the code of the boot-CD setup's language file
};

// en, fr, it, de, es, ja, then a row of two null pointers.
extern const SupportedLanguage supportedLanguages[];

// True when the code's first two characters are a row's locale prefix
// (with case).
bool IsSupportedLanguage(const std::string& code);

// Sets the process locale from the environment, keeping numbers in the "C"
// form (LC_NUMERIC), so that XML files and crontab lines never get a decimal
// comma. Returns the supported language that the locale names, else the
// default; in the boot-CD setup environment (QUILLON set) the first three
// letters of /root/tresko/language.txt (ENG, FRE, ...) choose instead when
// they name a supported language. When no locale can be set, the locale
// name is taken from the settings LC_ALL, then LANG.
std::string ChooseLanguage(const std::string& defaultCode);

// Makes the code the program's language: languageCode, and the translator's
// language with the shared catalog "vqt" added.
void SetProgramLanguage(const std::string& code);
