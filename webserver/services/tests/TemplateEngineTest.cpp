// The page-template engine on files in a scratch directory: the token
// reader, the markup cases with form tags and both tag tables, parameters,
// translated blocks, includes, recursion and nesting, and what the request
// leaves behind.
#include "webserver/services/templates/BufferedStream.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpReply.h"
#include "webserver/core/ServerSecrets.h"
#include "webserver/client/HttpClient.h"
#include "webserver/services/templates/PageTemplates.h"
#include "testsupport/ScratchDir.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "testsupport/webserver/TemplateRequest.h"
#include "testsupport/webserver/TextFile.h"
#include "webserver/core/WorkingSet.h"

#include "testsupport/Eventually.h"
#include "testsupport/webserver/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <thread>
#include <sys/resource.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Argument(EXTENSION_CONTROL_BLOCK* ecb) {
    char* argument = nullptr;
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_GET_FORM_VALUE, nullptr, nullptr,
                               reinterpret_cast<uint32_t*>(&argument));
    return argument ? argument : "(none)";
}

int DateAndTime(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) { return writer(ecb, "%s", "DT") > 0 ? 2 : 0; }
int Date(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) { return writer(ecb, "%s", "D"), 4; }
int DiagID(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) { return writer(ecb, "%s", "ID"), 0; }
int DiagIDJavaScript(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) { return writer(ecb, "%s", "IDJS"), 0; }
int Echo(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) { return writer(ecb, "[%s]", Argument(ecb).c_str()), 0; }
int Nest(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) { return writer(ecb, "%s", "x<!.Date>y"), 0; }
int Self(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) { return writer(ecb, "%s", "s<!.Self>"), 0; }
int Fan(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) { return writer(ecb, "%s", "f<!.Fan><!.Fan><!.Fan>"), 0; }
extern const TagEntry table[];

// Expands a template of its own while its tag file is open: tags in it
// are not expanded.
int Inner(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    writer(ecb, "%s", "in:");
    int flags = 0;
    std::string path = std::string(request->Extension->UrlBase) + "/inner.frm";
    TzkWexoProcessHtmlForm(ecb, HSE_REQ_SEND_AS_FORM, 0, path.c_str(), table, request->TagStream, &flags, 0);
    return 0;
}

const TagEntry table[] = {
    {"DateAndTime", DateAndTime},
    {"Date", Date},
    {"DiagID", DiagID},
    {"DiagIDJavaScript", DiagIDJavaScript},
    {"Echo", Echo},
    {"Nest", Nest},
    {"Self", Self},
    {"Inner", Inner},
    {"Fan", Fan},
    {nullptr, nullptr},
};

class TemplateEngine : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string files = scratch.File("files");
    TemplateRequest t{scratch.File("base"), files};

    void SetUp() override {
        mkdir(scratch.File("base").c_str(), 0755);
        mkdir(files.c_str(), 0755);
    }
    // Expands the text as the template "page.frm" of the extension.
    std::string Run(const std::string& text, const std::string& query = "", const char* language = "ENG") {
        Write(files + "/page.frm", text);
        t.Begin(query, language);
        return t.Expand(files + "/page.frm", table);
    }
    std::vector<std::string> CacheFiles() {
        std::vector<std::string> names;
        std::string out = scratch.File("base") + "/cache";
        FILE* pipe = popen(("find " + out + " -type f 2>/dev/null").c_str(), "r");
        char line[1024];
        while (pipe && fgets(line, sizeof line, pipe))
            names.push_back(line);
        if (pipe)
            pclose(pipe);
        return names;
    }
};

