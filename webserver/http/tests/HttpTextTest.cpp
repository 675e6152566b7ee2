// The HTTP layer's text helpers and the parts of the request reader that
// work on a request record without a connection.
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpParse.h"
#include "webserver/http/HttpReply.h"
#include "webserver/http/HttpText.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/http/RequestHead.h"
#include "webserver/http/RequestProcessing.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "webserver/http/ServerVariables.h"
#include "testsupport/webserver/TestCertificates.h"
#include "webserver/tls/TrustedCertificate.h"
#include "webserver/tls/TrustedCertificates.h"
#include "webserver/core/WebServicesSeam.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// The date is rewritten in place. A two-digit year below 70 belongs to the 2000s, so 69 becomes
// 2069 and 70 becomes 1970. The weekday is the text's own, cut to three letters and not worked out
// from the date: 6 November 1970 was a Friday, yet the result says Thu. A date already in the
// wanted form, or a text that is no date, stays as it is.
TEST(HttpDate, AsctimeAndRfc850BecomeRfc1123) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Sun Nov  6 08:49:37 1994", "Sun, 06 Nov 1994 08:49:37 GMT"},
        {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT"},
        {"Thursday, 06-Nov-69 08:49:37 GMT", "Thu, 06 Nov 2069 08:49:37 GMT"},
        {"Thursday, 06-Nov-70 08:49:37 GMT", "Thu, 06 Nov 1970 08:49:37 GMT"},
        {"Sun, 06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT"},
        {"short", "short"},
    };
    for (const Case& c : cases) {
        // The buffer must have room to grow: the asctime form has 24 characters, the result 29.
        char value[256];
        std::snprintf(value, sizeof value, "%s", c.in);
        NormaliseHttpDate(value, sizeof value);
        EXPECT_STREQ(value, c.out) << c.in;
    }
}

TEST(HttpText, Base64FiltersAndEscapes) {
    char text[64] = "dXNlcjpwYXNz";
    // Source and target may be the same buffer, since four characters give three bytes and the
    // writing stays behind the reading: 12 characters become 9. With -1 as the length the text is
    // decoded up to its end.
    EXPECT_EQ(DecodeBase64(text, text, -1), 9);
    EXPECT_STREQ(text, "user:pass");
    char padded[] = "YQ==";
    // Two digits carry 12 bits, of which the first 8 make the one byte; the padding adds none.
    EXPECT_EQ(DecodeBase64(padded, padded, -1), 1);
    EXPECT_STREQ(padded, "a");
    char bad[] = "=QQQ";
    // Padding in front of the digits is refused with -1.
    EXPECT_EQ(DecodeBase64(bad, bad, -1), -1);

    char uri[] = "/a<b>\x80\x01 c#d\\e";
    // The path class drops angle brackets, the blank, control and high bytes, the hash and the
    // backslash. The query class below keeps the hash and the backslash but still drops the blank
    // and the angle bracket.
    FilterCharacters(uri, FilterUriClass);
    EXPECT_STREQ(uri, "/abcde");
    char query[] = "x=#1\\2 <";
    FilterCharacters(query, FilterQueryClass);
    EXPECT_STREQ(query, "x=#1\\2");

    unsigned char bytes[4];
    // The count goes in as the room in the buffer. Reading ends at the first pair that is not
    // hexadecimal, so zz leaves three bytes from eight characters; digits of either case are
    // taken.
    int count = sizeof bytes;
    EXPECT_EQ(HexToBytes("0aFF10zz", bytes, &count), 3);
    EXPECT_EQ(bytes[1], 0xFF);

    // Each character is escaped once: the ampersand that begins an escape is not itself escaped
    // again.
    EXPECT_EQ(HtmlEscape("a<\"&'>"), "a&lt;&quot;&amp;&#39;&gt;");
    EXPECT_TRUE(IsValidHostText("host-1.example", 14));
    // Brackets and colons are allowed for an IPv6 address.
    EXPECT_TRUE(IsValidHostText("[::1]", 5));
    EXPECT_FALSE(IsValidHostText("a\"b", 3));
    EXPECT_FALSE(IsValidHostText("", 0));

    // The test looks for the secrets and not for what replaces them, so the form of the mask may
    // change. Lines without secrets must stay readable.
    std::string trace = MaskedForTrace("GET / HTTP/1.0\r\nCookie: secret=1\r\nAuthorization: Basic abc\r\nX: y");
    EXPECT_EQ(trace.find("secret"), std::string::npos);
    EXPECT_EQ(trace.find("abc"), std::string::npos);
    EXPECT_NE(trace.find("X: y"), std::string::npos);
}

