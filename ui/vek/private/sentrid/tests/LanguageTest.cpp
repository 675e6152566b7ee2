// The language choice: the locale, the setup environment's language file,
// and numbers that keep their "C" form whatever the locale.
#include "ui/vek/private/sentrid/cli/Language.h"

#include "testsupport/ScopedEnv.h"
#include "testsupport/Requirements.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

TEST(Language, SupportedCodesAreTheirFirstTwoLetters) {
    struct Case {
        const char* code;
        bool supported;
    } cases[] = {
        {"en", true},  {"fr", true},  {"it", true}, {"de", true}, {"es", true},  {"ja", true},  {"french", true},
        {"jaX", true}, {"FR", false}, {"f", false}, {"", false},  {"xx", false}, {"pt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.supported, IsSupportedLanguage(c.code)) << c.code;
    int rows = 0;
    while (supportedLanguages[rows].localePrefix)
        ++rows;
    EXPECT_EQ(6, rows);
    EXPECT_EQ(nullptr, supportedLanguages[rows].fileCode);
}

class ChooseLanguageTest : public ::testing::Test {
protected:
    ScratchDir root;
    ScopedEnv rootSetting{"SENTRID_ROOT", root.path};
    ScopedEnv all{"LC_ALL", std::nullopt};
    ScopedEnv quillon{"QUILLON", std::nullopt};
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    void LanguageFile(const std::string& text) { root.Write("root/tresko/language.txt", text); }
};

TEST_F(ChooseLanguageTest, TheLocaleNamesTheLanguage) {
    struct Case {
        const char* lang;
        const char* expected;
    } cases[] = {
        {"fr_FR.UTF-8", "fr"}, {"ja_JP.SJIS", "ja"}, {"de", "de"},    {"pt_BR.UTF-8", "en"},
        {"C", "en"},           {"POSIX", "en"},      {"FR_fr", "en"},
    };
    for (const Case& c : cases) {
        ScopedEnv lang("LANG", std::string(c.lang));
        EXPECT_EQ(c.expected, ChooseLanguage("en")) << c.lang;
    }
    ScopedEnv lang("LANG", std::nullopt);
    EXPECT_EQ("es", ChooseLanguage("es"));
}

TEST_F(ChooseLanguageTest, TheSetupLanguageFileChoosesUnderQuillon) {
    ScopedEnv lang("LANG", std::string("fr_FR.UTF-8"));
    struct Case {
        const char* file;
        const char* expected;
    } cases[] = {
        {"GER\n", "de"}, {"JPN", "ja"},     {"GERMAN\n", "de"}, {"ger\n", "fr"},
        {"GE\n", "fr"},  {"\nGER\n", "fr"}, {"XYZ\n", "fr"},    {"ENG\r\n", "en"},
    };
    LanguageFile("GER\n");
    EXPECT_EQ("fr", ChooseLanguage("en")) << "the file counts only under QUILLON";

    ScopedEnv setup("QUILLON", std::string("1"));
    for (const Case& c : cases) {
        LanguageFile(c.file);
        EXPECT_EQ(c.expected, ChooseLanguage("en")) << c.file;
    }
    std::filesystem::remove(root.File("root/tresko/language.txt"));
    EXPECT_EQ("fr", ChooseLanguage("en"));
}

// Compiles a locale with a decimal comma into `directory`; false when this
// machine has no locale sources.
bool CompileLocale(const std::string& directory, const std::string& name) {
    std::string command = "localedef -i de_DE -f UTF-8 " + directory + "/" + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(directory + "/" + name);
}

TEST_F(ChooseLanguageTest, NumbersKeepTheirDecimalPoint) {
    ScratchDir locales;
    if (!CompileLocale(locales.path, "de_DE.UTF-8"))
        SKIP_FOR_WANT_OF("locales", "localedef cannot build de_DE here");
    ScopedEnv path("LOCPATH", locales.path);
    ScopedEnv lang("LANG", std::string("de_DE.UTF-8"));

    EXPECT_EQ("de", ChooseLanguage("en"));
    EXPECT_STREQ("C", std::setlocale(LC_NUMERIC, nullptr));
    EXPECT_STREQ("de_DE.UTF-8", std::setlocale(LC_CTYPE, nullptr));
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 2.5);
    EXPECT_STREQ("2.5", text);
    EXPECT_EQ(2.5, std::strtod("2.5", nullptr));
}

}  // namespace