TEST_F(TemplateEngine, TokensOfEachKind) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> tokens;
    };
    std::string longRun(3000, 'x');
    std::string longMarkup = "<" + std::string(3000, 'm') + ">";
    const Case cases[] = {
        {"words and blanks", "ab  cd", {"ab", "  ", "cd"}},
        {"markup then text", "<!.x>y", {"<!.x>", "y"}},
        {"markup cut by a line end", "<a\nb>", {"<a", "\n", "b>"}},
        {"markup cut by another opening", "<a<b>", {"<a", "<b>"}},
        {"text up to an opening", "a<b", {"a", "<b"}},
        {"backslash and tab alone", "\\x\ty", {"\\", "x", "\t", "y"}},
        {"line ends one by one", "a\r\n\r\nb", {"a", "\r", "\n", "\r", "\n", "b"}},
        {"tab and null inside markup", std::string("<!a\tb\0c>", 8), {std::string("<!a\tb\0c>", 8)}},
        {"high bytes are text", "\xC3\xA9t\xC3\xA9 x", {"\xC3\xA9t\xC3\xA9", " ", "x"}},
        {"long run is cut", longRun, {std::string(2047, 'x'), std::string(953, 'x')}},
        {"long markup is cut", longMarkup, {longMarkup.substr(0, 2047), std::string(954, 'm') + ">"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        Write(files + "/tokens", c.text);
        t.Begin();
        BufferedStream* in = OpenStream(t.request, (files + "/tokens").c_str(), "rb");
        std::vector<std::string> tokens;
        char token[TokenBufferSize];
        int n;
        while ((n = ReadToken(in, token, sizeof token)) > 0)
            tokens.push_back(std::string(token, static_cast<size_t>(n)));
        CloseStream(&in);
        EXPECT_EQ(tokens, c.tokens) << c.name;
    }
}

// Text goes out whole up to each "<!" wherever the "<" falls: inside a
// template held in memory, and in a large one read in fills, as the last
// byte of a fill or the first of the next.
TEST_F(TemplateEngine, TextAroundMarkupWhereverTheOpeningFalls) {
    struct Case {
        const char* name;
        std::string tail;
        std::string expanded;
    };
    const Case cases[] = {
        {"markup", "<!.DiagID>z", "IDz"},
        {"opening that is text, then markup", "<b<!.DiagID>", "<bID"},
        {"openings that are text", "<b>x</b><", "<b>x</b><"},
        {"opening before markup", "<<!.DiagID>>", "<ID>"},
        {"comment", "<!-- c -->", "<!-- c -->"},
        {"markup cut by a line end", "<!.DiagID\n>", "<!.DiagID\n>"},
    };
    const size_t fill = StreamBufferSize;
    // Held in memory; then read in fills, with the "<" at the end of one.
    const size_t lengths[] = {0, 5, TemplateTextMost + 3 * fill - 2, TemplateTextMost + 3 * fill - 1,
                              TemplateTextMost + 3 * fill};
    for (const Case& c : cases)
        for (size_t length : lengths) {
            std::string filler(length, 'a');
            EXPECT_EQ(Run(filler + c.tail + "<!.DiagID>"), filler + c.expanded + "ID") << c.name << " after " << length;
        }
}

TEST_F(TemplateEngine, TagLookupByPrefixCaseFormTagsAndTables) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"first row beginning with the name wins", "<!.Date>", "DT"},
        {"case ignored", "<!.dateandtime>|<!.DATEANDTIME>", "DT|DT"},
        {"empty name matches the first row", "<!.>|<!.=text>", "DT|DT"},
        {"other markup is copied, then looked up", "<!>", "<!>DT"},
        {"the longer row name is taken", "<!.DiagID>|<!.DiagIDJavaScript>", "ID|IDJS"},
        {"a row shorter than the name never matches", "<!.DiagIDJavaScriptX>|", "|"},
        {"argument after the first =", "<!.Echo=a=b>|<!.Echo>", "[a=b]|[(none)]"},
        {"tag output is expanded again", "<!.Nest>", "xDTy"},
        {"unknown tags and DOCFORM yield nothing", "a<!.Nothing>b<!.DOCFORM=tzkhsrf>c", "abc"},
        {"doctype and comments are copied", "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\"><!-- comment -->",
         "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\"><!-- comment -->"},
        {"markup over two lines is text", "<!.Da\nte> <!.Da<!.Date>", "<!.Da\nte> <!.DaDT"},
        {"a handler's own template gets no tags", "<!.Inner>", "in:<b>x</b>"},
    };
    Write(files + "/inner.frm", "<b>x<!.Date></b>");
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.text), c.expected) << c.name;
    // The handlers' results and the outermost level's bit go into the flags.
    Run("<!.Date><!.DateAndTime>");
    EXPECT_EQ(t.flags, 1 | 2);
}