// The escaper copies the runs between the characters it escapes: each
// run, at either end, between two escaped characters or none at all.
TEST(HttpText, HtmlEscapingKeepsEveryRunAroundTheEscapedCharacters) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"<", "&lt;"},
        {"&&", "&amp;&amp;"},
        {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
        {"a'b\"c", "a&#39;b&quot;c"},
        {"end>", "end&gt;"},
    };
    for (const Case& c : cases) {
        // The page already has text, which shows that the escaper appends and does not replace.
        std::string page = "kept";
        AppendHtmlEscaped(page, c.text.data(), c.text.size());
        EXPECT_EQ(page, "kept" + c.escaped) << c.text;
        EXPECT_EQ(HtmlEscape(c.text.c_str()), c.escaped) << c.text;
    }
    // Null gives an empty text, so callers need not check first.
    EXPECT_EQ(HtmlEscape(nullptr), "");
}

TEST(HttpText, StatusTextsHaveTheirOwnPhrases) {
    EXPECT_STREQ(GetHttpStatusText(200, nullptr), "Ok");
    // A deliberate change: 410 to 415 carry HTTP/1.1's own phrases, where the
    // old table had each text one code too low.
    EXPECT_STREQ(GetHttpStatusText(410, nullptr), "Gone");
    EXPECT_STREQ(GetHttpStatusText(413, nullptr), "Request Entity Too Large");
    EXPECT_STREQ(GetHttpStatusText(414, nullptr), "Request-URI Too Long");
    EXPECT_STREQ(GetHttpStatusText(415, nullptr), "Unsupported Media Type");
    // A code without a phrase of its own gets a text made from its class and number: 418 falls in
    // the 400s, while 700 lies outside the known classes and is called reserved.
    EXPECT_STREQ(GetHttpStatusText(418, nullptr), "Status Code Class, Client Error, Code 418");
    EXPECT_STREQ(GetHttpStatusText(700, nullptr), "Status Code Class, Reserved, Code 700");
    // Device names match in either case but as a whole, so con.htm is an ordinary name to this
    // function.
    EXPECT_TRUE(IsDosDeviceName("lpt3"));
    EXPECT_TRUE(IsDosDeviceName("CON"));
    EXPECT_FALSE(IsDosDeviceName("con.htm"));
}

// An HTTP date is the one strftime gives in the C locale; a buffer too
// small for it, or no time, gives an empty text.
TEST(HttpText, HttpDatesAreWrittenInFull) {
    // The times include the epoch, 29 February 2000, the last second of 2099 and the last second
    // of 9999, after which a year would need a fifth digit.
    for (time_t when : {time_t{0}, time_t{951782400}, time_t{1797481565}, time_t{4102444799}, time_t{253402300799}}) {
        struct tm utc;
        gmtime_r(&when, &utc);
        char expected[64];
        ASSERT_GT(strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &utc), 0u);
        char got[64] = "x";
        FormatHttpDate(&utc, got, sizeof got);
        EXPECT_STREQ(got, expected) << when;
        // The date has 29 characters and needs a 30th place for its terminating null, so this
        // buffer is one short. The result must be empty and not a date cut off at the end.
        char small[29] = "x";
        FormatHttpDate(&utc, small, sizeof small);
        EXPECT_STREQ(small, "") << when;
    }
    char none[64] = "x";
    FormatHttpDate(nullptr, none, sizeof none);
    EXPECT_STREQ(none, "");
}

