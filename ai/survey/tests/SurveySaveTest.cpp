// The files kept of a finished survey.
#include "ai/survey/SurveySave.h"

#include "ai/survey/CategoryList.h"
#include "ai/survey/tests/SurveyTestEnvironment.h"
#include "framework/Mutex.h"
#include "testsupport/PrivateNamespaces.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"
#include "testsupport/Requirements.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

namespace {

// The POSIX second 1700000000 is 22:13:20 UTC, so one hour ahead gives the 23-13-20 in the name.
// It holds only under the time zone that the base fixture fixes.
const char* const datedName = "survey2023-11-14-23-13-20.xml";  // 1700000000 in central Europe

// Each test saves a survey into its own scratch directory and then reads the files back. The base
// fixture leaves FACTORY unset and places the state directory below the same scratch directory.
class SurveySaveTest : public SurveyTestEnvironment {
protected:
    // The shared identification result as the engine holds it when the
    // discovery has finished.
    XmlObject ServerSurvey() {
        XmlObject survey = GetCategoryList(LoadFixture("server-idresults.xml"));
        // The Overview caption ends with the time of the build, so a fixed text takes its place
        // and the output can be compared with golden files.
        for (XmlObject* category : survey.FindObjects(xmldef::category))
            if (category->GetAttributeValue(xmldef::name, "") == xmldef::overview)
                category->SetAttribute(xmldef::caption, std::string("Overview - 11/14/2023 11:13:20 PM"));
        // These two attributes describe discovery progress. They are set here so that the tests
        // can check that percentComplete does not reach the saved file.
        survey.SetAttribute(xmldef::percentComplete, 100);
        survey.SetAttribute(xmldef::currentComponent, std::string());
        return survey;
    }

    // Saves and returns the result code, failing the test if any survey file is listed as
    // unwritten. A board page failure is told by the code alone, so both are checked separately.
    int Save(XmlObject survey) {
        std::vector<UnwrittenFile> unwritten;
        int result = idResultsSave(survey, unwritten);
        // The message is built only when the expectation fails, so front() is never called on an
        // empty list.
        EXPECT_TRUE(unwritten.empty()) << unwritten.front().path << ": " << unwritten.front().cause;
        return result;
    }
    // The files that could not be written, as "name: cause".
    std::set<std::string> Unwritten(XmlObject survey) {
        std::vector<UnwrittenFile> unwritten;
        idResultsSave(survey, unwritten);
        // A set makes the comparison independent of the order of writing, and the bare file name
        // keeps the scratch path out of it.
        std::set<std::string> names;
        for (const UnwrittenFile& file : unwritten)
            names.insert(std::filesystem::path(file.path).filename().string() + ": " + file.cause);
        return names;
    }
    // Lists the names directly inside the directory, without descending, so a leftover temporary
    // file would show up in a comparison of the whole set.
    static std::set<std::string> Entries(const std::string& directory) {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            names.insert(entry.path().filename().string());
        return names;
    }

    // A missing file reads as empty text, so a test that looks for the absence of something should
    // also check that the file exists.
    std::string File(const std::string& name) { return ReadText(dir.File(name)); }
    bool Exists(const std::string& name) { return FileExists(dir.File(name)); }