TEST_F(TemplateEngine, FormTagsHideRowsKeepTheirFirstValueAndNewestComeFirst) {
    t.Begin();
    t.SetFormTag("Date", "first");
    t.SetFormTag("DATE", "second");
    EXPECT_EQ(t.Expand((Write(files + "/page.frm", "<!.Date>|<!.D>|<!.>"), files + "/page.frm"), table),
              "first|first|first");
    t.SetFormTag("Dx", "<!.DiagID>");
    EXPECT_EQ(t.Expand(files + "/page.frm", table), "first|ID|ID");
    EXPECT_EQ(t.flags & 1, 1);
}

TEST_F(TemplateEngine, ParametersWithDefaultsLastMatchAndEscaping) {
    struct Case {
        const char* query;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"url=abc&x=1", "<!^Url=none>", "abc"},
        {"x=1", "<!^Url=none>", "none"},
        {"x=1", "[<!^Url>]", "[]"},
        {"Url=1&Url=2", "<!^Url>", "2"},
        {"UrlX=1", "<!^Url=no>", "no"},
        {"a=b+c%21", "<!^a>", "b c!"},
        // A parameter is page text: markup and script in it never run.
        {"x=%3C!.Date%3E", "<!^x>", "&lt;!.Date&gt;"},
        {"x=%3Cscript%3E%22%27", "<!^x>", "&lt;script&gt;&quot;&#39;"},
        {"x=a%26b", "<!^x>", "a"},
        // Decoding happens once however often the data is read.
        {"a=%2541&b=1", "<!^a>|<!^a>|<!^b>", "%41|%41|1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.text, c.query), c.expected) << c.query << " " << c.text;
    std::string longName(520, 'n');
    EXPECT_EQ(Run("a<!^" + longName + "=x>b", "x=1"), "ab");
}

TEST_F(TemplateEngine, TranslatedBlocksAndSkipping) {
    const char* page = "<!=Title>HTTP Server Response<!/Title>";
    EXPECT_EQ(Run(page, "", nullptr), "HTTP Server Response");
    EXPECT_EQ(Run(page), "HTTP Server Response");
    mkdir((files + "/ENG").c_str(), 0755);
    Write(files + "/ENG/page.fmg",
          "<!=Other>no<!/Other>\n<!=Title>Antwort <!.Date><!=Other>x<!/Other>!<!/Title>\n<!=Title>again<!/Title>");
    // Marks of other names inside the block are dropped, their text stays.
    EXPECT_EQ(Run(page), "Antwort DTx!");
    // Inside the block everything disappears up to the matching end; another
    // end mark neither ends it nor is written.
    EXPECT_EQ(Run("a<!=Title>b <!.Date><!/Other>c<!#x.frm><!^q=d><!/title>e"), "aAntwort DTx!e");
    EXPECT_EQ(Run(page, "", "FRE"), "HTTP Server Response");
    // A file whose end mark comes first marks the name and writes nothing.
    Write(files + "/ENG/page.fmg", "<!/Title>text<!=Title>later<!/Title>");
    EXPECT_EQ(Run("a<!=Title>b<!/Title>c"), "ac");
    // A named translation file.
    Write(files + "/ENG/names.fmg", "<!=Word>Wort<!/Word>");
    EXPECT_EQ(Run("<!=Word=names>word<!/Word>"), "Wort");
    EXPECT_EQ(Run("<!=Word=../names>word<!/Word>"), "word");
}

TEST_F(TemplateEngine, IncludesRecursionAndNesting) {
    Write(files + "/part.htm", "[<!.Date>]");
    EXPECT_EQ(Run("a<!#part.htm>b"), "a[DT]b");
    // A page that includes itself: the comment one level in, the rest of
    // the page as usual.
    EXPECT_EQ(Run("A<!#page.frm>B"), "A<!-- Error; recursion or other error parsing " + files + "/page.frm -->B");
    // Names from markup stay below the extension's directory.
    Write(scratch.File("outside.htm"), "secret");
    EXPECT_EQ(Run("a<!#../outside.htm>b<!#/etc/hostname>c<!#>d"), "abcd");
    // A tag whose output holds itself nests to the limit, then ends like a
    // recursion.
    std::string nested = Run("<!.Self>");
    EXPECT_EQ(nested.find("<!-- Error; recursion or other error parsing "),
              std::string(TemplateNestingMost - 1, 's').size());
    EXPECT_EQ(nested.substr(0, TemplateNestingMost - 1), std::string(TemplateNestingMost - 1, 's'));
    EXPECT_EQ(t.request->FormStack, nullptr);
    EXPECT_EQ(t.request->TagStream, nullptr);
    // Output that names its tag three times would make 3^15 expansions: a
    // request makes a bounded number, the rest end like a recursion.
    std::string fanned = Run("<!.Fan>");
    for (size_t at; (at = fanned.find("<!--")) != std::string::npos;)
        fanned.erase(at, fanned.find("-->", at) + 3 - at);
    // The page itself is one of them.
    EXPECT_EQ(fanned, std::string(TemplateExpansionsMost - 1, 'f'));
}

// The reply sends the file the search found by the status the search took
// of it, and opens it: a file put under that name since is sent only when
// it passes the same checks by its own identity (a page's new copy, as a
// request a moment later would get), never a hard link to the server's key
// or to one of its ini files.
TEST_F(TemplateEngine, AFilePutInPlaceOfTheOneFoundIsSentOnlyWhenItIsNoSecret) {
    std::string key = scratch.File("base/") + ServerKeyFile;
    Write(key, "-----BEGIN PRIVATE KEY-----\n");
    std::string ini = scratch.File("base/") + "settings.ini";
    Write(ini, "[Server]\n");
    Write(scratch.File("other.txt"), "another file\n");
    const struct {
        const char* name;
        std::string replacement;  // linked in its place; empty: the file stays
        std::string sent;         // empty: not sent
    } cases[] = {
        {"unchanged", "", "plain\n"},
        {"another file", scratch.File("other.txt"), "another file\n"},
        {"the server's key", key, ""},
        {"an ini file", ini, ""},
    };
    std::string path = files + "/plain.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());
        Write(path, "plain\n");
        t.Begin();
        EXPECT_EQ(t.Expand(path, table, HSE_REQ_SEND_GENERIC_FILE, 1), "plain\n");
        ASSERT_STREQ(t.request->ReplyPath, path.c_str());
        if (!c.replacement.empty()) {
            ASSERT_EQ(unlink(path.c_str()), 0);
            ASSERT_EQ(link(c.replacement.c_str(), path.c_str()), 0);
        }
        t.request->StatusCode = 200;
        ProcessHttpFile(t.request);
        bool sent = !c.sent.empty();
        EXPECT_EQ(t.request->StatusCode, sent ? 200u : 404u);
        EXPECT_EQ(t.request->ReplyFileHeld, sent ? 1u : 0u);
        EXPECT_EQ(t.request->ContentLength, c.sent.size());
        ReleaseReplyFile(t.request);
        t.End();
    }
}