// A header line's format takes only %s, %d and %3d: any other conversion,
// or a missing string, sends nothing and fails; a good line goes out whole
// with CR LF.
TEST(HttpText, HeaderLinesTakeOnlyTheirThreeConversions) {
    // Each call sits in a function of its own because the arguments differ in number and type. The
    // width of %3d is a minimum: 42 gets one blank in front and -5 one, while 404 fills it. In the
    // refused lines ordinary text stands before the bad conversion, yet no byte may arrive, so the
    // whole format has to be accepted before anything is sent.
    const struct {
        const char* what;
        std::function<int(int*)> send;
        int result;
        std::string sent;
    } cases[] = {
        {"text", [](int* s) { return TzkWexoSendHttpString(s, nullptr, "Server: %s/%d.%d", "T", 5, 94); }, 1,
         "Server: T/5.94\r\n"},
        {"width 3", [](int* s) { return TzkWexoSendHttpString(s, nullptr, "HTTP/1.0 %3d %s", 42, "X"); }, 1,
         "HTTP/1.0  42 X\r\n"},
        {"width 3, wider", [](int* s) { return TzkWexoSendHttpString(s, nullptr, "%3d|%3d|%d", 404, -5, -1234); }, 1,
         "404| -5|-1234\r\n"},
        {"empty line", [](int* s) { return TzkWexoSendHttpString(s, nullptr, ""); }, 1, "\r\n"},
        {"%u", [](int* s) { return TzkWexoSendHttpString(s, nullptr, "Content-length: %u", 7u); }, 0, ""},
        {"%x", [](int* s) { return TzkWexoSendHttpString(s, nullptr, "A: %s %x", "a", 7); }, 0, ""},
        {"%5d", [](int* s) { return TzkWexoSendHttpString(s, nullptr, "A: %5d", 7); }, 0, ""},
        {"%%", [](int* s) { return TzkWexoSendHttpString(s, nullptr, "A: 100%%"); }, 0, ""},
        {"trailing %", [](int* s) { return TzkWexoSendHttpString(s, nullptr, "A: 100%"); }, 0, ""},
        {"no string", [](int* s) { return TzkWexoSendHttpString(s, nullptr, "A: %s", static_cast<char*>(nullptr)); }, 0,
         ""},
        {"no format", [](int* s) { return TzkWexoSendHttpString(s, nullptr, nullptr); }, 0, ""},
    };
    for (const auto& c : cases) {
        int pair[2];
        // A pair of connected sockets takes the place of a client; the lines are short enough to
        // wait in the socket's buffer until they are read.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        // The call gets the address of a copy, so pair[0] keeps the number to close whatever
        // happens to the argument.
        int socket = pair[0];
        EXPECT_EQ(c.send(&socket), c.result) << c.what;
        // The sending end must be closed before the loop below, which reads until the end of the
        // stream and would otherwise block after the last byte.
        close(pair[0]);
        std::string sent;
        char buffer[256];
        for (ssize_t n; (n = read(pair[1], buffer, sizeof buffer)) > 0;)
            sent.append(buffer, static_cast<size_t>(n));
        close(pair[1]);
        EXPECT_EQ(sent, c.sent) << c.what;
    }
}

// A request record in a scratch instance, parsed from lines; its server
// variables are filled when the head is complete, as the reader does.
class ParsedRequest : public ::testing::Test {
protected:
    ScratchWorkingSet scratch;
    HTTPRequest* request = nullptr;
    RequestHead head;
    void SetUp() override {
        request = scratch.Array<HTTPRequest>(1);
        request->ws = scratch.ws;
        request->MemoryGroup = scratch.ws->MemoryGroup;
        // There is no connection; -1 is not a valid descriptor, so these tests work on the record
        // alone.
        request->Socket = -1;
        NewHead();
    }
    // A fresh variable table and head, as the reader makes them per request.
    void NewHead() {
        // Both are replaced together: values left in an old table would show up in the next
        // request.
        request->ServerVariables = MakeServerVariableTable(request);
        head = RequestHead();
    }
    // A request line begins a new head; the variable table stays.
    void Parse(std::string line) {
        // The line is a copy that the parser may change and that ends with this call. HeadComplete
        // runs later, so whatever the head or the request keeps must not point into it.
        head = RequestHead();
        ParseHttpMethod(&line[0], static_cast<int>(line.size()), request, &head);
    }
    void Header(std::string line) { ParseHttpHeader(&line[0], static_cast<int>(line.size()), request, &head); }
    // The parsed lines reach the variable table here, so a test that reads variables calls this
    // first.
    void HeadComplete() { FillServerVariables(request, head); }
};

