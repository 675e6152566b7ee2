// Help aggregation over real files: extensions registered in-process with
// their ini files and help beside them, the server's own help and the ini
// folder; every output compared byte for byte with a file written by hand,
// and every failure with its event.
#include "webserver/core/AgentConfiguration.h"
#include "webserver/core/EventLog.h"
#include "webserver/services/help/HelpAggregation.h"
#include "webserver/services/help/HelpSets.h"
#include "webserver/services/ini/IniFiles.h"
#include "webserver/services/tests/ServicesTestSupport.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/core/WebServicesSeam.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The texts below are written with "\n"; the files have CR LF.
std::string Crlf(const std::string& text) {
    // Each line feed gets a carriage return before it, whatever stood there. Text that has CR LF
    // already would end up with two, so it must pass through here only once.
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Without a page the Local line is left out, which makes a heading or a bare keyword, not an entry
// with an empty link.
std::string Object(const std::string& name, const std::string& local = "") {
    std::string text = "<li><object type=\"text/sitemap\">\n<param name=\"Name\" value=\"" + name + "\">\n";
    if (!local.empty())
        text += "<param name=\"Local\" value=\"" + local + "\">\n";
    return text + "</object>\n";
}

// Takes items, header and footer with plain "\n" and returns text ready to be written; the result
// must not go through Crlf again.
std::string Sitemap(const std::string& items, const std::string& header = "<html><body>\n",
                    const std::string& footer = "</body></html>\n") {
    return Crlf(header + "<ul>\n" + items + "</ul>\n" + footer);
}

// A test registers extensions, writes their ini and help files, calls Run and then compares
// outputs and events. Each test has its own scratch directory, so nothing carries over between
// tests.
class HelpAggregation : public ::testing::Test {
protected:
    // Built in this order: instance needs base, and ws points into what instance provides.
    ScratchDir base;
    ServicesInstance instance{base, "sentrid", 49400, 1};
    WorkingSet* ws = instance.get();

    void SetUp() override {
        fs::create_directories(base.File("html"));
        fs::create_directories(base.File("homepage"));
        // Events() reads this file back, so the path has to be set before Run.
        TzkWexoSetEventLogPath(base.File("events.log").c_str());
        TzkWexoSetLoggingWord(0xFFFFFFFFu);
    }
    void TearDown() override {
        // The log path is global, so it is reset here; otherwise events of later tests would still
        // go to this test's directory.
        TzkWexoSetEventLogPath(nullptr);
        DeleteAgentConfiguration(ws);
        FreeClientSSLContext(ws);
    }

    // The name becomes the start of the extension's links: "/one" gives "/one/help/probe.htm". The
    // order of calls matters too, as entries of extensions registered earlier come first in the
    // merged contents.
    void Extension(const char* name, const std::string& directory) {
        fs::create_directories(base.File(directory));
        AddTestExtension(ws, instance.set, name, base.File(directory));
    }
    // An ini file whose CommonHomePage names the help files given.
    void Ini(const std::string& file, const std::string& contents, const std::string& index = "",
             const std::string& search = "") {
        // An empty argument leaves its key out, so that kind of help is not named at all. That
        // differs from naming a file that does not exist, which is reported as an event.
        std::string text = "[CommonHomePage]\r\nName=Help\r\n";
        if (!contents.empty())
            text += "HelpContents=" + contents + "\r\n";
        if (!index.empty())
            text += "HelpIndex=" + index + "\r\n";
        if (!search.empty())
            text += "HelpSearch=" + search + "\r\n";
        base.Write(file, text);
    }
    // Files and extensions must be in place before the call. It may be called again in one test
    // and then reads the old help together with what was added since.
    void Run() { SetupAgentConfiguration(ws); }
    std::string Output(const char* name) { return ReadTextFile(base.File(std::string("homepage/") + name)); }
    bool OutputExists(const char* name) { return fs::exists(base.File(std::string("homepage/") + name)); }

    // The messages of the HELPFILE ERROR events, in order.
    std::vector<std::string> Events() {
        std::vector<std::string> messages;
        std::string text = ReadTextFile(base.File("events.log"));
        // The mark begins with the line feed before the event's heading, so the text is found only
        // at the start of a line.
        const std::string mark = "\nHELPFILE ERROR   Severity=1   ";
        for (size_t at = text.find(mark); at != std::string::npos;) {
            // The message starts on the line after the heading and runs up to the next mark, whose
            // own line feed is left out; the message keeps its final one. The cut looks for help
            // events only, so an event of another kind in between would become part of the
            // message.
            size_t start = text.find('\n', at + mark.size());
            size_t next = text.find(mark, at + 1);
            if (start == std::string::npos)
                break;
            messages.push_back(text.substr(start + 1, (next == std::string::npos ? text.size() : next) - start - 1));
            // The loop steps here: after the last event next is npos, which ends it.
            at = next;
        }
        return messages;
    }
};

// Written lines of a merged output: an object at `level` with its name and
// link lines.
std::string Written(int level, const std::string& name, const std::string& link = "") {
    // Each level is two spaces and the param lines stand one step deeper: at level 1 the object
    // has two spaces and its name four.
    std::string in(static_cast<size_t>(level) * 2, ' ');
    std::string text = in + "<li><object type=\"text/sitemap\">\n" + in + "  <param name=\"Name\" value=\"" + name +
                       "\">\n";
    if (!link.empty())
        text += in + "  <param name=\"Local\" value=\"" + link + "\">\n";
    return text + in + "</object>\n";
}

// The indent is one less than the level of the entries inside: Open(0) comes before Written(1,
// ...), and Open(1) before Written(2, ...).
std::string Open(int indent) { return std::string(static_cast<size_t>(indent) * 2, ' ') + "<ul>\n"; }
std::string Close(int indent) { return std::string(static_cast<size_t>(indent) * 2, ' ') + "</ul>\n"; }

TEST_F(HelpAggregation, ContentsOfSeveralExtensionsMergeByNameAndLink) {
    Extension("/one", "one");
    Extension("/two", "two");
    Extension("/ONE", "three");
    // The backslash of the ini path must come out as a slash in the links, as in
    // "/one/help/probe.htm".
    Ini("one/one.ini", "help\\toc.hhc");
    base.Write("one/help/toc.hhc", Sitemap("<li><object type=\"text/sitemap\">\n<param name=\"Name\" value=\"Tools\">\n"
                                           "</object>\n<ul>\n" +
                                           Object("Probe", "probe.htm") + "</ul>\n" + Object("Intro", "intro.htm")));
    // Without a directory: links of the prefix and the page.
    Ini("two/two.ini", "toc.hhc");
    // Tools has no link in either file, so both are the same book and Meter joins Probe under it.
    base.Write("two/toc.hhc", Sitemap(Object("Tools") + "<ul>\n" + Object("Meter", "meter.htm") + "</ul>\n" +
                                      Object("Intro", "start.htm")));
    // The same name and link (links match without case): one entry.
    Ini("three/three.ini", "help/toc.hhc");
    // Its link would be "/ONE/help/intro.htm", equal without case to the one of the first
    // extension. The entry adds nothing, and the first spelling of name and link stays.
    base.Write("three/help/toc.hhc", Sitemap(Object("intro", "intro.htm")));
    Run();
    // The contents keep the order of reading and are not sorted: Tools stays before Intro, and
    // Probe before Meter.
    EXPECT_EQ(Output(HelpContentsOutput),
              Crlf("<html><body>\n" + Open(0) + Written(1, "Tools") + Open(1) +
                   Written(2, "Probe", "/one/help/probe.htm") + Written(2, "Meter", "/two/meter.htm") + Close(1) +
                   // Equal names of different links: one book, members one level deeper.
                   Written(1, "Intro") + Open(1) + Written(2, "Intro", "/one/help/intro.htm") +
                   Written(2, "Intro", "/two/start.htm") + Close(1) + Close(0) + "</body></html>\n"));
    struct stat information;
    ASSERT_EQ(stat(base.File("homepage/tzkhelp.hhc").c_str(), &information), 0);
    // The group may write the file too. The usual umask of 022 would turn a newly created file
    // into 0644, so the exact bits are compared.
    EXPECT_EQ(information.st_mode & 0777, 0664u);
    EXPECT_TRUE(Events().empty());
    // Nothing named an index or a search file.
    EXPECT_FALSE(OutputExists(HelpIndexOutput));
    EXPECT_FALSE(OutputExists(HelpSearchOutput));
}

TEST_F(HelpAggregation, OwnHelpReadLaterStandsFirstAndKeepsItsHeaderAndFooter) {
    Extension("/one", "one");
    // ExtensionBase is searched before the first extension's directory:
    // the foreign file is read first, the own one (tzkwexd.ini) after it.
    Ini("html/foreign.ini", "toc.hhc");
    // The ini file lies in html but its help is found in the directory of the first extension, and
    // the links begin with "/one".
    base.Write("one/toc.hhc", Sitemap(Object("Probe", "probe.htm") + Object("Overview", "over.htm"),
                                      "<html><body class=\"one\">\n", "</body></html><!-- one -->\n"));
    Ini("one/tzkwexd.ini", "own\\help\\toc.hhc");
    // The reverse of the file above: the ini file lies with the extension, the help under html,
    // and the links carry no extension name, as in "/own/help/home.htm".
    base.Write("html/own/help/toc.hhc", Sitemap(Object("Overview", "overview.htm") + Object("Home", "home.htm"),
                                                "<html><body class=\"own\">\n", "</body></html><!-- own -->\n"));
    // The ini folder: its links begin with the record's name "NonWEXO".
    Ini("ini/loose.ini", "loose.hhc");
    base.Write("ini/loose.hhc", Sitemap(Object("Loose", "loose.htm")));
    Run();
    // Here the two Overview entries with different links stay separate on the top level instead of
    // forming a book, the server's own one in front. Header and footer are the own file's,
    // although another file was read before it.
    EXPECT_EQ(Output(HelpContentsOutput),
              Crlf("<html><body class=\"own\">\n" + Open(0) + Written(1, "Overview", "/own/help/overview.htm") +
                   Written(1, "Home", "/own/help/home.htm") + Written(1, "Probe", "/one/probe.htm") +
                   Written(1, "Overview", "/one/over.htm") + Written(1, "Loose", "NonWEXO/loose.htm") + Close(0) +
                   "</body></html><!-- own -->\n"));
}

TEST_F(HelpAggregation, ContentsFailuresKeepWhatWasMergedBefore) {
    Extension("/one", "one");
    Extension("/two", "two");
    Ini("one/one.ini", "toc.hhc");
    base.Write("one/toc.hhc", Sitemap(Object("First", "first.htm")));
    Ini("two/two.ini", "toc.hhc");
    // An object with two names: the entries before it are merged, the file
    // ends there.
    base.Write("two/toc.hhc", Sitemap(Object("Second", "second.htm") +
                                      "<li><object type=\"text/sitemap\">\n<param name=\"Name\" value=\"A\">\n"
                                      "<param name=\"Name\" value=\"B\">\n</object>\n" +
                                      Object("Never", "never.htm")));
    Run();
    // The last contents file failed: no output, though the first was good.
    EXPECT_FALSE(OutputExists(HelpContentsOutput));
    // The whole list is compared, so the good first file must not have caused an event.
    EXPECT_EQ(Events(), std::vector<std::string>{"Invalid state encountered while processing contents file.\n"});

    // A good file read after it: the output holds what the failed file
    // merged before its failure.
    Extension("/three", "three");
    Ini("three/three.ini", "toc.hhc");
    base.Write("three/toc.hhc", Sitemap(Object("Third", "third.htm")));
    // This run reads the broken file again, but now a good one follows and decides that the output
    // is written.
    Run();
    // Second stood before the bad object and is kept. Never stood after it and is missing, though
    // it is a good entry itself.
    EXPECT_EQ(Output(HelpContentsOutput),
              Crlf("<html><body>\n" + Open(0) + Written(1, "First", "/one/first.htm") +
                   Written(1, "Second", "/two/second.htm") + Written(1, "Third", "/three/third.htm") + Close(0) +
                   "</body></html>\n"));
}

TEST_F(HelpAggregation, IndexKeywordsFromSeveralFilesFormOneSortedList) {
    Extension("/one", "one");
    Extension("/two", "two");
    Ini("one/one.ini", "", "idx.hhk");
    // "memory" is the keyword; Running and About are its topics, given out of order so that the
    // sorting shows. "errors" is a keyword one level below it without topics.
    base.Write("one/idx.hhk",
               Sitemap("<li><object type=\"text/sitemap\">\n<param name=\"Name\" value=\"memory\">\n"
                       "<param name=\"Name\" value=\"Running\">\n<param name=\"Local\" value=\"run.htm\">\n"
                       "<param name=\"Name\" value=\"About\">\n<param name=\"Local\" value=\"about.htm\">\n"
                       "</object>\n<ul>\n" +
                       Object("errors", "") + "</ul>\n" +
                       "<li><object type=\"text/sitemap\">\n<param name=\"Name\" value=\"Zeta\">\n"
                       "<param name=\"Name\" value=\"Z\">\n<param name=\"Local\" value=\"z.htm\">\n</object>\n"));
    Ini("two/two.ini", "", "help/idx.hhk");
    base.Write("two/help/idx.hhk",
               Sitemap("<li><object type=\"text/sitemap\">\n<param name=\"Name\" value=\"Disk\">\n"
                       "<param name=\"Name\" value=\"Disk tests\">\n<param name=\"Local\" value=\"disk.htm\">\n"
                       "</object>\n"
                       "<li><object type=\"text/sitemap\">\n<param name=\"Name\" value=\"Memory\">\n"
                       "<param name=\"Name\" value=\"Limits\">\n<param name=\"Local\" value=\"limits.htm\">\n"
                       "</object>\n",
                       "<html><body class=\"two\">\n", "</body></html><!-- two -->\n"));
    // Without case the keywords sort as Disk, memory, Zeta, although Disk was read from the second
    // file; a comparison with case would put Zeta before memory. "Memory" joins the keyword that
    // is there, whose first spelling stays, and "errors" remains below it.
    Run();
    // The level is that of the keyword; its topic lines stand one step deeper, at four spaces for
    // level 1.
    auto topic = [](int level, const std::string& name, const std::string& link) {
        std::string in(static_cast<size_t>(level + 1) * 2, ' ');
        return in + "<param name=\"Name\" value=\"" + name + "\">\n" + in + "<param name=\"Local\" value=\"" + link +
               "\">\n";
    };
    // The topics go in between the name and the closing tag unchanged, so they must have been
    // built for the same level.
    auto keyword = [&](int level, const std::string& name, const std::string& topics) {
        std::string in(static_cast<size_t>(level) * 2, ' ');
        return in + "<li><object type=\"text/sitemap\">\n" + in + "  <param name=\"Name\" value=\"" + name + "\">\n" +
               topics + in + "</object>\n";
    };
    // The first file's header and footer; "Memory" once, with the topics of
    // both files sorted by title.
    EXPECT_EQ(Output(HelpIndexOutput),
              Crlf("<html><body>\n" + Open(0) + keyword(1, "Disk", topic(1, "Disk tests", "/two/help/disk.htm")) +
                   keyword(1, "memory",
                           topic(1, "About", "/one/about.htm") + topic(1, "Limits", "/two/help/limits.htm") +
                               topic(1, "Running", "/one/run.htm")) +
                   Open(1) + keyword(2, "errors", "") + Close(1) + keyword(1, "Zeta", topic(1, "Z", "/one/z.htm")) +
                   Close(0) + "</body></html>\n"));
}

// In an index a link belongs to the topic title before it. Here the only Name is the keyword, so
// the Local line has no title to go with, and the file is refused.
TEST_F(HelpAggregation, IndexLinkAfterTheKeywordIsRefused) {
    Extension("/one", "one");
    Ini("one/one.ini", "", "idx.hhk");
    base.Write("one/idx.hhk", Sitemap("<li><object type=\"text/sitemap\">\n<param name=\"Name\" value=\"Disk\">\n"
                                      "<param name=\"Local\" value=\"disk.htm\">\n</object>\n"));
    // With a file already there, its absence after the run proves that it was removed and not
    // merely left unwritten.
    base.Write("homepage/tzkhelp.hhk", "old");
    Run();
    EXPECT_FALSE(OutputExists(HelpIndexOutput));
    EXPECT_EQ(Events(), std::vector<std::string>{"Invalid state encountered while processing index file.\n"});
}

TEST_F(HelpAggregation, AKindNoIniFileNamesLeavesNoOutput) {
    Extension("/one", "one");
    Ini("one/one.ini", "toc.hhc");
    base.Write("one/toc.hhc", Sitemap(Object("Only", "only.htm")));
    // No ini file names an index or a search file, so these two are not replaced by anything; they
    // must go all the same, or the pages would offer help that is no longer registered.
    base.Write("homepage/tzkhelp.hhk", "an index of an earlier run");
    base.Write("homepage/tzkhelp.hhs", "a search file of an earlier run");
    Run();
    EXPECT_TRUE(OutputExists(HelpContentsOutput));
    EXPECT_FALSE(OutputExists(HelpIndexOutput));
    EXPECT_FALSE(OutputExists(HelpSearchOutput));
}

TEST_F(HelpAggregation, MissingHelpFilesAreReportedWithTheirPaths) {
    Extension("/one", "one");
    Ini("one/one.ini", "none.hhc", "none.hhk", "none.hhs");
    Run();
    std::string dir = base.File("one");
    // One event for each kind, in the order contents, index, search: a missing file of one kind
    // does not keep the others from being tried.
    EXPECT_EQ(Events(), (std::vector<std::string>{"Unable to open file named:  " + dir + "/none.hhc.\n",
                                                  "Unable to open file named:  " + dir + "/none.hhk.\n",
                                                  "Unable to open file named:  " + dir + "/none.hhs.\n"}));
    EXPECT_FALSE(OutputExists(HelpContentsOutput));
    EXPECT_FALSE(OutputExists(HelpIndexOutput));
    EXPECT_FALSE(OutputExists(HelpSearchOutput));
}

// Each argument is a whole section with its heading, and they are joined in the order given. A
// test may therefore swap the sections or leave one empty, whatever the parameters are called.
std::string SearchFile(const std::string& topics, const std::string& keywords, const std::string& stopWords) {
    return Crlf(topics + keywords + stopWords);
}

// One help file of a kind and what its run reports.
struct FailureCase {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* label;
    const char* key;   // the ini key
    std::string text;  // the help file
    // The complete list in order; a case with two events fails if either is missing.
    std::vector<std::string> events;
};

std::string List(const std::string& items) { return Crlf("<html>\n<ul>\n" + items + "</ul>\n</html>\n"); }

// Must stay above failureCases, which uses it: objects of one source file are initialized in the
// order they are defined.
const std::string objectTag = "<li><object type=\"text/sitemap\">\n";

// The text before the faulty place is well formed, so that the reader gets as far as the check
// meant. In SearchTopicLineWithoutPage the page lacks its closing quote: the line is reported, and
// then the count as well, since no topic was read where 1 was announced. ContentsEmptyList is read
// without an error and fails only when written. In IndexTopicWithoutKeyword "Deep" stands two
// lists below "K", with no keyword on the level between.
const FailureCase failureCases[] = {
    {"ContentsWithoutList",
     "HelpContents",
     Crlf("<html>no list</html>\n"),
     {"Invalid data encountered in contents file.\n"}},
    {"ContentsTagNeverClosed",
     "HelpContents",
     Crlf("<html>\n<ul>\n<li><object type=\"text/sitemap\""),
     {"Invalid data encountered in contents file.\n"}},
    {"ContentsListsLeftOpen",
     "HelpContents",
     Crlf("<html>\n<ul>\n" + Object("A", "a.htm")),
     {"Invalid data encountered in contents file.\n"}},
    {"ContentsNameWithoutValue",
     "HelpContents",
     List(objectTag + "<param name=\"Name\" >\n</object>\n"),
     {"Invalid line encountered in contents file.\n"}},
    {"ContentsLocalWithoutValue",
     "HelpContents",
     List(objectTag + "<param name=\"Name\" value=\"A\">\n<param name=\"Local\" val=\"a\">\n</object>\n"),
     {"Invalid state encountered while processing contents file.\n"}},
    {"ContentsObjectOutsideAnItem",
     "HelpContents",
     List("<object type=\"text/sitemap\">\n</object>\n"),
     {"Invalid state encountered while processing contents file.\n"}},
    {"ContentsEmptyList",
     "HelpContents",
     List(""),
     {"An error occurred while writing either the contents or index file.\n"}},
    {"IndexNameOutsideAnObject",
     "HelpIndex",
     List("<li><param name=\"Name\" value=\"A\">\n"),
     {"Invalid data encountered in index file.\n"}},
    {"IndexNameWithoutValue",
     "HelpIndex",
     List(objectTag + "<param name=\"Name\" >\n</object>\n"),
     {"Invalid line encountered while processing index file.\n"}},
    {"IndexObjectWithoutName",
     "HelpIndex",
     List(objectTag + "</object>\n"),
     {"Invalid state encountered while processing index file.\n"}},
    {"IndexTopicWithoutKeyword",
     "HelpIndex",
     List(objectTag + "<param name=\"Name\" value=\"K\">\n</object>\n<ul>\n<ul>\n" + objectTag +
          "<param name=\"Name\" value=\"Deep\">\n</object>\n</ul>\n</ul>\n"),
     {"Error inserting an index entry.\n"}},
    {"SearchWithoutTopics",
     "HelpSearch",
     Crlf("[KEYWORDS=0]\n[STOPWORDS=0]\n"),
     {"Unable to find a [TOPICS=xxx] section.\n"}},
    {"SearchTopicCountNoNumber", "HelpSearch", Crlf("[TOPICS=x]\n"), {"Format error in [TOPICS=xxx] line.\n"}},
    {"SearchTopicLineWithoutPage",
     "HelpSearch",
     Crlf("[TOPICS=1]\n\"A\",\"a.htm\n"),
     {"Invalid data encountered in search file.\n",
      "The number of topics processed does not match the number indicated.\n"}},
    {"SearchWithoutKeywords",
     "HelpSearch",
     Crlf("[TOPICS=1]\n\"A\",\"a.htm\"\n"),
     {"Unable to find [KEYWORDS=xxx] section.\n"}},
    {"SearchKeywordCountNoNumber",
     "HelpSearch",
     Crlf("[TOPICS=1]\n\"A\",\"a.htm\"\n[KEYWORDS=]\n"),
     {"Format error in [KEYWORDS=xxx] line.\n"}},
    {"SearchKeywordWithoutQuotes",
     "HelpSearch",
     Crlf("[TOPICS=1]\n\"A\",\"a.htm\"\n[KEYWORDS=1]\nword, 1\n"),
     {"Invalid data encountered in search file.\n",
      "The number of keywords processed does not match the number indicated.\n"}},
    {"SearchStopWordCountNoNumber",
     "HelpSearch",
     Crlf("[TOPICS=1]\n\"A\",\"a.htm\"\n[KEYWORDS=1]\n\"a\",1\n[STOPWORDS=-1]\n"),
     {"Format error in [STOPWORDS=xxx] line.\n"}},
    {"SearchStopWordsMiscounted",
     "HelpSearch",
     Crlf("[TOPICS=1]\n\"A\",\"a.htm\"\n[KEYWORDS=1]\n\"a\",1\n[STOPWORDS=2]\nthe\n"),
     {"The number of items processed does not match the number indicated.\n"}},
    {"SearchWithoutKeywordEntries",
     "HelpSearch",
     Crlf("[TOPICS=1]\n\"A\",\"a.htm\"\n[KEYWORDS=0]\n[STOPWORDS=0]\n"),
     {"There are no search file entries to print.\n"}},
};

// The fixture is a gtest Test already, so only the parameter interface is added; TestWithParam
// would bring in a second Test base and make its members ambiguous.
class HelpFailureCases : public HelpAggregation, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HelpFailureCases, TheFailureIsReportedAndLeavesNoOutput) {
    const FailureCase& c = GetParam();
    Extension("/one", "one");
    // The ini file is written directly because the key changes with the case. The help file has
    // one name for all kinds, so the key alone decides how it is read.
    base.Write("one/one.ini", std::string("[CommonHomePage]\r\n") + c.key + "=help.txt\r\n");
    base.Write("one/help.txt", c.text);
    // All three outputs exist before the run. The kind under test must go because its file failed,
    // the other two because no ini file names them.
    for (const char* name : {HelpContentsOutput, HelpIndexOutput, HelpSearchOutput})
        base.Write(std::string("homepage/") + name, "of an earlier run");
    Run();
    EXPECT_EQ(Events(), c.events);
    EXPECT_FALSE(OutputExists(HelpContentsOutput));
    EXPECT_FALSE(OutputExists(HelpIndexOutput));
    EXPECT_FALSE(OutputExists(HelpSearchOutput));
}