TEST_F(TemplateEngine, PagesAreExpandedOnlyFromTemplatesInMemoryAndTheCacheStaysEmpty) {
    Write(files + "/page.htm", "raw <!.Date>");
    t.Begin();
    EXPECT_EQ(t.Expand(files + "/page.htm", table, HSE_REQ_SEND_GENERIC_FORM, 1), "raw <!.Date>");
    EXPECT_STREQ(t.request->ReplyPath, (files + "/page.htm").c_str());
    unlink((files + "/page.htm").c_str());
    Write(files + "/page.frm", "form <!.Date>");
    // A request searches each path once.
    EXPECT_EQ(t.Expand(files + "/page.htm", table, HSE_REQ_SEND_GENERIC_FORM, 1), "");
    t.Begin();
    EXPECT_EQ(t.Expand(files + "/page.htm", table, HSE_REQ_SEND_GENERIC_FORM, 1), "form DT");
    EXPECT_EQ(t.result, 0);
    EXPECT_NE(std::string(t.request->ReplyPath).find("/cache/USER0000/PORT094D/test/page7"), std::string::npos)
        << t.request->ReplyPath;
    // A file sent as it is (2000) is never expanded.
    EXPECT_EQ(t.Expand(files + "/page.frm", table, HSE_REQ_SEND_GENERIC_FILE, 1), "form <!.Date>");
    EXPECT_EQ(t.Expand(files + "/missing.frm", table), "");
    EXPECT_EQ(t.result, 1);
    // The page and its tags' texts stay in memory.
    EXPECT_TRUE(CacheFiles().empty());
    t.End();
    EXPECT_TRUE(CacheFiles().empty());
    EXPECT_EQ(t.set.ws->Streams, nullptr);
}