TEST_F(ParsedRequest, RequestLineGivesMethodUriQueryAndVersion) {
    // The angle bracket is filtered out of the path, which leaves /a, while the query after the
    // question mark is kept apart from it.
    Parse("GET /a<?b=c HTTP/1.0");
    HeadComplete();
    EXPECT_EQ(request->Method, MethodGet);
    EXPECT_STREQ(request->FullUri, "/a");
    EXPECT_STREQ(LookupServerVariable(request, "QUERY_STRING"), "b=c");
    // For a GET the length comes from the query and is one more than the three characters of b=c.
    EXPECT_EQ(request->RequestLength, 4u);
    EXPECT_EQ(request->MajorVersion, 1u);
    EXPECT_EQ(request->MinorVersion, 0u);
    // The method is recognised in either case.
    Parse("head /x HTTP/1.1");
    EXPECT_EQ(request->Method, MethodHead);
    EXPECT_EQ(request->MinorVersion, 1u);
    // An unknown method is not an error at this point: the line is read and the method set to
    // MethodNone.
    Parse("BREW /pot HTTP/1.1");
    EXPECT_EQ(request->Method, MethodNone);
}

// The version's two numbers are read from their digits; a version without
// them leaves the request's as it was.
TEST_F(ParsedRequest, TheVersionIsReadFromItsDigits) {
    // Both numbers are stored or neither is: in 1.9999999999 the 1 is readable, but the second
    // number does not fit 32 bits and the major version stays 7 too. Leading zeros are accepted
    // and text after the minor number is ignored; a sign or a missing digit on either side of the
    // point is not accepted.
    const struct {
        const char* line;
        uint32_t major, minor;  // 7.7: unchanged
    } cases[] = {
        {"GET / HTTP/1.1", 1, 1},
        {"GET / http/1.0", 1, 0},
        {"GET / HTTP/2.0 junk", 2, 0},
        {"GET / HTTP/10.25", 10, 25},
        {"GET / HTTP/01.1", 1, 1},
        {"GET / HTTP/1.", 7, 7},
        {"GET / HTTP/1", 7, 7},
        {"GET / HTTP/.1", 7, 7},
        {"GET / HTTP/-1.1", 7, 7},
        {"GET / HTTP/9999999999.1", 7, 7},
        {"GET / HTTP/1.9999999999", 7, 7},
        {"GET / HTTQ/1.1", 7, 7},
    };
    for (const auto& c : cases) {
        // Set anew for each case, since 7.7 is how a version left alone is told from one that was
        // read.
        request->MajorVersion = request->MinorVersion = 7;
        Parse(c.line);
        EXPECT_EQ(request->MajorVersion, c.major) << c.line;
        EXPECT_EQ(request->MinorVersion, c.minor) << c.line;
    }
}

TEST(FindString, FindsTheFirstPlaceWithOrWithoutCase) {
    // The first line takes 11 characters with its CR LF, so the upper-case name begins at 11. Its
    // 21 characters, the 6 of the value and another CR LF put the lower-case name at 40, and the
    // last value at 61.
    const char* text = "Accept: x\r\nHTTP_ACCEPT_LANGUAGE:de, en\r\nhttp_accept_language:fr";
    // An empty pattern is found at the start. The pattern fr! matches up to the end of the text
    // and must fail there without reading on.
    const struct {
        const char* pattern;
        int ignoreCase;
        long at;  // -1: not found
    } cases[] = {
        {"HTTP_ACCEPT_LANGUAGE:", 1, 11},
        {"http_accept_language:", 1, 11},
        {"http_accept_language:", 0, 40},
        {"", 0, 0},
        {"ACCEPT:", 0, -1},
        {"accept: X", 1, 0},
        {"fr!", 1, -1},
        {"Fr", 0, -1},
        {"fr", 0, 61},
    };
    for (const auto& c : cases) {
        // The result points into the text that was searched, so the difference is the offset.
        const char* found = FindString(text, c.pattern, c.ignoreCase);
        EXPECT_EQ(found ? found - text : -1, c.at) << c.pattern << " " << c.ignoreCase;
    }
    // Null for the text or for the pattern counts as not found.
    EXPECT_EQ(FindString(nullptr, "a", 1), nullptr);
    EXPECT_EQ(FindString(text, nullptr, 0), nullptr);
}