// Without this function the cases would be named by number; the label makes a failure readable.
INSTANTIATE_TEST_SUITE_P(Cases, HelpFailureCases, ::testing::ValuesIn(failureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

TEST_F(HelpAggregation, SearchFilesAreRenumberedAndMerged) {
    Extension("/one", "one");
    Extension("/two", "two");
    Ini("one/one.ini", "", "", "help/find.hhs");
    // The reader has to accept comment lines, blank lines, leading spaces and spaces around the
    // comma. "probe" names topic 5 although this file has only three topics.
    base.Write("one/help/find.hhs", SearchFile("; topics of the first extension\n"
                                               "[TOPICS=3]\n\"Intro\",\"intro.htm\"\n\"Tools\" , \"tools.htm\"\n"
                                               "  \"Probe\",\"probe.htm\"\n\n",
                                               "[KEYWORDS=3]\n\"memory\", 1\n\"disk\",1\n\"probe\", 2, 5,3\n",
                                               "[STOPWORDS=3]\n\"the\"\n\"a\"\nof\n"));
    Ini("two/two.ini", "", "", "find.hhs");
    // Sections in another order: they are found wherever they stand.
    base.Write("two/find.hhs",
               SearchFile("[STOPWORDS=3]\n\"THE\"\non\nof\n", "[KEYWORDS=2]\n\"Memory\", 1\n\"bus\",2\n",
                          "[TOPICS=2]\n\"Meter\",\"meter.htm\"\n\"Bus\",\"bus.htm\"\n"));
    // Topic numbers are shifted by the topics read before: the second file starts after 3, so its
    // "Memory" 1 becomes 4 and "bus" 2 becomes 5. The numbers of a keyword come out largest first,
    // hence "memory" 4, 1 and "probe" 5, 3, 2. Equal stop words count once without regard to case,
    // which leaves 4 of 6, and quoted ones sort before plain ones. The counts in the headings are
    // those of the merged lists.
    Run();
    EXPECT_EQ(Output(HelpSearchOutput),
              Crlf("[TOPICS=5]\n\"Intro\",\"/one/help/intro.htm\"\n\"Tools\",\"/one/help/tools.htm\"\n"
                   "\"Probe\",\"/one/help/probe.htm\"\n\"Meter\",\"/two/meter.htm\"\n\"Bus\",\"/two/bus.htm\"\n"
                   "\n"
                   "[KEYWORDS=4]\n\"bus\", 5\n\"disk\", 1\n\"memory\", 4, 1\n\"probe\", 5, 3, 2\n"
                   "\n"
                   "[STOPWORDS=4]\n\"a\"\n\"the\"\nof\non\n"));
    EXPECT_TRUE(Events().empty());
}

TEST_F(HelpAggregation, SearchFailuresKeepWhatWasAddedBefore) {
    Extension("/one", "one");
    Extension("/two", "two");
    Extension("/three", "three");
    Extension("/four", "four");
    // One line fewer than the count: its topics stay, its keywords are not read.
    Ini("one/one.ini", "", "", "find.hhs");
    base.Write("one/find.hhs", SearchFile("[TOPICS=3]\n\"A\",\"a.htm\"\n\"B\",\"b.htm\"\n",
                                          "[KEYWORDS=1]\n\"never\",1\n", "[STOPWORDS=0]\n"));
    // No stop words: topics and keywords stay. Its topic 1 is the third one
    // of the run (the first file's two count).
    Ini("two/two.ini", "", "", "find.hhs");
    base.Write("two/find.hhs", SearchFile("[TOPICS=1]\n\"C\",\"c.htm\"\n", "[KEYWORDS=1]\n\"kept\",1\n", ""));
    // A topic number that is no number ends the file after the keyword.
    Ini("three/three.ini", "", "", "find.hhs");
    base.Write("three/find.hhs",
               SearchFile("[TOPICS=1]\n\"D\",\"d.htm\"\n", "[KEYWORDS=1]\n\"late\",1, x\n", "[STOPWORDS=0]\n"));
    // The last file is good: the output is written.
    Ini("four/four.ini", "", "", "find.hhs");
    base.Write("four/find.hhs",
               SearchFile("[TOPICS=1]\n\"E\",\"e.htm\"\n", "[KEYWORDS=1]\n\"end\",1\n", "[STOPWORDS=1]\nand\n"));
    // Topics add up to 2 + 1 + 1 + 1 = 5, and each file's numbers are shifted by the topics before
    // it: "kept" 1 + 2 = 3, "late" 1 + 3 = 4, "end" 1 + 4 = 5. Topics of a failed file must stay
    // counted, or the later links would point at the wrong pages.
    Run();
    // The third file causes the last two events: the "x" ends its keyword section, and that
    // keyword then does not count as processed, although "late" keeps the topic 1 read before the
    // "x".
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"The number of topics processed does not match the number indicated.\n",
                                        "Unable to find [STOPWORDS=xxx] section.\n",
                                        "Format error in topic links in [KEYWORDS=xxx] section.\n",
                                        "The number of keywords processed does not match the number indicated.\n"}));
    EXPECT_EQ(Output(HelpSearchOutput),
              Crlf("[TOPICS=5]\n\"A\",\"/one/a.htm\"\n\"B\",\"/one/b.htm\"\n\"C\",\"/two/c.htm\"\n"
                   "\"D\",\"/three/d.htm\"\n\"E\",\"/four/e.htm\"\n\n"
                   "[KEYWORDS=3]\n\"end\", 5\n\"kept\", 3\n\"late\", 4\n\n"
                   "[STOPWORDS=1]\nand\n"));
}