// Output files are written only with the setting that keeps them.
TEST_F(TemplateEngine, AnOutputFileLeftBehindIsReplacedWhole) {
    t.set.ws->Flags |= WsRetainOutputFiles;
    t.Begin();
    Write(files + "/page.frm", "new <!.Date>");
    std::string first = (t.Expand(files + "/page.frm", table, HSE_REQ_SEND_AS_FORM, 1), t.request->ReplyPath);
    // The next page's name (the connection's number 7, then the page
    // number), with a file and a link already there.
    size_t number = first.rfind("page7") + 5;
    std::string stale = first.substr(0, number) +
                        std::to_string(std::stoul(first.substr(number, first.size() - number - 4)) + 1) + ".frm";
    Write(stale, "stale text that is longer than the page");
    symlink(scratch.File("victim").c_str(), (stale.substr(0, stale.size() - 4) + ".HHH").c_str());
    EXPECT_EQ(t.Expand(files + "/page.frm", table, HSE_REQ_SEND_AS_FORM, 1), "new DT");
    EXPECT_EQ(t.request->ReplyPath, stale);
    struct stat information;
    EXPECT_NE(lstat(scratch.File("victim").c_str(), &information), 0);
}

// Lets no further descriptor be opened: the lowest free one becomes the
// limit. The limit before.
struct rlimit UseUpDescriptors() {
    int lowest = dup(0);
    close(lowest);
    struct rlimit before, limit;
    getrlimit(RLIMIT_NOFILE, &before);
    limit = before;
    limit.rlim_cur = static_cast<rlim_t>(lowest);
    setrlimit(RLIMIT_NOFILE, &limit);
    return before;
}

// Takes every descriptor still free below the limit.
void FillDescriptors() {
    while (dup(0) >= 0) {
    }
}

std::string ReadAllOf(BufferedStream* in) {
    std::string text;
    for (int c; (c = ReadStreamByte(in)) >= 0;)
        text += static_cast<char>(c);
    return text;
}

TEST_F(TemplateEngine, StreamsWithoutDescriptorsGiveUpTheOldestFileAndGoOnWhereTheyStopped) {
    std::string big;
    for (int n = 0; big.size() < 3 * StreamBufferSize; ++n)
        big += "line " + std::to_string(n) + "\n";
    Write(files + "/big", big);
    Write(files + "/small", "small file");
    t.Begin();
    ChildResult child = RunInChild([&] {
        std::string failures;
        BufferedStream* oldest = OpenStream(t.request, (files + "/big").c_str(), "rb");
        std::string first;
        for (int n = 0; n < 100; ++n)
            first += static_cast<char>(ReadStreamByte(oldest));
        BufferedStream* page = OpenStream(t.request, (files + "/out").c_str(), "wb");
        WriteStreamText(page, "one ");
        struct rlimit before = UseUpDescriptors();
        // The newest read stream takes the oldest read stream's descriptor.
        BufferedStream* next = OpenStream(t.request, (files + "/small").c_str(), "rb");
        // (A file read to its end is closed at once.)
        if (oldest->File >= 0 || page->File < 0 || next->Error != StreamEndOfFile)
            failures += "the oldest read stream kept its file\n";
        if (ReadAllOf(next) != "small file")
            failures += "the new stream read wrong\n";
        // The oldest goes on at its offset, taking a descriptor back.
        if (first + ReadAllOf(oldest) != big)
            failures += "the oldest stream lost its place\n";
        // With no read stream holding a file, the write stream gives up
        // its own and appends when it writes again.
        FillDescriptors();
        BufferedStream* last = OpenStream(t.request, (files + "/small").c_str(), "rb");
        if (page->File >= 0 || page->Mode[0] != 'a' || last->Error != StreamEndOfFile)
            failures += "the write stream kept its file\n";
        WriteStreamText(page, "two ");
        WriteStreamText(page, "three");
        int closed = CloseStream(&page);
        if (ReadAllOf(last) != "small file")
            failures += "the last stream read wrong\n";
        // A missing file reads as empty without closing other files.
        BufferedStream* missing = OpenStream(t.request, (files + "/missing").c_str(), "rb");
        if (ReadStreamByte(missing) != -1 || missing->Error != ENOENT)
            failures += "a missing file did not read as empty\n";
        setrlimit(RLIMIT_NOFILE, &before);
        if (closed != 0 || ReadTextFile(files + "/out") != "one two three")
            failures += "the page is not whole: " + ReadTextFile(files + "/out") + "\n";
        std::cout << failures;
        return failures.empty() ? 0 : 1;
    });
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_EQ(child.output, "");
}

