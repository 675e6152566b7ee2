/*
 * Tests the exported translator functions, which share one translator across the program and a
 * loaded plugin, and the date and time texts that depend on its language. Catalogs and
 * libtextxml.so are found from the working directory, so tests link the library into a scratch
 * directory and move there first. The translator outlives a test, so tests set the language before
 * adding catalogs and most reset it at the end.
 */
#include "xml/DateStrings.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "testsupport/ScratchDir.h"
#include "xml/Translator.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

// Runs a test from a directory of its own, as the programs run from theirs.
class InDirectory {
public:
    // The old directory is read before the change. If chdir fails the constructor throws and the
    // destructor does not run, which is right because nothing has moved. The working directory
    // belongs to the whole process, not to one thread.
    explicit InDirectory(const std::string& dir) {
        char here[PATH_MAX];
        previous = getcwd(here, sizeof here);
        if (chdir(dir.c_str()) != 0)
            throw std::runtime_error("chdir failed");
    }
    ~InDirectory() { (void)chdir(previous.c_str()); }

private:
    std::string previous;
};

// Must be called before an InDirectory exists, or it would return the scratch directory.
std::string OutputDir() {
    char here[PATH_MAX];
    return getcwd(here, sizeof here);  // tests start in the output directory
}

TEST(TranslatorWrappers, ModulesShareOneTranslator) {
    std::string bin = OutputDir();
    ScratchDir dir;
    std::filesystem::create_symlink(bin + "/libtextxml.so", dir.File("libtextxml.so"));
    std::ofstream(dir.File("plugin.fr.xml")) << "<c><e><key>Disk</key><value>Disque</value></e></c>";
    std::ofstream(dir.File("vqt.fr.xml")) << "<c><e><key>Yes</key><value>Oui</value></e></c>";
    // The plugin's error refers to the key Yes, which only the vqt catalog translates, so the
    // cross-reference works only if both catalogs reach the same translator.
    std::ofstream(dir.File("plugin.err.xml"))
        << "<e><message name='m'>Yes</message>"
           "<device class='Disk'><test name='ID'><error message='m' code='7'/></test></device></e>";

    // RTLD_NOW resolves the plugin's undefined functions here, so a missing one fails at this line
    // and not at a later call.
    void* plugin = dlopen((bin + "/libcatalog_plugin.so").c_str(), RTLD_NOW);
    ASSERT_NE(plugin, nullptr) << dlerror();
    auto addPluginCatalog = reinterpret_cast<void (*)()>(dlsym(plugin, "AddPluginCatalog"));
    auto pluginTranslate = reinterpret_cast<char* (*)(const char*)>(dlsym(plugin, "PluginTranslate"));
    ASSERT_TRUE(addPluginCatalog && pluginTranslate);

    {
        // The catalogs below are named without a directory and are found through this one.
        InDirectory inside(dir.path);
        // Comes before both catalogs, since initializing later would discard them.
        TranslatorInitialize("fr");
        TranslatorAddCatalog("vqt");
        addPluginCatalog();
        EXPECT_EQ(GetTranslatorLanguageCode(), "fr");
        // Disk comes from the plugin's catalog and is read by the program; Yes comes from the
        // program's catalog and is read by the plugin.
        EXPECT_EQ(Translate("Disk"), "Disque");
        EXPECT_STREQ(pluginTranslate("Yes"), "Oui");
        JvrError error("Yes", "details");
        // Reaches the shared translator from inside JvrError: the caption Yes becomes Oui and the
        // code becomes 7.
        error.CrossReference("Disk", "ID");
        EXPECT_EQ(error.GetCaption(), "Oui");
        EXPECT_EQ(error.GetErrorCode(), "7");
        // A later Initialize by any module discards every module's catalogs.
        TranslatorInitialize("en");
        EXPECT_STREQ(pluginTranslate("Disk"), "Disk");
    }
    // The two function pointers are invalid after this, so it follows their last use.
    dlclose(plugin);
}