TEST_F(ParsedRequest, HeadersFillVariablesAndFields) {
    Parse("POST /p HTTP/1.1");
    // Repeated cookie lines are joined into one value with a line feed between them, in the order
    // they came.
    Header("Cookie: a=1");
    Header("Cookie: b=2");
    Header("Content-length: 12");
    // The credentials are kept decoded, as user and password with a colon between them.
    Header("Authorization: Basic dXNlcjpwYXNz");
    Header("Connection: keep-alive");
    Header("User-Agent: tester");
    Header("File-Redirect: Allowed");
    HeadComplete();
    EXPECT_STREQ(LookupServerVariable(request, "HTTP_COOKIE"), "a=1\nb=2");
    EXPECT_STREQ(LookupServerVariable(request, "CONTENT_LENGTH"), "12");
    // For a POST the length is that of the announced body; for a GET it came from the query.
    EXPECT_EQ(request->RequestLength, 12u);
    EXPECT_STREQ(request->Credentials, "user:pass");
    EXPECT_EQ(request->KeepAlive, 1u);
    EXPECT_NE(std::string(LookupServerVariable(request, "ALL_HTTP")).find("HTTP_USER_AGENT: tester"),
              std::string::npos);
    // Forwarding headers wait for the whole header block and its key.
    EXPECT_EQ(request->ForwardingFlags, 0u);
    // The name is found in either case, and the value keeps the blank that follows the colon.
    EXPECT_STREQ(FindHeaderValue(request->Headers, "file-redirect"), " Allowed");
}

// The value of a variable as an extension sees it: none when the head gave
// the variable nothing (GetServerVariable finds no value), else its text.
std::string ValueOf(HTTPRequest* request, const char* name) {
    // The table ends at an entry without a name. The equals sign in front of a value tells an
    // empty one from none at all.
    for (ServerVariable* entry = request->ServerVariables; entry->Name; ++entry)
        if (std::string(entry->Name) == name)
            return entry->Value ? "=" + std::string(entry->Value) : "(none)";
    return "(unknown)";
}

TEST_F(ParsedRequest, TheCompleteHeadFillsEachVariableOnce) {
    // A HEAD request fills its query but not its path or its content variables, though ALL_HTTP
    // still lists the header lines. There each name gets the prefix HTTP_, capitals and
    // underscores for hyphens. An empty cookie line adds nothing when another follows, not even a
    // line feed, but alone it gives an empty value. USER_AGENT keeps its leading blanks, where
    // CONTENT_TYPE and HTTP_COOKIE lose theirs. An unknown method leaves method and query without
    // a value.
    struct Case {
        const char* what;
        std::vector<const char*> lines;  // the request line, then header lines
        std::vector<std::pair<const char*, const char*>> values;
    } cases[] = {
        {"a query of a method without body or page",
         {"HEAD /h?q=1 HTTP/1.1", "Content-length: 3", "Content-type: text/plain"},
         {{"REQUEST_METHOD", "=HEAD"},
          {"QUERY_STRING", "=q=1"},
          {"PATH_INFO", "(none)"},
          {"CONTENT_LENGTH", "(none)"},
          {"CONTENT_TYPE", "(none)"},
          {"ALL_HTTP", "=HTTP_CONTENT_LENGTH: 3\nHTTP_CONTENT_TYPE: text/plain"}}},
        {"header lines without a colon, repeated and empty values",
         {"POST /p?x HTTP/1.1", "X-No-Colon", "Content-type: a/b", "Content-type: c/d", "User-Agent:  two blanks",
          "Cookie:  ", "Cookie: c=1"},
         {{"REQUEST_METHOD", "=POST"},
          {"QUERY_STRING", "=x"},
          {"PATH_INFO", "=/p"},
          {"CONTENT_TYPE", "=a/b\nc/d"},
          {"USER_AGENT", "=  two blanks"},
          {"HTTP_COOKIE", "=c=1"},
          {"ALL_HTTP",
           "=HTTP_X_NO_COLON\nHTTP_CONTENT_TYPE: a/b\nHTTP_CONTENT_TYPE: c/d\nHTTP_USER_AGENT:  two "
           "blanks\nHTTP_COOKIE:  \nHTTP_COOKIE: c=1"}}},
        {"an empty cookie alone is still a value",
         {"GET / HTTP/1.0", "Cookie:  "},
         {{"HTTP_COOKIE", "="}, {"QUERY_STRING", "(none)"}, {"CONTENT_LENGTH", "(none)"}}},
        {"a method this server does not know",
         {"BREW /pot?milk HTTP/1.1", "Accept: tea"},
         {{"REQUEST_METHOD", "(none)"}, {"QUERY_STRING", "(none)"}, {"ALL_HTTP", "=HTTP_ACCEPT: tea"}}},
    };
    for (const Case& c : cases) {
        // Values survive a new request line, so each case needs a fresh table to show that a
        // variable was given nothing.
        NewHead();
        Parse(c.lines[0]);
        for (size_t n = 1; n < c.lines.size(); ++n)
            Header(c.lines[n]);
        HeadComplete();
        for (const auto& value : c.values)
            EXPECT_EQ(ValueOf(request, value.first), value.second) << c.what << ": " << value.first;
    }
}