TEST_F(TemplateEngine, StreamsOfManyThreadsShareFewDescriptorsAndStayWhole) {
    std::string big;
    for (int n = 0; big.size() < 5 * StreamBufferSize; ++n)
        big += "word " + std::to_string(n) + " ";
    Write(files + "/big", big);
    HTTPRequest* request = t.Begin();
    const std::string bigPath = files + "/big", outPath = files + "/out";
    // Nothing in the child looks at the fixture while descriptors are few:
    // the sanitizers' type checks need descriptors of their own.
    ChildResult child = RunInChild([request, bigPath, outPath, big] {
        std::atomic<int> failures{0}, waiting{0}, finished{0};
        std::atomic<bool> go{false}, leave{false};
        std::vector<std::thread> threads;
        for (int n = 0; n < 8; ++n)
            threads.emplace_back([&failures, &waiting, &finished, &go, &leave, request, bigPath, outPath, n] {
                ++waiting;
                if (!Eventually([&go] { return go.load(); })) {
                    ++failures;
                    return;
                }
                for (int round = 0; round < 20; ++round) {
                    std::string out = outPath + std::to_string(n);
                    BufferedStream* in = OpenStream(request, bigPath.c_str(), "rb");
                    BufferedStream* page = OpenStream(request, out.c_str(), "wb");
                    char token[TokenBufferSize];
                    int length;
                    while ((length = ReadToken(in, token, sizeof token)) > 0)
                        WriteStreamBytes(page, token, static_cast<size_t>(length));
                    CloseStream(&in);
                    if (CloseStream(&page) != 0)
                        ++failures;
                }
                ++finished;
                if (!Eventually([&leave] { return leave.load(); }))
                    ++failures;
            });
        // A wait that ends without its condition leaves the threads where
        // they are: the child ends with them.
        if (!Eventually([&waiting] { return waiting == 8; })) {
            std::cout << "the threads did not start";
            std::fflush(nullptr);
            _exit(2);
        }
        // Three descriptors for eight threads, each with two streams; the
        // threads run before and end after, as the sanitizers' checks of
        // starting and ending threads need descriptors of their own.
        struct rlimit before = UseUpDescriptors();
        struct rlimit few;
        getrlimit(RLIMIT_NOFILE, &few);
        few.rlim_cur += 3;
        setrlimit(RLIMIT_NOFILE, &few);
        go = true;
        if (!Eventually([&finished] { return finished == 8; })) {
            setrlimit(RLIMIT_NOFILE, &before);
            std::cout << "the threads did not finish: " << finished.load();
            std::fflush(nullptr);
            _exit(2);
        }
        setrlimit(RLIMIT_NOFILE, &before);
        leave = true;
        for (std::thread& thread : threads)
            thread.join();
        for (int n = 0; n < 8; ++n)
            if (ReadTextFile(outPath + std::to_string(n)) != big)
                ++failures;
        std::cout << failures.load();
        return failures.load() == 0 ? 0 : 1;
    });
    EXPECT_EQ(child.exitCode, 0) << child.output;
}

