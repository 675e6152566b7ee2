// The server's ini files: the line grammar, which file may set which key,
// the generated home-page files, the local-access keys, the agent
// configuration's ini search and the home-page rules.
#include "testsupport/CaseName.h"
#include "testsupport/FileRoom.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/HomePageFiles.h"
#include "webserver/services/ini/IniFiles.h"
#include "webserver/services/tests/ServicesTestSupport.h"
#include "testsupport/webserver/TestCertificates.h"
#include "webserver/tls/TrustedCertificate.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/WebServicesSeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Both generated files must begin with these exact bytes, including the CRLF line ends and the
// closing blank line. The tests build their expected texts by appending the section to it, so a
// change to the header the server writes has to be made here too.
const std::string generatedHeader =
    "; This is a generated file.  It will be modified each time an\r\n"
    "; WEXO is started.  Editing changes made to this file will not\r\n"
    "; be reflected until the affected WEXO's are restarted.  The\r\n"
    "; proper way to make configuration changes is to use the OPTIONS\r\n"
    "; link on the home page.\r\n"
    "\r\n";

// Gives each test its own directory tree and server instance. A test writes any of three ini
// files, runs ReadServerIniFiles on them and looks at the flags and strings in ws, or saves and
// compares the files that come out. The main file lies in html and is only read; the home-page
// file and the extra file lie in homepage and are the two a save rewrites.
class IniFiles : public ::testing::Test {
protected:
    // The order of these three members matters: instance is constructed from base, and ws is taken
    // from instance. Destruction runs the other way round, so the instance goes before the
    // directory object it was given.
    ScratchDir base;
    ServicesInstance instance{base, "sentrid", 49400, 1};
    WorkingSet* ws = instance.get();

    // The directories have to exist before a test writes its files or saves. The options are reset
    // last, so that a test starts from the defaults and not from what an earlier step set.
    void SetUp() override {
        fs::create_directories(base.File("html"));
        fs::create_directories(base.File("homepage"));
        ResetUserOptions(ws);
    }
    // Runs before the fixture's members are destroyed, so ws can still be used here. A test may
    // already have deleted the agent configuration itself or never set one up, so the call also
    // has to cope with an empty list.
    void TearDown() override {
        DeleteAgentConfiguration(ws);
        FreeClientSSLContext(ws);
    }

    // Writes the file a user edits by hand; no test expects a save to change it.
    void WriteMain(const std::string& text) { base.Write("html/tzkwexd.ini", text); }
    void WriteHome(const std::string& text) { base.Write("homepage/tzkwexd.ini", text); }
    void WriteHomeExtra(const std::string& text) { base.Write("homepage/tzkwexdx.ini", text); }
    // Reads the file from disk at each call, so a test sees what a save left there and not text
    // held in memory.
    std::string Home() { return ReadTextFile(base.File("homepage/tzkwexd.ini")); }
    std::string HomeExtra() { return ReadTextFile(base.File("homepage/tzkwexdx.ini")); }
    // OptionString holds the applied settings as name=value entries joined by semicolons. It can
    // be null, which is given here as an empty string because a std::string must not be built from
    // a null pointer.
    std::string Options() { return ws->OptionString ? ws->OptionString : ""; }
    // The flag works in reverse: the bit is set while anonymous access is off, hence the negation.
    bool AnonymousAccessOn() { return !(ws->Flags & WsOptionAnonymousAccess); }
    void Read() { ReadServerIniFiles(ws); }
    // Stands for one start of the server: the files are read into ws, then the two generated files
    // are written from it. Calling it twice with ResetUserOptions between the calls plays a
    // restart that reads its own output.
    void ReadAndSave() {
        ReadServerIniFiles(ws);
        TzkWexoSaveTzkwexdIniFile(ws);
    }
};

// Which of the three files may set a key, and how records are taken.
struct ReadCase {
    // Besides labelling the case, the name is compared in the test body to pick the two cases
    // whose over-long part is added there, so renaming either of those breaks it.
    const char* name;
    const char* main;
    const char* home;
    const char* homeExtra;
    bool anonymousAccess;     // the AnonymousAccess option afterwards
    const char* recorded;     // an entry expected in the configuration string, or ""
    const char* notRecorded;  // a keyword expected nowhere in it, or ""
};