TEST_F(ParsedRequest, ARequestLineReadAgainChangesOnlyWhatItGives) {
    Parse("POST /signed?TKN=1&URL=x HTTP/1.1");
    Header("Cookie: c=1");
    Header("Content-length: 0");
    // Set by hand, as the request line does not give it. The next Parse starts a new head without
    // this value, and the variable must still say HTTPS afterwards.
    head.Protocol = "HTTPS";
    HeadComplete();
    // Filling again from the same head changes nothing: nothing is appended
    // twice.
    HeadComplete();
    EXPECT_EQ(ValueOf(request, "ALL_HTTP"), "=HTTP_COOKIE: c=1\nHTTP_CONTENT_LENGTH: 0");
    EXPECT_EQ(ValueOf(request, "CONTENT_LENGTH"), "=0");
    // The rewritten request line of a secure-task link, without a query.
    Parse("GET /page HTTP/1.1");
    // The new head has no header lines, no query and no protocol set by hand. What it lacks leaves
    // the variables as they were, so the cookie and the old query remain while method and path
    // change.
    HeadComplete();
    EXPECT_EQ(ValueOf(request, "REQUEST_METHOD"), "=GET");
    EXPECT_EQ(ValueOf(request, "PATH_INFO"), "=/page");
    EXPECT_EQ(ValueOf(request, "QUERY_STRING"), "=TKN=1&URL=x");
    EXPECT_EQ(ValueOf(request, "HTTP_COOKIE"), "=c=1");
    EXPECT_EQ(ValueOf(request, "SERVER_PROTOCOL"), "=HTTPS");
    EXPECT_EQ(ValueOf(request, "ALL_HTTP"), "=HTTP_COOKIE: c=1\nHTTP_CONTENT_LENGTH: 0");
    // A query that is present replaces the earlier one; the two are not joined.
    Parse("GET /other?a=b HTTP/1.1");
    HeadComplete();
    EXPECT_EQ(ValueOf(request, "QUERY_STRING"), "=a=b");
    EXPECT_STREQ(request->Request, "a=b");
}

