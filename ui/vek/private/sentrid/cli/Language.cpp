// The language choice of the program.
#include "ui/vek/private/sentrid/cli/Language.h"

#include "platform/outside/FixedPath.h"
#include "xml/Translator.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>

// Settles which of six languages the process speaks and hands it to the translator. ChooseLanguage
// starts from the caller's default, lets the environment's locale replace it and, with QUILLON
// set, lets the language file replace that. Choosing changes the process locale but not
// languageCode: the code takes effect once SetProgramLanguage stores it and passes it on.
std::string languageCode = "en";

const SupportedLanguage supportedLanguages[] = {
    {"en", "ENG"}, {"fr", "FRE"}, {"it", "ITA"}, {"de", "GER"}, {"es", "SPA"}, {"ja", "JPN"}, {nullptr, nullptr},
};

namespace {

const char* const sharedCatalog = "vqt";
const char* const languageFile = "/root/tresko/language.txt";
const std::streamsize longestLine = 255;

// The locale name that the environment asks for.
std::string LocaleName() {
    const char* name = std::setlocale(LC_ALL, "");
    // Copied before the next setlocale call, which may overwrite the text that name points to.
    std::string chosen = name ? name : "";
    std::setlocale(LC_NUMERIC, "C");
    if (!chosen.empty())
        return chosen;
    for (const char* setting : {"LC_ALL", "LANG"}) {
        const char* value = std::getenv(setting);
        if (value && *value)
            return value;
    }
    return std::string();
}

// The first line of the setup environment's language file, at most 255
// characters; empty when it cannot be read.
std::string LanguageFileLine() {
    std::ifstream in(FixedPath(languageFile));
    if (!in)
        return std::string();
    char line[longestLine + 1] = {};
    in.getline(line, sizeof line);
    return line;
}

}  // namespace

bool IsSupportedLanguage(const std::string& code) {
    if (code.size() < 2)
        return false;
    for (const SupportedLanguage* row = supportedLanguages; row->localePrefix; ++row)
        if (code.compare(0, 2, row->localePrefix) == 0)
            return true;
    return false;
}

std::string ChooseLanguage(const std::string& defaultCode) {
    std::string result = defaultCode;
    std::string locale = LocaleName();
    // Two letters decide, so "de_DE.UTF-8" gives "de"; "C" or an empty name matches no row and
    // leaves the default.
    for (const SupportedLanguage* row = supportedLanguages; row->localePrefix; ++row)
        if (locale.compare(0, 2, row->localePrefix) == 0) {
            result = row->localePrefix;
            break;
        }
    if (std::getenv("QUILLON")) {
        std::string line = LanguageFileLine();
        // Cuts "FRENCH" to "FRE" and drops a carriage return after the code; a shorter line stays
        // as it is and matches no row, which keeps the choice made so far.
        if (line.size() > 2)
            line.resize(3);
        for (const SupportedLanguage* row = supportedLanguages; row->localePrefix; ++row)
            if (line == row->fileCode) {
                result = row->localePrefix;
                break;
            }
    }
    return result;
}

void SetProgramLanguage(const std::string& code) {
    languageCode = code;
    TranslatorInitialize(languageCode);
    TranslatorAddCatalog(sharedCatalog);
}