TEST(TemplateText, UrlDecodeLookupParameterAndAddressRanges) {
    struct Decode {
        const char* text;
        const char* set;
        const char* expected;
    };
    const Decode decodes[] = {
        {"a%41+b", "+", "aA b"}, {"a%41+b", nullptr, "aA+b"}, {"100%", "+", "100%"},
        {"%4", "+", "%4"},       {"%zz%2f", "", "%zz/"},      {"", "+", ""},
    };
    for (const Decode& d : decodes) {
        std::string text = d.text;
        UrlDecode(&text[0], d.set);
        EXPECT_STREQ(text.c_str(), d.expected) << d.text;
    }

    ScratchDir scratch;
    TemplateRequest t(scratch.path, scratch.path);
    struct Lookup {
        const char* data;
        const char* key;
        const char* expected;  // none: not found
    };
    const Lookup lookups[] = {
        {"url=x&y=1", "Url=", "x&y=1"}, {"UrlX=1", "Url=", nullptr},    {"a=1&url=2\r\nx", "Url=", "2\r\nx"},
        {"url=1&URL=2", "Url=", "2"},   {"x=url%3D1", "Url=", nullptr}, {"url=", "Url=", ""},
    };
    for (const Lookup& l : lookups) {
        t.Begin(l.data);
        const char* found = LookupParameter(t.ecb, l.key);
        if (l.expected)
            EXPECT_STREQ(found, l.expected) << l.data;
        else
            EXPECT_EQ(found, nullptr) << l.data;
    }
    t.Begin("a=1", "ENG", "PUT");
    EXPECT_EQ(GetFormData(t.ecb), nullptr);

    IPRangeEntry second = {nullptr, 0x0500000A, 0x0900000A};  // 10.0.0.5 to 10.0.0.9
    IPRangeEntry first = {&second, 0x0100000A, 0x0100000A};
    IPRangeSet ranges = {&first, 2};
    std::string text = "old";
    FormatAddressRanges(&ranges, &text);
    EXPECT_EQ(text, "10.0.0.1;10.0.0.5-10.0.0.9");
    FormatAddressRanges(nullptr, &text);
    EXPECT_EQ(text, "");
}

TEST(TemplateText, LocalExtensionsAndTheHeadersOfAForwardedResponse) {
    ScratchDir scratch;
    TemplateRequest t(scratch.path, scratch.path, 2381);
    t.Begin();
    unsigned port = 77;
    int known = -1;
    EXPECT_EQ(TzkWexoIsLocalExtension(t.request, "/TEST", &port, &known), t.extension);
    EXPECT_EQ(port, 2381u);
    EXPECT_EQ(known, 1);
    std::snprintf(t.extension->HostInetPort, sizeof t.extension->HostInetPort, "%s", "49400");
    EXPECT_EQ(TzkWexoIsLocalExtension(t.request, "/test", &port, &known), nullptr);
    EXPECT_EQ(port, 49400u);
    EXPECT_EQ(known, 1);
    port = 77;
    EXPECT_EQ(TzkWexoIsLocalExtension(t.request, "/tes", &port, &known), nullptr);
    EXPECT_EQ(port, 77u);
    EXPECT_EQ(known, 0);

    // A namespace header of the response goes into the reply renumbered.
    char name[] = "Man", value[] = "http://www.dmtf.org/cim/mapping/http/v1.0 ; ns=73";
    HeaderEntry header = {nullptr, name, value};
    HTTPClient client = {};
    client.ForwardedRequest = t.ecb;
    client.ResponseHeaders = &header;
    client.State = ClientStateHeaderLine;
    EXPECT_EQ(AddExtensionHeadersCallback(&client), 1);
    EXPECT_EQ(t.request->ReplyHeaders, nullptr);
    client.State = ClientStateResponseComplete;
    EXPECT_EQ(AddExtensionHeadersCallback(&client), 1);
    ASSERT_NE(t.request->ReplyHeaders, nullptr);
    EXPECT_STREQ(t.request->ReplyHeaders->Name, "Man");
}

}  // namespace