TEST_F(ParsedRequest, AcceptLanguageChoosesTheRequestLanguage) {
    // The fallback for a header that names no known language, such as xx-yy.
    scratch.ws->DefaultLanguage = const_cast<char*>("ENG");
    // The region after the hyphen does not matter: de-ch alone gives GER. Of French and German the
    // first listed wins, but the list that goes on to name English gives ENG.
    struct Case {
        const char* header;
        const char* language;
    } cases[] = {{"Accept-Language: de-ch,en;q=0.5", "ENG"},
                 {"Accept-Language: de-ch", "GER"},
                 {"Accept-Language: xx-yy", "ENG"},
                 {"Accept-Language: fr-ca, de", "FRE"}};
    for (const Case& c : cases) {
        // Without a new head the language lines of earlier cases would still be there.
        NewHead();
        Header(c.header);
        HeadComplete();
        SelectRequestLanguage(request, nullptr);
        EXPECT_STREQ(request->Language, c.language) << c.header;
    }
    WEXOIsapiReference english = {};
    // With this flag in the reference the answer is English. The head still holds the French line
    // of the last case and now a German one; neither names English, so the choice does not come
    // from the headers.
    english.Flags = 0x10;
    Header("Accept-Language: de");
    HeadComplete();
    SelectRequestLanguage(request, &english);
    EXPECT_STREQ(request->Language, "ENG");
}

TEST(TrustedCertificates, ListAddsFindsRefusesAndRemoves) {
    ScratchDir dir;
    ScratchWorkingSet scratch;
    WorkingSet* ws = scratch.ws;
    // The list keeps its own copies in the certs directory below this one, as the path found
    // further down shows.
    std::snprintf(ws->StartupInfo->WBEMDirectory, sizeof ws->StartupInfo->WBEMDirectory, "%s", dir.path.c_str());
    TestPem pem = MakeTestCertificate(2048, EVP_sha256(), "mgmt", "unit");
    WriteTestFile(dir.File("mgmt.pem"), pem.certificate);
    // Without an agent configuration there is no list.
    EXPECT_EQ(AddTrustedCertificate(ws, dir.File("mgmt.pem").c_str(), 1), TrustAddFailed);
    // The list hangs from the agent's record, so the same call that failed above now succeeds.
    ws->AgentConfiguration = scratch.Array<AgentRecord>(1);
    EXPECT_EQ(AddTrustedCertificate(ws, dir.File("mgmt.pem").c_str(), 1), TrustAdded);
    EXPECT_EQ(AddTrustedCertificate(ws, dir.File("mgmt.pem").c_str(), 1), TrustAlreadyTrusted);
    // This name begins with the whole of the first one, so a search for mgmt that compared just
    // the beginning could find the wrong entry.
    TestPem longer = MakeTestCertificate(2048, EVP_sha256(), "mgmt2", "unit");
    WriteTestFile(dir.File("mgmt2.pem"), longer.certificate);
    EXPECT_EQ(AddTrustedCertificate(ws, dir.File("mgmt2.pem").c_str(), 1), TrustAdded);
    // Entries are looked up by the certificate's name, and one without a name is refused.
    TestPem unnamed = MakeTestCertificate(2048, EVP_sha256(), "", "unit");
    WriteTestFile(dir.File("none.pem"), unnamed.certificate);
    EXPECT_EQ(AddTrustedCertificate(ws, dir.File("none.pem").c_str(), 1), TrustAddFailed);

    TrustedCertificate* found = FindTrustedCertificate(ws, "mgmt");
    ASSERT_NE(found, nullptr);
    // The entry points at the copy in certs, not at the file that was added.
    EXPECT_EQ(std::string(found->Path), dir.File("certs/mgmt.pem"));
    // Unlike header names, certificate names must match in case.
    EXPECT_EQ(FindTrustedCertificate(ws, "MGMT"), nullptr);

    // An entry is removed by the path of its copy, and both the file and the entry go.
    EXPECT_TRUE(RemoveTrustedCertificate(ws, dir.File("certs/mgmt.pem").c_str()));
    EXPECT_EQ(access(dir.File("certs/mgmt.pem").c_str(), F_OK), -1);
    EXPECT_EQ(FindTrustedCertificate(ws, "mgmt"), nullptr);
    // Clearing takes the remaining entry, mgmt2, and deletes its copy from the disk as well as
    // emptying the list.
    ClearTrustedCertificates(ws);
    EXPECT_EQ(ws->AgentConfiguration->TrustedCertificates, nullptr);
    EXPECT_EQ(access(dir.File("certs/mgmt2.pem").c_str(), F_OK), -1);
}

}  // namespace