// An empty text for a file means the file is not created. The cases rest on where a key may stand:
// AnonymousAccess is taken from the home-page file but not from the extra file, TrustMode the
// other way round, and the main file may set both.
const ReadCase readCases[] = {
    {"OnlyCommentsAndBlanks", "; a comment\r\n\r\n   \r\n; [WEXDConfiguration]\r\n; AnonymousAccess=yes\r\n", "", "",
     false, "", "AnonymousAccess"},
    {"LowerCaseHeaderSelects", "[wexdconfiguration]\r\nAnonymousAccess=yes\r\n", "", "", true, "AnonymousAccess=yes",
     ""},
    {"HeaderWithTrailingBlankSelectsNothing", "[WEXDConfiguration] \r\nAnonymousAccess=yes\r\n", "", "", false, "",
     "AnonymousAccess"},
    {"YesWithBlanksAroundTheEqualsSign", "[WEXDConfiguration]\nAnonymousAccess   =   YeS\n", "", "", true,
     "AnonymousAccess=YeS", ""},
    {"PlacementOneKeyInTheExtraFileIsIgnored", "", "", "[WEXDConfiguration]\r\nAnonymousAccess=yes\r\n", false, "",
     "AnonymousAccess"},
    {"PlacementOneKeyInTheHomePageFileIsApplied", "", "[WEXDConfiguration]\r\nAnonymousAccess=yes\r\n", "", true,
     "AnonymousAccess=yes", ""},
    {"PlacementTwoKeyInTheHomePageFileIsIgnored", "", "[WEXDConfiguration]\r\nTrustMode=TrustByAll\r\n", "", false, "",
     "TrustMode"},
    {"PlacementTwoKeyInTheExtraFileIsApplied", "", "", "[WEXDConfiguration]\r\nTrustMode=TrustByAll\r\n", false,
     "TrustMode=TrustByAll", ""},
    {"UnknownKeyOnlyFromMainOrExtraFile", "", "[WEXDConfiguration]\r\nColour=blue\r\n", "", false, "", "Colour"},
    // Values are checked by their types as on the options page.
    {"UnknownKeyInTheExtraFileIsIgnored", "", "", "[WEXDConfiguration]\r\nColour=blue\r\n", false, "", "Colour"},
    {"UnknownKeyInTheMainFileIsIgnored", "[WEXDConfiguration]\r\nColour=blue\r\n", "", "", false, "", "Colour"},
    {"LanguageOfDotsIsRefused", "", "[WEXDConfiguration]\r\nDefaultLanguage=..\r\n", "", false, "", "DefaultLanguage"},
    {"LanguageWithASlashIsRefused", "", "[WEXDConfiguration]\r\nDefaultLanguage=E/G\r\n", "", false, "",
     "DefaultLanguage"},
    {"LanguageOfLettersIsTaken", "", "[WEXDConfiguration]\r\nDefaultLanguage=jpn\r\n", "", false, "DefaultLanguage=jpn",
     ""},
    {"ValueHoldingASecondEntryIsRefused", "", "[WEXDConfiguration]\r\nSleepModeCheck=on;RequestLogging=on\r\n", "",
     false, "", "RequestLogging"},
    {"NumberWithMoreAfterItIsRefused", "", "", "[WEXDConfiguration]\r\nKeyExpirationMins=9;Logging=off\r\n", false, "",
     "KeyExpirationMins"},
    {"DiscoveryIntervalZeroIgnored", "[WEXDConfiguration]\r\nDiscoveryInterval=0\r\n", "", "", false, "",
     "DiscoveryInterval"},
    {"DiscoveryIntervalSixtyOneIgnored", "[WEXDConfiguration]\r\nDiscoveryInterval=61\r\n", "", "", false, "",
     "DiscoveryInterval"},
    {"DiscoveryIntervalSixtyTaken", "[WEXDConfiguration]\r\nDiscoveryInterval=60\r\n", "", "", false,
     "DiscoveryInterval=60", ""},
    {"NameOfEightyCharactersIsEmpty", "[WEXDConfiguration]\r\nAnonymousAccess", "", "", false, "", "AnonymousAccess"},
    {"ValueOfTwoHundredSixtyCharactersIsEmpty", "[WEXDConfiguration]\r\nWQNameList=", "", "", false, "", "WQNameList"},
    {"RecordsBeforeTheFirstHeaderAreIgnored", "AnonymousAccess=yes\r\n[LoginUrls]\r\nUrl=/x\r\n", "", "", false, "",
     "AnonymousAccess"},
    {"FirstLineIsNotTrimmed", " [WEXDConfiguration]\r\nAnonymousAccess=yes\r\n", "", "", false, "", "AnonymousAccess"},
    {"FormFieldIsNeverRecorded", "[WEXDConfiguration]\r\nDebugInput=reset file\r\n", "", "", false, "", "DebugInput"},
    // A UTF-8 byte-order mark in front is no part of the first line.
    {"ByteOrderMarkBeforeTheHeaderOfTheExtraFile", "", "",
     "\xEF\xBB\xBF[WEXDConfiguration]\r\nTrustMode=TrustByAll\r\n", false, "TrustMode=TrustByAll", ""},
    {"ByteOrderMarkBeforeTheHeaderOfTheHomePageFile", "", "\xEF\xBB\xBF[WEXDConfiguration]\r\nAnonymousAccess=yes\r\n",
     "", true, "AnonymousAccess=yes", ""},
    {"ByteOrderMarkBeforeTheHeaderOfTheMainFile", "\xEF\xBB\xBF[WEXDConfiguration]\r\nAnonymousAccess=yes\r\n", "", "",
     true, "AnonymousAccess=yes", ""},
    {"ByteOrderMarkOnlyAtTheStart",
     "[WEXDConfiguration]\r\n\xEF\xBB\xBF"
     "AnonymousAccess=yes\r\n",
     "", "", false, "", "AnonymousAccess"},
    {"CommentInsideTheSection", "[WEXDConfiguration]\r\n;AnonymousAccess=no\r\nAnonymousAccess=on\r\n", "", "", true,
     "AnonymousAccess=on", ""},
};

// Joins the fixture with the parameter source, so each case runs with fresh directories and a
// fresh instance.
class IniReadCases : public IniFiles, public ::testing::WithParamInterface<ReadCase> {};