TEST_F(HelpAggregation, SearchSectionsAreFoundOnLinesThatBeginWithTheirName) {
    // The first line has the name too, but after a semicolon and other text, so it must be passed
    // over. The second matches in spite of its leading spaces and small letters.
    const char* text = "; [TOPICS=1] in a comment\r\n  [topics=2]\r\n\"a\",\"b\"\r\n[KEYWORDS=0]\r\n";
    const char* found = FindSearchSection(text, "TOPICS=");
    ASSERT_NE(found, nullptr);
    // The pointer leads into the text itself, at the bracket and not at the spaces before it; ten
    // characters are just this heading.
    EXPECT_EQ(std::string(found, 10), "[topics=2]");
    EXPECT_EQ(FindSearchSection(text, "STOPWORDS="), nullptr);
}

// Names normally end in a closing quote, which is left out so that it takes no part in the order.
// Without quotes a letter is lost instead: "abc" and "abd" are both compared as "ab" and are
// equal, and "b" against "aa" is an empty text against "a". An empty name has no last character to
// drop and sorts before "a". Case is ignored, so Zeta comes after memory.
TEST(HelpSortOrder, NamesCompareWithoutTheirLastCharacter) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    } const cases[] = {
        {"\"abc\"", "\"ABC\"", 0},
        {"\"ab\"", "\"abc\"", -1},
        {"\"abd\"", "\"abc\"", 1},
        {"abc", "abd", 0},
        {"b", "aa", -1},
        {"", "a", -1},
        {"\"Zeta\"", "\"memory\"", 1},
    };
    for (const Case& c : cases) {
        int order = HelpSortCompare(c.a, c.b);
        // Only the sign of the result counts, so it is reduced to -1, 0 or 1 before comparing.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " " << c.b;
    }
    // Stop words without quotes keep their last character.
    EXPECT_NE(StopWordCompare("abc", "abd"), 0);
    // With quotes on both sides the words are equal without case, as in HelpSortCompare; the
    // difference lies in words without quotes.
    EXPECT_EQ(StopWordCompare("\"abc\"", "\"ABC\""), 0);
    EXPECT_EQ(StopWordCompare("Of", "of"), 0);
}

}  // namespace