    // Counts overlapping matches too, because the search resumes one character after each hit:
    // "aa" is found twice in "aaa".
    static size_t Count(const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    // Local date as eight digits, taken in the fixture's time zone, whose constructor has already
    // called tzset.
    static std::string Today() {
        std::time_t now = std::time(nullptr);
        struct tm local;
        char text[16];
        localtime_r(&now, &local);
        std::strftime(text, sizeof text, "%Y%m%d", &local);
        return text;
    }
};

TEST_F(SurveySaveTest, FirstSaveWritesTheSurveyFilesLogsAndBoardPage) {
    EXPECT_EQ(0, Save(ServerSurvey()));

    EXPECT_TRUE(Exists(datedName));
    // With no baseline present, the first survey becomes the baseline, byte for byte.
    EXPECT_EQ(File(datedName), File("surveybase.xml"));
    EXPECT_FALSE(Exists("act_cfg.xml"));
    EXPECT_EQ(std::string::npos, File(datedName).find("percentComplete"));
    EXPECT_EQ(std::string::npos, File(datedName).find("<test "));
    // The survey files keep the devices' structures and technical details.
    EXPECT_NE(std::string::npos, File(datedName).find("spdRevision"));

    ExpectGolden(File("surveylog.xml"), "server-surveylog.xml");

    std::string log = File("log.xml");
    std::string date = "<DATE>" + Today() + "</DATE>";
    // This must stop the test on failure, since replace() throws when given the npos of a failed
    // find.
    ASSERT_NE(std::string::npos, log.find(date)) << log;
    log.replace(log.find(date), date.size(), "<DATE>today</DATE>");
    ExpectGolden(log, "server-log.xml");

    std::string page = File("state/vxo-survey.html");
    ExpectGolden(page, "server-page.html");
    // The fixture's text holds angle brackets and an ampersand, which must reach the page escaped
    // and never as markup.
    EXPECT_EQ(std::string::npos, page.find("<rack 4>"));
    EXPECT_NE(std::string::npos, page.find("R&amp;D lab &lt;rack 4&gt;"));
}

TEST_F(SurveySaveTest, BaselineStaysAndEachSurveyIsLoggedOnce) {
    Save(ServerSurvey());
    std::string baseline = File("surveybase.xml");

    XmlObject changed = ServerSurvey();
    changed.RemoveObjects(xmldef::category);  // the hardware is gone, the stamp is an hour on
    changed.SetAttribute(xmldef::timeStamp, std::string("1700003600"));
    Save(changed);
    // The repeated save must add neither a file nor a log entry, which is why the log is expected
    // to hold two surveys after three saves.
    Save(changed);

    EXPECT_EQ(baseline, File("surveybase.xml"));
    EXPECT_TRUE(Exists(datedName));
    EXPECT_TRUE(Exists("survey2023-11-15-00-13-20.xml"));
    std::string log = File("surveylog.xml");
    EXPECT_EQ(2u, Count(log, "<diagOutput "));
    // The older survey comes first in the log, and the log has one XML declaration however many
    // surveys it gathers.
    EXPECT_LT(log.find("timeStamp=\"1700000000\""), log.find("timeStamp=\"1700003600\""));
    EXPECT_EQ(1u, Count(log, "<?xml"));
}

// A saved survey is never replaced by another one whose time stamp names
// the same file (two discoveries in one second, a later run with its clock
// set back): the other takes the next free second. The same result saved
// again keeps its one file.
TEST_F(SurveySaveTest, AnotherSurveyOfTheSameSecondKeepsTheSavedOne) {
    const char* const nextName = "survey2023-11-14-23-13-21.xml";
    const char* const thirdName = "survey2023-11-14-23-13-22.xml";
    Save(ServerSurvey());
    std::string first = File(datedName);

    XmlObject changed = ServerSurvey();
    changed.RemoveObjects(xmldef::category);  // the hardware is gone, the stamp is the same
    // The stamp's own name, ending in 20, holds a different survey, so this one goes to 21. The
    // next save finds its own content at 21 and stops there, so 22 is not created.
    Save(changed);
    Save(changed);
    Save(ServerSurvey());

    EXPECT_EQ(File(datedName), first);
    ASSERT_TRUE(Exists(nextName));
    EXPECT_EQ(std::string::npos, File(nextName).find("<category"));
    EXPECT_FALSE(Exists(thirdName));

    // A name that some other file holds already is passed over too.
    XmlObject third = ServerSurvey();
    // Both 20 and 21 now hold other surveys, so this one has to land on 22.
    third.SetAttribute(xmldef::version, std::string("another version"));
    Save(third);
    EXPECT_EQ(File(datedName), first);
    EXPECT_EQ(std::string::npos, File(nextName).find("<category"));
    EXPECT_NE(std::string::npos, File(thirdName).find("another version"));
}

TEST_F(SurveySaveTest, UnreadableBaselineIsSetAsideAndReplaced) {
    // One baseline breaks off inside a tag and the other has no content. In the second round the
    // dated file already exists from the first, and the baseline must be replaced all the same.
    for (const std::string broken : {"<diagOutput type=\"idResult\"><category", ""}) {
        SCOPED_TRACE("baseline '" + broken + "'");
        WriteText(dir.File("surveybase.xml"), broken);
        // An older .bad file is in the way on purpose: the newly set aside baseline must overwrite
        // it.
        WriteText(dir.File("surveybase.xml.bad"), "an older unreadable baseline");
        Save(ServerSurvey());
        EXPECT_EQ(broken, File("surveybase.xml.bad"));
        EXPECT_EQ(File(datedName), File("surveybase.xml"));
    }
}

TEST_F(SurveySaveTest, FactoryConfigurationOnlyInFactoryMode) {
    WriteText(dir.File("act_cfg.xml"), "left from an earlier run");
    Save(ServerSurvey());
    // Without FACTORY in the environment the file is neither rewritten nor removed.
    EXPECT_EQ("left from an earlier run", File("act_cfg.xml"));

    ScopedEnv factoryMode("FACTORY", std::string());
    Save(ServerSurvey());
    EXPECT_EQ(File(datedName), File("act_cfg.xml"));
}

TEST_F(SurveySaveTest, SurveyLogDeclarationFollowsTheLanguage) {
    // The translator's language is shared by the whole process, so it is put back before the
    // checks and later tests see the original one.
    std::string language = GetTranslatorLanguageCode();
    TranslatorInitialize("ja");
    Save(ServerSurvey());
    std::string japanese = File("surveylog.xml");
    TranslatorInitialize("fr");
    Save(ServerSurvey());
    std::string french = File("surveylog.xml");
    TranslatorInitialize(language);

    // Position 0 means that the file begins with this text. The second save stores the same
    // survey, yet the log is written anew with the declaration of the current language.
    EXPECT_EQ(0u, japanese.find("<?xml version=\"1.0\" encoding=\"x-sjis\"?>\n<surveyLog>\n<diagOutput "));
    EXPECT_EQ(0u, french.find("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<surveyLog>\n<diagOutput "));
}

TEST_F(SurveySaveTest, SavedSurveyThatDoesNotParseIsLeftOutOfTheLog) {
    // The text has its time stamp attributes intact and breaks off later, so the file must be left
    // out for failing to parse, not for lacking a stamp. Unlike a broken baseline it keeps its
    // name.
    WriteText(dir.File("survey-broken.xml"), "<diagOutput timeStamp='5' timeStampCaption='x'><category");
    EXPECT_EQ(0, Save(ServerSurvey()));
    EXPECT_EQ(1u, Count(File("surveylog.xml"), "<diagOutput "));
    EXPECT_TRUE(Exists("survey-broken.xml"));
}

TEST_F(SurveySaveTest, BoardPageFailureIsReturned) {
    // The page goes to state/vxo-survey.html, which cannot be created while "state" is a plain
    // file. Save() also checks that the unwritten list stays empty, so this failure shows only in
    // the return value.
    WriteText(dir.File("state"), "a file where the state directory should be");
    EXPECT_EQ(-1, Save(ServerSurvey()));
    EXPECT_TRUE(Exists("surveylog.xml"));
}

// Each survey file that cannot be written is reported with its cause; the
// others are still written.
TEST_F(SurveySaveTest, AFileThatCannotBeWrittenIsReported) {
    WriteText(dir.File("surveylog.xml"), "");
    std::filesystem::create_directory(dir.File("log.xml"));  // a directory where the log goes
    EXPECT_EQ(Unwritten(ServerSurvey()), (std::set<std::string>{"log.xml: Is a directory"}));
    EXPECT_TRUE(Exists(datedName));
    EXPECT_NE(std::string::npos, File("surveylog.xml").find("<surveyLog>"));

    // A survey directory below a file: nothing can be written.
    WriteText(dir.File("plain"), "a file");
    // The path runs through a regular file, so the system answers "Not a directory" for each file.
    // The factory file is not in the list because FACTORY is unset.
    SetSurveyDirectory(dir.File("plain/survey"));
    EXPECT_EQ(Unwritten(ServerSurvey()),
              (std::set<std::string>{"surveybase.xml: Not a directory", std::string(datedName) + ": Not a directory",
                                     "log.xml: Not a directory", "surveylog.xml: Not a directory"}));
}

// On a full disk and on a read-only one (a small file system of the test's
// own mount namespace) the files are reported, and the ones already there
// stay whole, with no temporary file beside them.
TEST_F(SurveySaveTest, AFullOrReadOnlyDiskKeepsTheFilesThere) {
    // Only the Inside outcome goes on to the body below; the other two leave the test here.
    switch (PrivateNamespaces::Outcome(dir)) {
    case PrivateNamespaces::Inside: break;
    case PrivateNamespaces::Unavailable: SKIP_FOR_WANT_OF("namespaces", "no private mount namespace here");
    case PrivateNamespaces::Done: return;
    }
    std::string disk = dir.File("disk");
    ScopedSmallDisk small(disk);
    if (!small.Mounted())
        SKIP_FOR_WANT_OF("namespaces", "no file system can be mounted here");
    SetSurveyDirectory(disk);
    const std::string kept = "<surveyLog>\n</surveyLog>\n";
    // The log has to be written before the disk is filled, as there is no room for it afterwards.
    WriteText(disk + "/surveylog.xml", kept);
    small.Fill();

    const char* const full = ": No space left on device";
    EXPECT_EQ(Unwritten(ServerSurvey()),
              (std::set<std::string>{std::string("surveybase.xml") + full, datedName + std::string(full),
                                     std::string("log.xml") + full, std::string("surveylog.xml") + full}));
    // A failed save must not truncate the old log, so new content may not be written straight over
    // it.
    EXPECT_EQ(ReadText(disk + "/surveylog.xml"), kept);
    EXPECT_EQ(Entries(disk), (std::set<std::string>{"filler", "surveylog.xml"}));

    // The filler goes while the disk is still writable. With space free again, the read-only state
    // is the only cause left for the failures below.
    std::filesystem::remove(disk + "/filler");
    ASSERT_TRUE(small.MakeReadOnly());
    const char* const readOnly = ": Read-only file system";
    EXPECT_EQ(Unwritten(ServerSurvey()),
              (std::set<std::string>{std::string("surveybase.xml") + readOnly, datedName + std::string(readOnly),
                                     std::string("log.xml") + readOnly, std::string("surveylog.xml") + readOnly}));
    EXPECT_EQ(ReadText(disk + "/surveylog.xml"), kept);
    EXPECT_EQ(Entries(disk), (std::set<std::string>{"surveylog.xml"}));
}

TEST(SurveyHtml, RowsSkipMarkedElementsAndAlternateColours) {
    struct Case {
        const char* element;
        int indent;
        const char* row;  // empty: no row
    };
    // The order matters, because one row counter runs through all cases and picks the colour: even
    // rows are FFFFFF, odd ones EEEEEE. The three hidden properties use up no row, so "Odd" is row
    // 2 and white. A logical of -1 and a techDetail of 0 do not hide a property. Each indent level
    // adds three &nbsp; before the caption.
    const Case cases[] = {
        {"<property caption='Size' value='16 GB'/>", 1,
         "<tr bgcolor='FFFFFF'><td>&nbsp;&nbsp;&nbsp;</td><td>&nbsp;&nbsp;&nbsp;Size</td><td>16 GB</td></tr>\n"},
        {"<structure caption='Link'><property caption='x' value='y'/></structure>", 2,
         "<tr bgcolor='EEEEEE'><td>&nbsp;&nbsp;&nbsp;</td><td colspan=2><b>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
         "Link</b></td></tr>\n"},
        {"<property caption='Ring' value='4' techDetail='2'/>", 1, ""},
        {"<property caption='Raw' value='00' hexData='1'/>", 1, ""},
        {"<property caption='Group' value='' logical='3'/>", 1, ""},
        {"<property caption='Odd' value='-1' logical='-1' techDetail='0'/>", 0,
         "<tr bgcolor='FFFFFF'><td>&nbsp;&nbsp;&nbsp;</td><td>Odd</td><td>-1</td></tr>\n"},
        {"<property caption='&lt;b&gt;' value='\"&amp;\"'/>", 0,
         "<tr bgcolor='EEEEEE'><td>&nbsp;&nbsp;&nbsp;</td><td>&lt;b&gt;</td><td>&quot;&amp;&quot;</td></tr>\n"},
    };
    int rows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        EXPECT_EQ(c.row, SurveyHtmlRow(XmlObject(c.element), c.indent, &rows));
    }
    // Seven cases less the three hidden ones leave four counted rows.
    EXPECT_EQ(4, rows);
}

}  // namespace