// Writes the files of one case, reads them once and checks the outcome twice: in the flag that
// takes effect and in the configuration string.
TEST_P(IniReadCases, TheFilesApplyOnlyTheirKeys) {
    const ReadCase& c = GetParam();
    // A copy, because two of the cases have text appended to it before it is written.
    std::string main = c.main;
    // The over-long cases get their long part here.
    if (std::string(c.name) == "NameOfEightyCharactersIsEmpty")
        main += std::string(80 - std::strlen("AnonymousAccess"), 's') + "=yes\r\n";
    // The value becomes 260 characters, one more than the longest that is taken. The name case
    // above works alike: the 15 characters of AnonymousAccess and 65 more make 80, where 79 would
    // still fit.
    if (std::string(c.name) == "ValueOfTwoHundredSixtyCharactersIsEmpty")
        main += std::string(260, 'n') + "\r\n";
    // Files without text are left out altogether, so most cases also show that a read copes with
    // missing files.
    if (!main.empty())
        WriteMain(main);
    if (*c.home)
        WriteHome(c.home);
    if (*c.homeExtra)
        WriteHomeExtra(c.homeExtra);
    Read();
    EXPECT_EQ(AnonymousAccessOn(), c.anonymousAccess);
    // With a semicolon at both ends, an entry can be searched for as ";name=value;" wherever it
    // stands. DiscoveryInterval=60 is then found as first or last entry, but would not match
    // DiscoveryInterval=600.
    std::string options = ";" + Options() + ";";
    if (*c.recorded) {
        EXPECT_NE(options.find(std::string(";") + c.recorded + ";"), std::string::npos) << options;
    }
    // Searched without semicolons or a value, so the keyword may not turn up even inside another
    // entry's value. That is what catches SleepModeCheck=on;RequestLogging=on being stored as one
    // string and later read as two settings.
    if (*c.notRecorded) {
        EXPECT_EQ(options.find(c.notRecorded), std::string::npos) << options;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IniReadCases, ::testing::ValuesIn(readCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             return CaseName(info.index, info.param.name);
                         });

// Each line a read drops goes once to the debug output, with its file, its
// line number and why; the lines taken are not named.
TEST_F(IniFiles, EachDroppedLineIsTracedOnceWithItsFileLineAndReason) {
    WriteMain(
        "Stray=1\r\n[WEXDConfiguration]\r\nAnonymousAccess=yes\r\n\r\nKeyExpirationMins=99999\r\n"
        "[LoginUrls]\r\nUrl=/in\r\nPage=/out\r\n");
    // This file ends its lines with LF alone and the next one with CR alone, while the main file
    // uses CRLF. The expected line numbers therefore hold only if all three line ends are counted.
    WriteHome("[WEXDConfiguration]\nTrustMode=TrustByAll\nColour=blue\n");
    WriteHomeExtra(
        "\xEF\xBB\xBF; first\r[WEXDConfiguration]\rAdministratorIPInclude=300.1.1.1\rWQNameList=\r"
        "SleepModeCheck=on\rWQNameList=wq1\r");
    std::string trace = base.File("trace.bug");
    // The output has to be started before the read and stopped before the trace file is read back,
    // so that the text compared below is complete.
    StartDebugOutput(nullptr, trace.c_str(), -1);
    Read();
    StopDebugOutput();
    std::string text = ReadTextFile(trace);
    const std::string main = base.File("html/tzkwexd.ini"), home = base.File("homepage/tzkwexd.ini"),
                      extra = base.File("homepage/tzkwexdx.ini");
    const std::string dropped[] = {
        main + " line 1 dropped (outside any section): Stray=1\n",
        main + " line 5 dropped (value refused by its option's type): KeyExpirationMins=99999\n",
        main + " line 8 dropped (not a login address): Page=/out\n",
        home + " line 2 dropped (not kept in this file): TrustMode=TrustByAll\n",
        home + " line 3 dropped (unknown option, not applied): Colour=blue\n",
        extra + " line 3 dropped (value refused by its option's type): AdministratorIPInclude=300.1.1.1\n",
        extra + " line 4 dropped (value empty or too long): WQNameList=\n",
        extra + " line 5 dropped (kept in tzkwexd.ini, not this file): SleepModeCheck=on\n",
    };
    size_t lines = 0;
    // Counts all reports in the trace. Comparing the count with the size of the list shows that
    // nothing else was reported, such as a comment, a blank line or a setting that was taken.
    for (size_t at = text.find(" dropped ("); at != std::string::npos; at = text.find(" dropped (", at + 1))
        ++lines;
    EXPECT_EQ(lines, std::size(dropped)) << text;
    for (const std::string& line : dropped) {
        size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << text;
        // Looks for a second copy after the first. If the line is missing, at is npos and at + 1
        // wraps to 0, so this search finds nothing either and only the expectation above fails.
        EXPECT_EQ(text.find(line, at + 1), std::string::npos) << line << "\n" << text;
    }
    // What was taken is applied.
    EXPECT_TRUE(AnonymousAccessOn());
    EXPECT_STREQ(GetProcessOptionValues().WQNameList, "wq1");
    EXPECT_EQ(std::string(ws->LoginUrls ? ws->LoginUrls : ""), "/in");
}

TEST_F(IniFiles, GeneratedFilesAreWrittenByteForByteAndRoundTrip) {
    // Holds one key of each kind: DiscoveryInterval belongs to the home-page file, TrustMode and
    // KeyExpirationMins to the extra file, Colour is unknown and DebugInput is a form field. Among
    // the login addresses, Url loses its trailing blanks, U is taken as a short form of Url, and
    // UrlX is refused.
    WriteMain(
        "[WEXDConfiguration]\r\nDiscoveryInterval=60\r\nTrustMode=TrustByName\r\nColour=blue\r\n"
        "DebugInput=reset file\r\nKeyExpirationMins=9\r\n[LoginUrls]\r\nUrl=/login/one  \r\nUrlX=/no\r\n"
        "U=/login/two\r\n");
    ReadAndSave();
    // AnonymousAccess and SleepModeCheck appear although no file set them: the home-page file
    // states them with their value false.
    const std::string home = generatedHeader +
                             "[WEXDConfiguration]\r\nDiscoveryInterval=60\r\nAnonymousAccess=false\r\n"
                             "SleepModeCheck=false\r\n";
    // Colour is missing here because unknown keys of the main file are not carried into a
    // generated file, and DebugInput because it is no setting.
    const std::string extra = generatedHeader +
                              "[WEXDConfiguration]\r\nTrustMode=TrustByName\r\nKeyExpirationMins=9\r\n";
    EXPECT_EQ(Home(), home);
    EXPECT_EQ(HomeExtra(), extra);
    EXPECT_EQ(std::string(ws->LoginUrls), "/login/one;/login/two");
    // Reads the same addresses a second time. Were they added to the list already held, it would
    // now contain four entries.
    ReloadServerIniFiles(ws);
    EXPECT_EQ(std::string(ws->LoginUrls), "/login/one;/login/two") << "a read makes the list anew";
    struct stat information;
    ASSERT_EQ(stat(base.File("homepage/tzkwexd.ini").c_str(), &information), 0);
    // The owner and the group may write the file and others may only read it. The mask removes the
    // file type bits that st_mode holds as well.
    EXPECT_EQ(information.st_mode & 0777, 0664u);
    // No temporary file is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(base.File("homepage")), fs::directory_iterator()), 2);

    // The next start reads its own output and writes the same bytes.
    ResetUserOptions(ws);
    // This time the home-page files exist and are read together with the main file, so a value
    // that changed its spelling or place on the way through would show as a difference.
    ReadAndSave();
    EXPECT_EQ(Home(), home);
    EXPECT_EQ(HomeExtra(), extra);
}

// A key of no table is never applied, yet each generated file keeps the
// ones it holds where they stand, at every start and every save of the
// options; the main file's stay in the main file, and a form's field adds
// none.
TEST_F(IniFiles, AGeneratedFileKeepsItsUnknownKeysWhereTheyStand) {
    WriteMain("[WEXDConfiguration]\r\nFromMain=1\r\n");
    WriteHome("[WEXDConfiguration]\r\nHomeKey=kept here\r\nAnonymousAccess=yes\r\n");
    // Traced through: "Colour = blue " loses its blanks, COLOUR is the same key in other case and
    // yields to the first, Empty has no value, DebugInput is a form field, and Elsewhere stands in
    // another section. Only Colour and Shade remain as unknown keys.
    WriteHomeExtra(
        "\xEF\xBB\xBF[WEXDConfiguration]\r\nColour = blue \r\nTrustMode=TrustByAll\r\nCOLOUR=second\r\n"
        "Shade=a]b\r\nEmpty=\r\nDebugInput=reset\r\n[Other]\r\nElsewhere=1\r\n");
    // HomeKey stood before AnonymousAccess in the input but comes after the known settings here. A
    // save writes the known keys first, then the unknown ones in the order they had among
    // themselves.
    const std::string home = generatedHeader +
                             "[WEXDConfiguration]\r\nAnonymousAccess=yes\r\nSleepModeCheck=false\r\n"
                             "HomeKey=kept here\r\n";
    const std::string extra = generatedHeader +
                              "[WEXDConfiguration]\r\nTrustMode=TrustByAll\r\nColour=blue\r\nShade=a]b\r\n";
    ReadAndSave();
    EXPECT_EQ(Home(), home);
    EXPECT_EQ(HomeExtra(), extra);
    // Being kept in a file must not mean being applied, so none of the names may show up in the
    // configuration string.
    for (const char* key : {"Colour", "HomeKey", "FromMain"})
        EXPECT_EQ(Options().find(key), std::string::npos) << key << " is applied: " << Options();

    // The next start, and a save after a form set a known and an unknown key.
    ResetUserOptions(ws);
    ReadAndSave();
    EXPECT_EQ(Home(), home);
    EXPECT_EQ(HomeExtra(), extra);
    // Tint is in no table and in neither file, so setting it changes nothing on disk.
    // KeyExpirationMins is known and shows that the same save does write a change.
    TzkWexoConfigureUserOptions(ws, "Tint", "red");
    TzkWexoConfigureUserOptions(ws, "KeyExpirationMins", "9");
    ASSERT_TRUE(TzkWexoSaveTzkwexdIniFile(ws));
    EXPECT_EQ(Home(), home);
    // The new setting goes in among the known ones, ahead of Colour and Shade, which keep their
    // order.
    EXPECT_EQ(HomeExtra(), generatedHeader +
                               "[WEXDConfiguration]\r\nTrustMode=TrustByAll\r\nKeyExpirationMins=9\r\nColour=blue\r\n"
                               "Shade=a]b\r\n");
}

// An unknown key of a generated file with a value, whatever its name and
// value hold, is kept as it reads through a start, a save and the next
// start, and is never applied. What no line of the file could give back
// as the same name and value is left out and told once; a key without a
// value is no setting and goes without a word.
struct UnknownKeyCase {
    const char* name;
    std::string line;  // as it stands in the file
    std::string kept;  // the line the file keeps, or ""
    const char* told;  // the reason told on the console, or none
};

// The pairs of 79 and 80 characters for a name and of 259 and 260 for a value mark the last length
// kept and the first refused. Three cases expect a message; Empty and Alone vanish without one.
const UnknownKeyCase unknownKeyCases[] = {
    {"UnderscoreInTheName", "My_Key=1", "My_Key=1", nullptr},
    {"EqualsSignInTheValue", "OddValue=a=b", "OddValue=a=b", nullptr},
    {"DashInTheName", "dash-key=x", "dash-key=x", nullptr},
    {"DotInTheNameBlanksAround", " dot.key = spaced value ", "dot.key=spaced value", nullptr},
    {"BracketsInTheValue", "Brackets=[a] ]b[", "Brackets=[a] ]b[", nullptr},
    {"SemicolonInTheValue", "Semi=a;b", "Semi=a;b", nullptr},
    {"BlanksInTheName", "Key With Blanks=1 2", "Key With Blanks=1 2", nullptr},
    {"AnAddressWithAQuery", "Colon:Key=http://x/?a=b&c=[d]", "Colon:Key=http://x/?a=b&c=[d]", nullptr},
    {"NameOf79Characters", std::string(79, 'n') + "=1", std::string(79, 'n') + "=1", nullptr},
    {"ValueOf259Characters", "Long=" + std::string(259, 'v'), "Long=" + std::string(259, 'v'), nullptr},
    {"NameOf80Characters", std::string(80, 'm') + "=1", "", "a name of 80 characters or more"},
    {"ValueOf260Characters", "Longer=" + std::string(260, 'w'), "", "a value of 260 characters or more"},
    {"NoName", "=orphan", "", "no name"},
    {"EmptyValue", "Empty=", "", nullptr},
    {"NoEqualsSign", "Alone", "", nullptr},
};

// All cases go into one file and one read, so they also show that a refused line does not disturb
// its neighbours.
TEST_F(IniFiles, UnknownKeysAreKeptAsTheyReadOrToldWhyNot) {
    std::string file = "[WEXDConfiguration]\r\nTrustMode=TrustByAll\r\n";
    for (const UnknownKeyCase& c : unknownKeyCases)
        file += c.line + "\r\n";
    WriteHomeExtra(file);
    WriteHome("[WEXDConfiguration]\r\nHome_Key=a=b\r\n");
    // The messages go to the standard error output. The capture has to begin before the read and
    // is ended by fetching the text, after which a new one may start.
    testing::internal::CaptureStderr();
    ReadAndSave();
    const std::string told = testing::internal::GetCapturedStderr();
    const std::string extra = HomeExtra();
    size_t toldCount = 0;
    for (const UnknownKeyCase& c : unknownKeyCases) {
        SCOPED_TRACE(c.name);
        if (!c.kept.empty()) {
            // The line ends on both sides make this a match of a whole line, so a kept line with
            // anything added before or after it fails.
            EXPECT_NE(extra.find("\r\n" + c.kept + "\r\n"), std::string::npos) << extra;
        }
        // Forty characters are enough to tell the cases apart and keep the search independent of
        // how much of a long line is printed. For the value of 260 characters this is "Longer="
        // and 33 of its letters.
        std::string named = c.line.substr(0, 40);
        if (c.told) {
            ++toldCount;
            size_t at = told.find(named);
            ASSERT_NE(at, std::string::npos) << told;
            // Searched from the place where the line is named, so the reason has to follow it; a
            // reason printed only for an earlier line does not count.
            EXPECT_NE(told.find(c.told, at), std::string::npos) << told;
            EXPECT_NE(told.find("tzkwexdx.ini line "), std::string::npos) << told;
            EXPECT_EQ(extra.find(named), std::string::npos) << extra;
        } else if (c.kept.empty()) {
            EXPECT_EQ(extra.find(c.line), std::string::npos) << extra;
        }
        // When kept is empty, find gives npos and the key comes out empty as well. Such cases are
        // skipped below, since an empty string is found in any text.
        std::string key = c.kept.substr(0, c.kept.find('='));
        if (!key.empty()) {
            EXPECT_EQ(Options().find(key), std::string::npos) << key << " is applied: " << Options();
        }
    }
    size_t lines = 0;
    // One message is expected for each of the three cases with a reason, so a line told twice, or
    // a message about a line that was kept, makes the count differ.
    for (size_t at = told.find("cannot be kept"); at != std::string::npos; at = told.find("cannot be kept", at + 1))
        ++lines;
    EXPECT_EQ(lines, toldCount) << told;
    EXPECT_NE(Home().find("\r\nHome_Key=a=b\r\n"), std::string::npos) << Home();

    // A save of the options, and the next start: the same lines, nothing told.
    TzkWexoConfigureUserOptions(ws, "KeyExpirationMins", "9");
    // Covers the save, the reset and the following start together. They stay silent because the
    // refused lines are no longer in the file.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(TzkWexoSaveTzkwexdIniFile(ws));
    ResetUserOptions(ws);
    ReadAndSave();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::string again = HomeExtra();
    size_t setting = again.find("KeyExpirationMins=9\r\n");
    ASSERT_NE(setting, std::string::npos) << again;
    // Takes out the one setting that was added. What is left must equal the earlier file byte for
    // byte, which checks the unknown lines and their order in one comparison.
    again.erase(setting, std::strlen("KeyExpirationMins=9\r\n"));
    EXPECT_EQ(again, extra);
    EXPECT_NE(Home().find("\r\nHome_Key=a=b\r\n"), std::string::npos) << Home();
}

// Separates two states that are easily confused: an empty configuration string still gives the
// section header with no keys under it, while a null one gives no text at all.
TEST_F(IniFiles, WithoutAConfigurationStringTheSectionIsLeftOut) {
    TzkWexoReplaceString(&ws->OptionString, "", &ws->MemoryRoot, &ws->MemoryGroup, "test", __LINE__);
    EXPECT_EQ(WEXDConfigurationText(ws, 2), "[WEXDConfiguration]\r\n");
    // Frees the string and leaves the pointer null, which is the state the next expectation needs.
    FreeAndClear(&ws->OptionString, "test", __LINE__);
    EXPECT_EQ(WEXDConfigurationText(ws, 2), "");
}

// Local access can be written as the single key LocalSecurityAccess or as the pair
// LocalAccessEnabled and LocalAccessType. Whichever form comes in, and from whichever file, a save
// must write both: the single key to the home-page file and the pair to the extra file.
TEST_F(IniFiles, LocalSecurityAccessFromAnyFileBecomesTheLocalAccessKeys) {
    const char* files[] = {"main", "home", "extra"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        // The files generated in the round before would switch local access on by themselves, so
        // they and the main file are removed before the next source is tried.
        fs::remove_all(base.File("homepage"));
        fs::create_directories(base.File("homepage"));
        fs::remove(base.File("html/tzkwexd.ini"));
        const std::string text = "[WEXDConfiguration]\r\nLocalSecurityAccess=on\r\n";
        if (std::string(file) == "main")
            WriteMain(text);
        else if (std::string(file) == "home")
            WriteHome(text);
        else
            WriteHomeExtra("[WEXDConfiguration]\r\nLocalAccessEnabled=yes\r\nLocalAccessType=Administrator\r\n");
        ResetUserOptions(ws);
        ReadAndSave();
        // Two flags describe the state: one says that local access is on, the other that it is not
        // for the administrator. Administrator access therefore needs the first set and the second
        // clear.
        EXPECT_TRUE(ws->Flags & WsOptionLocalAccessEnabled);
        EXPECT_FALSE(ws->Flags & WsLocalAccessNotAdministrator);
        // The input said "on" or "yes"; the generated files spell the value as "true".
        EXPECT_NE(Home().find("\r\nLocalSecurityAccess=true\r\n"), std::string::npos) << Home();
        EXPECT_NE(HomeExtra().find("\r\nLocalAccessEnabled=true\r\nLocalAccessType=Administrator\r\n"),
                  std::string::npos)
            << HomeExtra();
    }
    // An off value disables local access: no LocalAccessEnabled is written.
    fs::remove_all(base.File("homepage"));
    fs::create_directories(base.File("homepage"));
    WriteMain("[WEXDConfiguration]\r\nLocalSecurityAccess=off\r\n");
    ResetUserOptions(ws);
    ReadAndSave();
    EXPECT_FALSE(ws->Flags & WsOptionLocalAccessEnabled);
    // Looks for the common start of LocalAccessEnabled and LocalAccessType, so neither may be
    // present. LocalSecurityAccess does not contain that text and is checked on its own.
    EXPECT_EQ(HomeExtra().find("LocalAccess"), std::string::npos);
    EXPECT_EQ(Home().find("LocalSecurityAccess"), std::string::npos);
}

// The single key LocalSecurityAccess stands for administrator access. Writing it for anonymous
// access would give more rights at the next start, so only the pair in the extra file may record
// this state.
TEST_F(IniFiles, AnonymousLocalAccessIsKeptAsWritten) {
    WriteHomeExtra("[WEXDConfiguration]\r\nLocalAccessEnabled=true\r\nLocalAccessType=Anonymous\r\n");
    ReadAndSave();
    EXPECT_TRUE(ws->Flags & WsOptionLocalAccessEnabled);
    EXPECT_TRUE(ws->Flags & WsLocalAccessNotAdministrator);
    EXPECT_NE(HomeExtra().find("LocalAccessEnabled=true\r\nLocalAccessType=Anonymous\r\n"), std::string::npos);
    EXPECT_EQ(Home().find("LocalSecurityAccess"), std::string::npos);
}

TEST_F(IniFiles, ReloadDropsTheHeldTextAndKeepsSettingsTheFilesDoNotName) {
    WriteMain("[WEXDConfiguration]\r\nKeyExpirationMins=9\r\n");
    ReadAndSave();
    // Set in memory and not saved, so no file names it. Its survival shows that a reload lays the
    // files over the current options and does not begin from the defaults.
    TzkWexoConfigureUserOptions(ws, "WQNameList", "managers");
    // The saved home-page files win over the main file's old keys; its new
    // ones apply.
    WriteMain("[WEXDConfiguration]\r\nKeyExpirationMins=11\r\nTrustMode=TrustByAll\r\n");
    // KeyExpirationMins stays 9 because the saved extra file holds that value and outranks the 11
    // in the main file. TrustMode stands only in the main file, so nothing overrides it.
    ReloadServerIniFiles(ws);
    std::string options = ";" + Options() + ";";
    EXPECT_NE(options.find(";KeyExpirationMins=9;"), std::string::npos) << options;
    EXPECT_NE(options.find(";TrustMode=TrustByAll;"), std::string::npos) << options;
    EXPECT_STREQ(GetProcessOptionValues().WQNameList, "managers");
}

TEST_F(IniFiles, LineGrammar) {
    // Mixes CRLF and LF, indents some lines and ends without a line end, so the last record also
    // shows that the end of the text closes a line.
    const char text[] = "first line\r\n\r\n   ; comment\n  [Sec]  \n name = value \nnoequals\n[Other]\nx=1";
    const char* position = nullptr;
    int length = 0;
    std::vector<std::string> lines;
    // A null position starts at the beginning, and the call moves it on. Blank lines and comments
    // are skipped and leading blanks go, but trailing ones stay, as in "[Sec]  ". The line is
    // copied by its length, which marks where it ends.
    while (const char* line = GetIniLine(text, &position, &length, true))
        lines.push_back(std::string(line, static_cast<size_t>(length)));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"first line", "[Sec]  ", "name = value ", "noequals", "[Other]", "x=1"}));

    std::vector<std::string> records;
    position = nullptr;
    char name[IniNameSize], value[IniValueSize];
    for (;;) {
        // The section is found whatever the case of its name. Names and values come back trimmed,
        // and a line without an equals sign gives its text as the name with an empty value.
        TzkWexoGetSectionRecord(text, "sec", &position, &length, name, sizeof name, value, sizeof value);
        // A length of zero marks the end of the section. The loop stops at [Other], so x=1 is not
        // collected.
        if (length == 0)
            break;
        records.push_back(std::string(name) + "|" + value);
    }
    EXPECT_EQ(records, (std::vector<std::string>{"name|value", "noequals|"}));
    // The position has to be cleared before searching for another section, otherwise the search
    // would go on from where the last one stopped.
    position = nullptr;
    EXPECT_EQ(TzkWexoGetSectionRecord(text, "Missing", &position, &length, name, sizeof name, value, sizeof value),
              nullptr);
    EXPECT_EQ(length, 0);
}