// A catalog that does not parse cannot throw out of the library's exported
// function into the module that asked: it is reported on standard error and
// the catalogs added before it stay.
TEST(TranslatorWrappers, MalformedCatalogIsReportedAndTheOthersStay) {
    std::string bin = OutputDir();
    ScratchDir dir;
    std::filesystem::create_symlink(bin + "/libtextxml.so", dir.File("libtextxml.so"));
    std::ofstream(dir.File("good.fr.xml")) << "<c><e><key>Yes</key><value>Oui</value></e></c>";
    // The entry and the root element are left open, so parsing fails after a whole key and value
    // have been read.
    std::ofstream(dir.File("bad.fr.xml")) << "<c><e><key>No</key><value>Non</value>";
    // Declared after the scratch directory and so destroyed first: the process has left the
    // directory before dir goes away.
    InDirectory inside(dir.path);
    TranslatorInitialize("fr");
    TranslatorAddCatalog("good");
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(TranslatorAddCatalog("bad"));
    EXPECT_NO_THROW(TranslatorAddCatalog("bad"));  // a second module adds it too
    std::string report = testing::internal::GetCapturedStderr();
    // Told once, naming the catalog and the parser's cause, and what it
    // costs; the document is not shown.
    const std::string told = "The catalog bad cannot be read (XML Parsing Error";
    EXPECT_NE(report.find(told), std::string::npos) << report;
    // The first and last positions are equal only if the text occurs once, so the second failed
    // attempt added no report.
    EXPECT_EQ(report.find(told), report.rfind(told)) << report;
    EXPECT_NE(report.find("): the texts it would give are shown untranslated.\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("<c>"), std::string::npos) << report;
    EXPECT_EQ(report.find("Non"), std::string::npos) << report;
    EXPECT_EQ(Translate("Yes"), "Oui");
    // Leaves no French catalogs behind in the shared translator for later tests.
    TranslatorInitialize("en");
}

// Runs in a fresh process, before any wrapper has opened the library.
TEST(TranslatorWrappersDeathTest, WithoutTheLibraryTheKeyComesBack) {
    // This style starts the test program again for the child, so no library opened by an earlier
    // test is carried into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child checks the results itself and reports them as its exit code; its error output must
    // also name the library. Without the library the key keeps its apostrophe, where
    // StringTranslator would give a backquote.
    EXPECT_EXIT(
        {
            InDirectory inside("/");  // no libtextxml.so there
            bool ok = Translate("it's") == "it's" && GetTranslatorLanguageCode().empty();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "libtextxml.so");
}

// Fixes the time zone to UTC for each test, so that the hour passed to At is the hour the
// formatted texts show, and restores the zone and an empty language code afterwards.
class DateStringsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        // Copied because setenv may invalidate the pointer from getenv. The flag beside it tells
        // an unset variable from an empty one, so that TearDown can remove it again.
        savedTz = tz ? tz : "";
        hadTz = tz != nullptr;
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed variable.
        tzset();
    }
    void TearDown() override {
        if (hadTz)
            setenv("TZ", savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        TranslatorInitialize("");
    }
    // Builds a time from calendar values read as UTC. The tm fields count years from 1900 and
    // months from 0, so 2005 and 7 become 105 and 6.
    static long At(int year, int month, int day, int hour, int minute, int second) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        return static_cast<long>(timegm(&t));
    }

    std::string savedTz;
    bool hadTz = false;
};

TEST_F(DateStringsTest, EveryLanguage) {
    long july4 = At(2005, 7, 4, 13, 30, 0);  // a Monday
    // Just after midnight, where a 12-hour clock shows 12 and a 24-hour clock shows 0 or 00.
    long early = At(2005, 7, 4, 0, 5, 9);
    long noon = At(2005, 7, 4, 12, 0, 0);
    struct Row {
        const char* code;
        const char* elapsed;
        const char* time;
        const char* earlyTime;
        const char* date;
        // The Japanese text is given as bytes, in split literals, because a digit right after a
        // hex escape would be read as part of the escape.
        const char* longDate;
    } rows[] = {
        {"en", " 1:02:05", "01:30:00 PM", "12:05:09 AM", "7/4/2005", "Monday, July 04, 2005"},
        {"", " 1:02:05", "01:30:00 PM", "12:05:09 AM", "7/4/2005", "Monday, July 04, 2005"},
        {"fr", "01:02:05", "13:30:00", "00:05:09", "04/07/2005", "Monday 4 July 2005"},
        {"it", "1.02.05", "13.30.00", "0.05.09", "04/07/2005", "Monday 4 July 2005"},
        {"de", "01:02:05", "13:30:00", "00:05:09", "04.07.2005", "Monday, 4. July 2005"},
        {"es", "01:02:05", "01:30:00 p.m.", "12:05:09 a.m.", "04/07/2005", "Monday, 04 de July de 2005"},
        {"ja", "1:02:05", "13:30:00", "0:05:09", "2005/07/04",
         "2005\x94\x4e"
         "7\x8c\x8e"
         "4\x93\xfa"},
    };
    for (const Row& row : rows) {
        // No catalog is added, so day and month names stay English while order, separators and
        // padding follow the code. An empty code formats as English does.
        TranslatorInitialize(row.code);
        // 3725 seconds are 1 hour, 2 minutes and 5 seconds. The hour is padded with a space, with
        // a zero or not at all, depending on the language.
        EXPECT_EQ(GetElapsedTimeString(3725), row.elapsed) << row.code;
        EXPECT_EQ(GetTimeString(july4), row.time) << row.code;
        EXPECT_EQ(GetTimeString(early), row.earlyTime) << row.code;
        EXPECT_EQ(GetDateString(july4), row.date) << row.code;
        EXPECT_EQ(GetLongDateString(july4), row.longDate) << row.code;
        EXPECT_EQ(GetTimeDateString(july4), std::string(row.date) + " " + row.time) << row.code;
        EXPECT_EQ(GetLongTimeDateString(july4), std::string(row.longDate) + " " + row.time) << row.code;
    }
    TranslatorInitialize("en");
    EXPECT_EQ(GetTimeString(noon), "12:00:00 PM");
    // 90000 seconds are 25 hours: elapsed hours do not wrap at 24.
    EXPECT_EQ(GetElapsedTimeString(90000), "25:00:00");
}

TEST_F(DateStringsTest, NamesAreTranslated) {
    ScratchDir dir;
    std::ofstream(dir.File("days.fr.xml"))
        << "<c><e><key>Monday</key><value>lundi</value></e><e><key>July</key><value>juillet</value></e></c>";
    TranslatorInitialize("fr");
    // A full path serves as the base here, so the working directory need not change for the
    // catalog.
    TranslatorAddCatalog(dir.File("days"));
    EXPECT_EQ(GetLongDateString(At(2005, 7, 4, 8, 0, 0)), "lundi 4 juillet 2005");
}

TEST_F(DateStringsTest, NowIsOneReadingOfTheClock) {
    TranslatorInitialize("de");
    // Zero stands for the current time. Its value cannot be known, so only the shape is checked: a
    // 10-character date, a space at index 10 and an 8-character time.
    std::string text = GetTimeDateString(0);
    ASSERT_EQ(text.size(), std::string("04.07.2005 13:30:00").size());
    EXPECT_EQ(text[10], ' ');
}

}  // namespace