struct RuleCase {
    const char* name;
    const char* record;
    const char* file;
    unsigned rules;
};

// Rules follow the file name after a semicolon and are joined by &. Copy and Use are
// interchangeable in front of a rule: UseNewer sets the same bit as CopyNewer. Fi is taken as a
// short form of File, whereas under another name such as Image the value is returned whole and
// sets no rule.
const RuleCase ruleCases[] = {
    {"NewerAndVersion", "File=index.htm;CopyNewer&UseVersion", "index.htm", HomePageCopyNewer | HomePageCopyVersion},
    {"NameAlone", "File=tzk*.gif", "tzk*.gif", 0},
    {"Always", "File = page.htm ; CopyAlways", "page.htm", HomePageCopyAlways},
    {"UseAlwaysWithBlanksBetweenRules", "Fi=a.htm;UseNewer&  UseAlways", "a.htm",
     HomePageCopyNewer | HomePageCopyAlways},
    {"OtherNameIsReturnedUncut", "Image=b.gif;CopyAlways", "b.gif;CopyAlways", 0},
    {"UnknownRuleSetsNothing", "File=c.htm;CopySometimes", "c.htm", 0},
};

class HomePageRuleCases : public IniFiles, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(HomePageRuleCases, TheEntryGivesItsFileAndRules) {
    const RuleCase& c = GetParam();
    // The second section also holds a File entry. It must not be returned, which the second call
    // below checks.
    WriteMain(std::string("[HomePageFiles]\r\n") + c.record + "\r\n[WEXDConfiguration]\r\nFile=x\r\n");
    unsigned long position = 0;
    int length = 0;
    // Starts with a value no case expects, so the cases with no rules pass only if the call really
    // stores 0.
    unsigned rules = 99;
    char file[260];
    ASSERT_NE(ApplyHomePageFiles(ws, &position, &length, file, sizeof file, &rules), nullptr);
    EXPECT_NE(length, 0);
    EXPECT_EQ(std::string(file), c.file);
    EXPECT_EQ(rules, c.rules);
    // The position was moved past the only entry, so this call finds no more and reports it by
    // both a null result and a length of zero.
    EXPECT_EQ(ApplyHomePageFiles(ws, &position, &length, file, sizeof file, &rules), nullptr);
    EXPECT_EQ(length, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HomePageRuleCases, ::testing::ValuesIn(ruleCases),
                         [](const testing::TestParamInfo<RuleCase>& info) {
                             return CaseName(info.index, info.param.name);
                         });

// Flattens the list of records and their files into strings of the form record:file:name:help, for
// example "/first:ext.ini:Ext:contents.hhc". A name or help entry that is null gives an empty
// part.
std::vector<std::string> AgentFiles(WorkingSet* ws) {
    std::vector<std::string> files;
    for (AgentRecord* record = ws->AgentConfiguration; record; record = record->Next)
        for (IniFileRecord* file = record->IniFiles; file; file = file->Next)
            files.push_back(std::string(record->Name) + ":" + file->FileName + ":" + (file->Name ? file->Name : "") +
                            ":" + (file->HelpContents ? file->HelpContents : ""));
    return files;
}

// Builds one directory for the root, one shared by two extensions and one that belongs to none.
// The expected list shows which files are collected, under which record, and which value wins.
TEST_F(IniFiles, TheAgentConfigurationCollectsEachIniFileOnce) {
    std::string shared = base.File("ext");
    base.Write("html/tzkwexd.ini", "[CommonHomePage]\r\nName=Home\r\n");
    // N is a short form of Name, and of two such lines the later one counts, so the file is listed
    // as "Base two".
    base.Write("html/base.ini", "[CommonHomePage]\r\nN=Base\r\nN=Base two\r\n");
    // Not collected, because .ini is not the end of its name. Also passed over are two.part.ini,
    // the file in the subdirectory sub, and dir.ini, which is a directory.
    base.Write("html/not.ini.txt", "");
    base.Write("ext/tzkwexd.ini", "[CommonHomePage]\r\nName=Never\r\n");
    base.Write("ext/ext.ini", "[CommonHomePage]\r\nName=Ext\r\nHelp=contents.hhc\r\nDescription=\r\n");
    base.Write("ext/two.part.ini", "");
    base.Write("ini/loose.ini", "Name=before any header\r\n[CommonHomePage]\r\nName=Loose\r\n");
    base.Write("ini/sub/deeper.ini", "");
    fs::create_directories(base.File("ini/dir.ini"));
    AddTestExtension(ws, instance.set, "/", base.File("html"));
    AddTestExtension(ws, instance.set, "/first", shared);
    // Shares its directory with /first, so its files are already listed there and it adds none,
    // yet it still gets a record of its own.
    AddTestExtension(ws, instance.set, "/second", shared);
    SetupAgentConfiguration(ws);
    std::vector<std::string> files = AgentFiles(ws);
    // A directory is listed in no fixed order, so the strings are sorted before the comparison.
    // The records are compared unsorted further down, because their order is part of what is
    // checked.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"/first:base.ini:Base two:", "/first:ext.ini:Ext:contents.hhc",
                                               "/first:tzkwexd.ini:Home:", "/first:tzkwexd.ini:Never:",
                                               "NonWEXO:loose.ini:Loose:"}));
    std::vector<std::string> names;
    for (AgentRecord* record = ws->AgentConfiguration; record; record = record->Next)
        names.push_back(record->Name);
    // The root "/" has no record here; the files of its directory are listed under /first. Files
    // from the ini directory go to the last record, NonWEXO.
    EXPECT_EQ(names, (std::vector<std::string>{"/first", "/second", "NonWEXO"}));
}

// The trust list hangs on the first record, so one must exist even when there is no extension to
// name it after. Its name is then empty, not null.
TEST_F(IniFiles, WithoutExtensionsTheFirstRecordIsEmptyAndHoldsTheTrustList) {
    fs::create_directories(base.File("certs"));
    WriteTestFile(base.File("certs/peer.pem"),
                  MakeTestCertificate(2048, EVP_sha256(), "peer.example", "unit").certificate);
    SetupAgentConfiguration(ws);
    ASSERT_NE(ws->AgentConfiguration, nullptr);
    EXPECT_STREQ(ws->AgentConfiguration->Name, "");
    EXPECT_EQ(ws->AgentConfiguration->Next, nullptr);
    const TrustedCertificate* trusted = ws->AgentConfiguration->TrustedCertificates;
    ASSERT_NE(trusted, nullptr) << "the trust list was not loaded into the first record";
    EXPECT_STREQ(trusted->CommonName, "peer.example");
    EXPECT_EQ(trusted->Next, nullptr);
    // Must leave the pointer null as well as free the records, because TearDown calls it again on
    // the same instance.
    DeleteAgentConfiguration(ws);
    EXPECT_EQ(ws->AgentConfiguration, nullptr);
}

// A save whose file cannot be written whole (the disk is full) says so,
// naming the file and the cause, and leaves both files as they were, with
// no copy beside them: when the second fails, the first is put back.
TEST_F(IniFiles, ASaveThatCannotBeWrittenLeavesBothFilesAsTheyWere) {
    // Both settings of DiscoveryInterval have two digits, so the home-page file keeps its length
    // while its content changes. The long or short WQNameList changes the length of the extra file
    // only.
    auto configure = [this](bool red) {
        ResetUserOptions(ws);
        TzkWexoConfigureUserOptions(ws, "DiscoveryInterval", red ? "20" : "10");
        TzkWexoConfigureUserOptions(ws, "WQNameList", red ? std::string(200, 'r').c_str() : "blue");
    };
    // The red state is saved first merely to learn how large its two files are. The blue one saved
    // after it is what must survive the failures.
    configure(true);
    ASSERT_TRUE(TzkWexoSaveTzkwexdIniFile(ws));
    const size_t redHome = Home().size(), redExtra = HomeExtra().size();
    // The second case needs a limit between the two sizes. With files of 400 and 600 bytes the
    // limits would be 200, which stops the first file, and 500, which lets the first through and
    // stops the second.
    ASSERT_LT(redHome, redExtra);
    configure(false);
    ASSERT_TRUE(TzkWexoSaveTzkwexdIniFile(ws));
    const std::string home = Home(), extra = HomeExtra();
    const struct {
        const char* name;
        rlim_t room;
        const char* failed;
    } cases[] = {
        {"the first file", redHome / 2, "tzkwexd.ini"},
        {"the second file", (redHome + redExtra) / 2, "tzkwexdx.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected = base.File(std::string("homepage/") + c.failed);
        int status = ExitStatusWithFileRoom(c.room, [&] {
            configure(true);
            std::string failed;
            bool saved = TzkWexoSaveTzkwexdIniFile(ws, &failed);
            // errno is read directly after the save, before another call could change it. EFBIG is
            // the error for a write beyond the permitted file size, so the cause has to come
            // through the save's own tidying up unchanged.
            return saved ? 1 : failed != expected ? 2 : errno != EFBIG ? 3 : 0;
        });
        EXPECT_EQ(status, 0) << "1 saved, 2 another file named, 3 another cause";
        EXPECT_EQ(Home(), home);
        EXPECT_EQ(HomeExtra(), extra);
        // Exactly the two ini files may remain; a third entry would be a temporary file or a
        // backup left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(base.File("homepage")), fs::directory_iterator()), 2);
    }
}

// A writer killed at any moment of a save leaves the old file or the new
// one, whole.
TEST_F(IniFiles, AWriterKilledDuringASaveLeavesAWholeFile) {
    // Two settings of different lengths, saved in turn.
    auto save = [this](bool red) {
        // Without the reset the TrustMode of a red save would still be set in the next blue one,
        // and the file would match neither of the two expected texts.
        ResetUserOptions(ws);
        if (red)
            TzkWexoConfigureUserOptions(ws, "TrustMode", "TrustByName");
        TzkWexoConfigureUserOptions(ws, "WQNameList", red ? std::string(200, 'r').c_str() : "blue");
        TzkWexoSaveTzkwexdIniFile(ws);
    };
    save(false);
    // Both texts are taken from undisturbed saves, so any mixture or shortened file found later
    // equals neither.
    const std::string blue = HomeExtra();
    save(true);
    const std::string red = HomeExtra();
    ASSERT_NE(blue, red);
    for (int round = 0; round < 20; ++round) {
        // Output still buffered at the fork would exist in both processes and could be printed
        // twice.
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            // The child has no way out of this loop, so it cannot go on into the rest of the test;
            // only the signal ends it.
            for (int n = 0;; ++n)
                save(n % 2 == 0);
        }
        // Must come before the kill: a failed fork returns -1, and kill with -1 would signal every
        // process this user may signal.
        ASSERT_GT(child, 0);
        // The delay grows from 2 ms in round 0 to 15.3 ms in round 19, so the signal meets the
        // writer at different points of a save.
        usleep(static_cast<useconds_t>(2000 + round * 700));
        kill(child, SIGKILL);
        // Waits until the child is really gone, so that nothing writes while the file is read, and
        // leaves no zombie behind.
        waitpid(child, nullptr, 0);
        std::string now = HomeExtra();
        EXPECT_TRUE(now == blue || now == red) << now;
    }
}

}  // namespace
