// The server's tag table on a request without a server: the rows and their
// order, the value and documentation texts byte for byte, the JavaScript
// objects with escaped request text, the string tags' options, the ring
// file display and who may see and change debug state.
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/ManagementServer.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/services/templates/PageTemplates.h"
#include "webserver/services/ini/IniFiles.h"
#include "testsupport/ScratchDir.h"
#include "webserver/services/tags/SystemTags.h"
#include "testsupport/webserver/TemplateRequest.h"
#include "testsupport/webserver/TextFile.h"
#include "webserver/tls/TrustedCertificate.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdarg>
#include <fstream>
#include <netdb.h>
#include <openssl/crypto.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Collects what a handler prints. Call empties it before it runs a row and Capture appends to it,
// so after a Call the text can be read here as well as from the return value, until the next Call
// clears it.
std::string output;

// Takes the place of the server's print function: handlers get it as an argument and print through
// it. The text is formatted twice, first without a buffer to learn the length, then into a buffer
// with one byte more for the terminator. The first pass uses up its argument list, so it works on
// a copy and leaves args for the second.
int Capture(EXTENSION_CONTROL_BLOCK*, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    output += text.data();
    return length;
}

// Opening the stream truncates the file, so a loop can write the same path again and each case
// starts from its own bytes alone.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The order is part of what is tested, because a shortened tag name takes the first row that
// begins with it. ObjectIsapi fits four of these names and has to reach ObjectIsapiECB, so a row
// moved or put in between can change what existing pages show. A new row needs its name here, at
// the same place, and a higher row count in the first test.
const char* const rowNames[] = {"ObjectIsapiECB",
                                "ObjectHTTPRequest",
                                "ObjectWorkingSet",
                                "ObjectIsapiExtension",
                                "ObjectDiscoveryData",
                                "ObjectManagementServers",
                                "ObjectConnectionData",
                                "ObjectIsapiProperties",
                                "ObjectWEXDProperties",
                                "ObjectIsapiStatus",
                                "ObjectIpAddresses",
                                "VariablesProxyConfiguration",
                                "StringUserCookie",
                                "StringSessionKey",
                                "StringResponseCookie",
                                "StringSystemName",
                                "StringCopyrightNotice",
                                "StringIsapiAlias",
                                "StringWQTrustList",
                                "StringUserAccountName",
                                "StringUserAccountGroup",
                                "StringRedirectUrl",
                                "StringRedirectQueryString",
                                "StringChecked",
                                "StringUserExpirationDays",
                                "StringKeyExpirationMins",
                                "StringWQNameList",
                                "StringDiscoveryInterval",
                                "StringWorkingSet",
                                "StringIsapiECB",
                                "StringHttpRequest",
                                "StringLocalAccess",
                                "StringAnonymousOn",
                                "StringLocalOn",
                                "StringCheckSecurity",
                                "StringReleaseFreeMemoryMinutes",
                                "StringAdminExclude",
                                "StringOperatorExclude",
                                "StringUserExclude",
                                "StringAdminInclude",
                                "StringOperatorInclude",
                                "StringUserInclude",
                                "StringAdminPasswordExists",
                                "StringWebHelpParams",
                                "StringOpenSSLVersion",
                                "FunctionAddHeader",
                                "FunctionContentType",
                                "LogFileInformation",
                                "DebugFormAvailable",
                                "DebugFileInformation",
                                "DebugPoolInformation",
                                "DebugMemoryHexDump",
                                "DebugCategoriesForm",
                                "DebugAppletConsole",
                                "DebugActiveRequests",
                                "DebugMemoryObject",
                                "TableDisplayTags",
                                "ObjectNavigationTag"};

// What the Debug tags listed with it answer to a documentation request as long as
// homepage/debug.frm does not exist.
const char reserved[] = "<!=ReservedTag>This is a reserved tag for internal use only.<!/ReservedTag>\r\n";

// Runs the rows' handlers directly on a prepared request. A test usually starts a request with
// Request, hooks its own records into the working set or the extension, reads the text with Call
// and unhooks the records again. The unhooking matters because those records are mostly locals of
// the test, while the working set and the extension are used again by later calls and by the
// teardown.
class SystemTags : public ::testing::Test {
protected:
    // The order of these members counts: base and files take their paths from scratch, and t is
    // built from both. Members are initialized in the order of declaration, so moving t or scratch
    // would hand over strings that are not built yet.
    ScratchDir scratch;
    std::string base = scratch.File("base");
    std::string files = scratch.File("files");
    TemplateRequest t{base, files};
    UserRecord user{};
    // Backs the request's TagArgument during a Call. The request holds a plain pointer into this
    // string, so the string has to outlive the handler's run.
    std::string argument;

    void SetUp() override {
        mkdir(base.c_str(), 0755);
        mkdir(files.c_str(), 0755);
        mkdir((base + "/homepage").c_str(), 0755);
        mkdir((base + "/log").c_str(), 0755);
        WorkingSet* ws = t.set.ws;
        ws->MajorVersion = 5;
        ws->MinorVersion = 94;
        ws->ReleaseFinal = 1;
        ws->Size = sizeof(WorkingSet);
        std::strcpy(ws->SystemName, "host1");
        t.Begin();
    }
    // The argument string is declared after t and so destroyed before it, which is why the
    // request's pointer into it is cleared here. The reset takes back options that tests
    // configure, such as TrustMode and ClientProxy.
    void TearDown() override {
        if (t.request)
            t.request->TagArgument = nullptr;
        TzkWexoConfigureUserOptions(t.set.ws, "ResetToDefault", "");
    }
    // A new request with the query (a GET) as the user of that group;
    // none: no user record.
    void Request(const std::string& query, const char* group = nullptr) {
        // Begin comes first because it starts the new request that the user fields below are
        // written to.
        t.Begin(query);
        if (group) {
            // The group's name serves as the account name too. The group goes into both the user
            // record and the request, and the request then points at the fixture's own record, so
            // the next call with a group overwrites the user of the earlier one.
            std::snprintf(user.UserName, sizeof user.UserName, "%s", group);
            std::snprintf(user.UserGroup, sizeof user.UserGroup, "%s", group);
            std::snprintf(t.request->UserGroup, sizeof t.request->UserGroup, "%s", group);
            t.request->User = &user;
        }
    }
    // Calls the handler of the row with the tag argument (none: without).
    std::string Call(const char* name, int value = 0, const char* tagArgument = nullptr, int* result = nullptr) {
        output.clear();
        // The handler gets a pointer to writable characters, so the argument is copied into the
        // fixture's string and not passed as the literal itself. A null argument stands for a tag
        // without an equals sign and differs from an empty one: several handlers answer it with
        // their documentation.
        if (tagArgument) {
            argument = tagArgument;
            t.request->TagArgument = &argument[0];
        } else {
            t.request->TagArgument = nullptr;
        }
        // The value -99 marks that no row ran. Names are compared whole here, unlike in a page, so
        // a misspelled or shortened name fails the expectation below instead of quietly running
        // another row.
        int r = -99;
        for (const TagEntry* row = SystemTagTable; row->Name; ++row)
            if (std::strcmp(row->Name, name) == 0)
                r = row->Handler(t.ecb, Capture, value);
        EXPECT_NE(r, -99) << name;
        if (result)
            *result = r;
        t.request->TagArgument = nullptr;
        return output;
    }
    // The presence of this file turns the debug tags on. Tests call this midway to see the same
    // tags before and after.
    void InstallDebugForm() { Write(base + "/homepage/debug.frm", "debug"); }
};

TEST_F(SystemTags, RowsInOrderAndAPrefixTakesTheFirstRow) {
    size_t rows = 0;
    for (const TagEntry* row = SystemTagTable; row->Name; ++row, ++rows) {
        // This stops the test before rowNames is read past its end if the table has grown. A table
        // that has shrunk passes the loop and is caught by the count below.
        ASSERT_LT(rows, sizeof rowNames / sizeof *rowNames);
        EXPECT_STREQ(row->Name, rowNames[rows]);
        EXPECT_NE(row->Handler, nullptr) << row->Name;
    }
    EXPECT_EQ(rows, 58u);

    // The shortened names go through page expansion, since Call would not accept them. ObjectIsapi
    // must give the text of ObjectIsapiECB, and StringSystem that of StringSystemName, which is
    // host1.
    Write(files + "/page.frm", "<!.ObjectIsapi>|<!.StringSystem>");
    t.Begin();
    std::string page = t.Expand(files + "/page.frm", nullptr);
    EXPECT_EQ(page.find("function ObjectIsapiECB()\r\n{\r\nthis.cbSize = "), 0u) << page;
    EXPECT_NE(page.find("IsapiECB = new ObjectIsapiECB();\r\n|host1"), std::string::npos) << page;
}

TEST_F(SystemTags, DocumentationTextsByteForByte) {
    // The expected texts hold for a system without debug.frm, so this table has to run before
    // InstallDebugForm. Passing TagDocumentation as the value asks a handler for its description
    // instead of its result.
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"VariablesProxyConfiguration",
         "</pre> Creates a JavaScript variable called <b>ProxyConfigurationLoginRequired</b>, with a value of; 'yes' "
         "or 'no'\r\n<pre>"},
        {"StringUserCookie", "</pre> Returns the cookie received with a request.<pre>"},
        {"StringSessionKey", "</pre> Returns the session key associated with a request.<pre>"},
        {"StringResponseCookie", "</pre> Returns the cookie to be returned with a request.<pre>"},
        {"StringSystemName", "</pre> Returns the system name.<pre>"},
        {"StringIsapiAlias", "</pre> Returns the extension name.<pre>"},
        {"StringWQTrustList", "</pre> Returns the management server trust list.<pre>"},
        {"StringUserAccountName", "</pre> Returns the account name.<pre>"},
        {"StringUserAccountGroup", "</pre> Returns the account group.<pre>"},
        {"StringRedirectUrl",
         "</pre>Returns the redirect URL information if the request has been redirected via an HTTP status "
         "redirection.<pre>"},
        {"StringChecked",
         "</pre>&lt;!.StringChecked=[flag]&gt;<br>Returns whether the internal flag specified is 'checked' or "
         "not.<pre>"},
        {"StringKeyExpirationMins",
         "</pre>Returns the  expiration duration in mins for the STE and Single Login key.<pre>"},
        {"StringWQNameList", "</pre>Returns the management server Name List.<pre>"},
        {"StringWorkingSet",
         "</pre>&lt;!.StringWorkingSet=[options]&gt; where [options] are;\r\n<ul>\r\n<li>Proxy\r\n<li>WBEMPort\r\n"
         "<li>HTTPServerVersion\r\n<li>ConfigurationBase\r\n<li>ExtensionBase\r\n<li>DefaultLanguage\r\n</ul>\r\n"
         "<pre>"},
        {"StringHttpRequest",
         "</pre>&lt;!.StringHttpRequest=[options]&gt; where [options] are;\r\n<ul>\r\n<li>UserId\r\n<li>UserGroup\r\n"
         "<li>Url\r\n<li>StatusCode\r\n<li>StatusPhrase\r\n<li>Response\r\n</ul>\r\n<pre>"},
        {"StringAnonymousOn", "</pre>Returns the whether anonymous access is enabled as  'true' or 'false'.<pre>"},
        {"StringAdminInclude", "</pre> Returns the IP range list.<pre>"},
        {"StringOpenSSLVersion", "</pre> Returns the OpenSSL version.<pre>"},
        {"FunctionAddHeader",
         "</pre>&lt;!.FunctionAddHeader=[header]&gt; Insert the specified header into the HTTP response header "
         "stream.<pre>"},
        {"TableDisplayTags", "</pre>Display the currently defined forms processing tags as an HTML table.<pre>"},
        {"DebugFormAvailable", reserved},
        {"DebugPoolInformation", reserved},
        {"DebugMemoryHexDump", reserved},
        {"DebugCategoriesForm", reserved},
        {"DebugAppletConsole", reserved},
        {"DebugFileInformation", reserved},
        {"ObjectWorkingSet",
         "</pre> Creates a JavaScript object called <b>WorkingSet</b>, with the following parameters;\r\n<ul>\r\n"
         "<li>Size\r\n<li>Name\r\n<li>MajorVersion\r\n<li>MinorVersion\r\n<li>LastUser\r\n<li>ConfigurationId\r\n"
         "<li>Realm\r\n<li>DeviceId\r\n<li>SystemName\r\n<li>HostName\r\n<li>HostNetIp\r\n<li>WBEMPort\r\n<li>Port\r\n"
         "<li>DiscoveryInterval\r\n<li>ClientProxy\r\n<li>UserExpiration\r\n<li>Error\r\n</ul><pre>"},
        {"ObjectIpAddresses",
         "function ObjectIpAddresses(\r\nAddress)\r\n{\r\nthis.Address = Address;\r\n}\r\nNetworkIpAddresses = new "
         "Array();\r\nvar NetworkIpAddressCount = 0;\r\n"},
        {"ObjectIsapiStatus",
         "function ObjectIsapiStatus(\r\nName,\r\nDescription,\r\nCondition,\r\nStatus)\r\n{\r\nthis.Name = Name;\r\n"
         "this.Description = Description;\r\nthis.Condition = Condition;\r\nthis.Status = Status;\r\n}\r\n"
         "IsapiStatus = new Array();\r\nvar IsapiStatusCount = 0;\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.name, TagDocumentation), c.text) << c.name;

    // From here on the form exists, and the tags that gave the reserved text above describe
    // themselves.
    InstallDebugForm();
    EXPECT_EQ(Call("DebugFormAvailable", TagDocumentation), "</pre>Provide link to debug forms.<pre>");
    EXPECT_EQ(Call("DebugMemoryHexDump", TagDocumentation), "</pre>Dump a memory address.<pre>");
    EXPECT_EQ(Call("DebugAppletConsole", TagDocumentation),
              "</pre>Enable the login applet console when the 'applet' debug category is enabled.<pre>");
    EXPECT_EQ(Call("DebugFileInformation", TagDocumentation),
              "</pre>Retrieve the contents of the current debug file <b></b> for viewing.<pre>");

    // Every row but the exceptions leaves and re-enters the table cell's
    // preformatted block.
    const std::vector<std::string> exceptions = {"StringCopyrightNotice", "StringAdminPasswordExists",
                                                 "LogFileInformation",    "DebugActiveRequests",
                                                 "DebugMemoryObject",     "ObjectNavigationTag"};
    // This walk relies on the debug form installed above: the reserved text does not start by
    // closing a preformatted block, so the Debug rows would fail without it.
    for (const TagEntry* row = SystemTagTable; row->Name; ++row) {
        std::string name = row->Name;
        // Other Object rows are skipped because their documentation can be script and not a
        // description. ObjectIpAddresses, for one, answers with its constructor and an empty
        // array.
        if (name.rfind("Object", 0) == 0 && name != "ObjectWorkingSet" && name != "ObjectHTTPRequest" &&
            name != "ObjectIsapiECB")
            continue;
        if (std::find(exceptions.begin(), exceptions.end(), name) != exceptions.end())
            continue;
        std::string text = Call(row->Name, TagDocumentation);
        EXPECT_EQ(text.rfind("</pre>", 0), 0u) << name << ": " << text;
        // The size check keeps substr from throwing on a text shorter than five characters. Such a
        // text is compared as a whole and fails with its own content in the message.
        EXPECT_EQ(text.size() >= 5 ? text.substr(text.size() - 5) : text, "<pre>") << name;
    }
    EXPECT_EQ(Call("StringCopyrightNotice", TagDocumentation).rfind("&copy;", 0), 0u);
    EXPECT_EQ(Call("StringAdminPasswordExists", TagDocumentation), "false");
}

TEST_F(SystemTags, ScriptTextIsEscapedAndTheCredentialsStayEmpty) {
    EXPECT_EQ(ScriptString("plain text 1.2"), "plain text 1.2");
    // Backslash and quote gain a backslash, and the line break becomes the letters \r\n, since a
    // raw one would end the string literal. The less-than sign becomes \x3c so that the HTML
    // parser sees no closing script tag.
    EXPECT_EQ(ScriptString("a\\b\"c\r\nd</script>"), "a\\\\b\\\"c\\r\\nd\\x3c/script>");
    EXPECT_EQ(ScriptString(nullptr), "");

    Request("x=1");
    std::string query = "a\\b'c\"d</script>";
    int root = t.set.ws->MemoryRoot;
    t.request->Request = TzkWexoDuplicateString(query.c_str(), &root, &t.request->MemoryGroup, "test", __LINE__);
    t.request->Credentials = TzkWexoDuplicateString("Basic c2VjcmV0", &root, &t.request->MemoryGroup, "test", __LINE__);
    std::string head = "GET /x HTTP/1.1\r\nAuthorization: Basic c2VjcmV0\r\nHost: h\r\n\r\n";
    // The buffer belongs to this test and not to the pool, so the request may point at it only
    // until it is cleared further down, before head goes out of scope.
    t.request->DataInBuffer = &head[0];
    t.request->DataInSize = static_cast<int>(head.size());
    std::string text = Call("ObjectHTTPRequest");
    EXPECT_NE(text.find("this.Request = \"a\\\\b'c\\\"d\\x3c/script>\";\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("this.Credentials = \"\";\r\n"), std::string::npos) << text;
    // The encoded credentials must be missing from the whole text, not just from their own
    // property. The request's raw data holds them a second time in the Authorization header, where
    // the header's name may stay and its value may not.
    EXPECT_EQ(text.find("c2VjcmV0"), std::string::npos) << text;
    EXPECT_NE(text.find("this.DataInBuffer = \"GET /x HTTP/1.1\\r\\nAuthorization: "), std::string::npos) << text;
    t.request->DataInBuffer = nullptr;
    // The last 43 characters are exactly the closing brace and the line that creates the object,
    // so nothing may be printed after them.
    EXPECT_EQ(text.substr(text.size() - 43), "}\r\nHTTPRequest = new ObjectHTTPRequest();\r\n");
}

TEST_F(SystemTags, ListObjectsCountLinesAndDiscoveryMaster) {
    // Without status entries: the constructor and the array, no count line.
    std::string status = Call("ObjectIsapiStatus");
    EXPECT_EQ(status, Call("ObjectIsapiStatus", TagDocumentation));
    // The zeroed second element ends the list. StatusCount below is 2 and counts that element too,
    // yet the script has to show one entry and a count of 1.
    WEXOMessage description[2] = {{sizeof(WEXOMessage), const_cast<char*>("ENG"), const_cast<char*>("Disk \"ok\"")},
                                  {0, nullptr, nullptr}};
    WEXOIsapiStatus entries[2] = {{sizeof(WEXOIsapiStatus), const_cast<char*>("disk"), 2, description, 1, 7}, {}};
    t.extension->Status = entries;
    t.extension->StatusCount = 2;
    EXPECT_EQ(Call("ObjectIsapiStatus"),
              status +
                  "IsapiStatus[0] = new ObjectIsapiStatus(\"disk\",\r\n\"Disk \\\"ok\\\"\",\r\n1,\r\n7);\r\n"
                  "IsapiStatusCount = 1;\r\n");
    // The entries are locals of this test, so the extension lets go of them before any later call
    // can read them.
    t.extension->Status = nullptr;

    // The discovery count line is always there; Master from the flag bits.
    std::string empty = Call("ObjectDiscoveryData");
    EXPECT_NE(empty.find("DiscoveryDataCount = 0;\r\n"), std::string::npos);
    // The cases fit this rule: with 0x40000000 set the result is 2, whatever the two bits below it
    // say. Otherwise 0x10000000 decides, giving 1 together with 0x20000000 and 0 without it. If
    // neither 0x40000000 nor 0x10000000 is set the result is 3, even when 0x20000000 is, as in
    // 0x20000001.
    struct Case {
        uint32_t flags;
        int master;
    } cases[] = {{0x30000001, 1}, {0x10000001, 0}, {0x40000001, 2}, {0x70000001, 2}, {0x1, 3}, {0x20000001, 3}};
    for (const Case& c : cases) {
        DiscoveryEntry& entry = t.set.ws->DiscoveryTables[0][5];
        entry = DiscoveryEntry{};
        entry.Flags = c.flags;
        std::strcpy(entry.SystemName, "peer\"1");
        std::string text = Call("ObjectDiscoveryData");
        // The flags are expected as a signed 32-bit number, and times that were not set as dashes.
        // The quote in the system name has to arrive escaped like other text in script strings.
        std::string element = "DiscoveryData[0] = new ObjectDiscoveryData(83886080,\r\n" +
                              std::to_string(static_cast<int32_t>(c.flags)) +
                              ",\r\n\"peer\\\"1\",\r\n\"\",\r\n0,\r\n\"--/--/---- --:--\",\r\n\"--:--\",\r\n"
                              "\"--:--\",\r\n0,\r\n0,\r\n" +
                              std::to_string(c.master) + ",\r\n2);\r\nDiscoveryDataCount = 1;\r\n";
        EXPECT_NE(text.find(element), std::string::npos) << std::hex << c.flags << "\n" << text;
    }
    // An entry with flags of 0 is not listed. Without this line the slot would be counted together
    // with the record from the file below.
    t.set.ws->DiscoveryTables[0][5].Flags = 0;

    // Whole records of DISCOVER.DAT count; a short one ends the reading.
    std::string record(226, '\0');
    // A record takes 226 bytes. The bytes set here make the little-endian numbers 10 at offset 0
    // and 1 at offset 4, which are the first two values of the expected element. The 100 bytes
    // that follow are less than a record and must not be counted.
    record[0] = 10, record[4] = 1;
    Write(base + "/DISCOVER.DAT", record + record.substr(0, 100));
    EXPECT_NE(Call("ObjectDiscoveryData").find("(10,\r\n1,\r\n"), std::string::npos);
    EXPECT_NE(output.find("DiscoveryDataCount = 1;\r\n"), std::string::npos);
}

TEST_F(SystemTags, RootUrlsOfExtensionDescriptions) {
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        {"<a href=\"http://h:1/x y\">go</a>", "ROOTUrl=http://h:1/x y\r\n"},
        {"see <A HREF=  '/diag'>", "ROOTUrl=/diag\r\n"},
        {"<a HrEf=/plain other>", "ROOTUrl=/plain\r\n"},
        {"<a href=/end>", "ROOTUrl=/end\r\n"},
        {"no link here", ""},
    };
    for (const Case& c : cases) {
        // The function needs a work buffer besides the text. It is as long as the text with its
        // terminator.
        std::vector<char> copy(std::strlen(c.text) + 1);
        std::string out;
        ExtractRootUrl(c.text, copy.data(), &out);
        EXPECT_EQ(out, c.line) << c.text;
    }

    WEXOMessage description[2] = {
        {sizeof(WEXOMessage), const_cast<char*>("ENG"), const_cast<char*>("<a href=\"/test/home.htm\">Test</a>")}, {}};
    t.extension->Description = description;
    t.extension->DescriptionCount = 2;
    // The backslash in the file name must come out as a slash, since the script shows lib/test.so.
    std::strcpy(t.extension->File, "lib\\test.so");
    std::string text = Call("ObjectIsapiExtension");
    t.extension->Description = nullptr;
    EXPECT_NE(text.find("\"/test\",\r\n\"lib/test.so\",\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"/test/home.htm\",\r\n\"/test\",\r\n\"no\",\r\n"
                        "\"\\x3ca href=\\\"/test/home.htm\\\">Test\\x3c/a>\",\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("IsapiExtensionCount = 1;\r\n"), std::string::npos) << text;

    // The remote-access extension points at this system's port; a long
    // description is overwritten with that address.
    char content[] = "remote console at host:port:2381/index.htm and more words";
    description[0].Content = content;
    t.extension->Description = description;
    // The name selects the remote-access case. It is set back to /test right after the call
    // because the extension record is shared with the rest of the fixture.
    std::strcpy(t.extension->Name, "/REVA");
    text = Call("ObjectIsapiExtension");
    std::strcpy(t.extension->Name, "/test");
    t.extension->Description = nullptr;
    EXPECT_NE(text.find("\"http://host1:2381\",\r\n\"/REVA\",\r\n\"no\",\r\n\"http://host1:2381\",\r\n"),
              std::string::npos)
        << text;
    EXPECT_STREQ(content, "http://host1:2381");
}

TEST_F(SystemTags, ManagementServersPendingAndEmptyAdapters) {
    WorkingSet* ws = t.set.ws;
    ManagementServer server{};
    std::strcpy(server.Name, "console");
    server.Address = htonl(0x0A000002);
    server.Port = 280;
    server.UrlPath = const_cast<char*>("/ActiveDiscovery");
    server.Flags = ManagementServerNotify;
    // The page shows just the part after the equals sign, so this state comes out as pending.
    server.StateText = const_cast<char*>(";server=pending");
    // The server goes into slot 1 and slot 0 is left alone. The unused slot still gets a row of
    // zeros and empty strings, so the row numbers match the slots and the count is 2.
    ws->ManagementServers[1] = &server;
    std::string text = Call("ObjectManagementServers");
    ws->ManagementServers[1] = nullptr;
    EXPECT_NE(text.find("ManagementServers[0] = new ObjectManagementServers(0,\r\n0,\r\n0,\r\n\"\",\r\n0,\r\n0,\r\n"
                        "\"\",\r\n\"--/--/---- --:--\",\r\n0,\r\n\"\",\r\n2);\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ManagementServers[1] = new ObjectManagementServers(1,\r\n0,\r\n0,\r\n\"console\",\r\n33554442,"
                        "\r\n280,\r\n\"/ActiveDiscovery\",\r\n\"--/--/---- --:--\",\r\n0,\r\n\"pending\",\r\n2);\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ManagementServersCount = 2;\r\n"), std::string::npos);
}

TEST_F(SystemTags, ConnectionsNameTheRequestByItsTraceNumber) {
    WorkingSet* ws = t.set.ws;
    // Two connections are linked: idle has no request and busy has one. A connection without a
    // request shows 0 and [unknown]. One with a request shows the request's socket, here 42, and
    // its address with the quote escaped.
    HTTPRequest other{};
    other.Socket = 42;
    other.FullUri = const_cast<char*>("/a\"b");
    ConnectionData idle{}, busy{};
    // The loopback address has the bytes 7F 00 00 01, which read as 0x0100007F on a little-endian
    // machine, the 16777343 expected below.
    idle.Address = htonl(0x7F000001);
    idle.Port = 5000;
    busy.Request = &other;
    idle.Next = &busy;
    ws->Connections = &idle;
    std::string text = Call("ObjectConnectionData");
    ws->Connections = nullptr;
    EXPECT_NE(text.find("ConnectionData[0] = new ObjectConnectionData(16777343,\r\n5000,\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\n0,\r\n0,\r\n\"[unknown]\");\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n42,\r\n0,\r\n\"/a\\\"b\");\r\nConnectionDataCount = 2;\r\n"), std::string::npos) << text;
    // The count has to be back at 0 once the handler returns, also after a walk over more than one
    // connection.
    EXPECT_EQ(ws->BlockingCount, 0u);
}

TEST_F(SystemTags, StringCheckedPolarityAndTrustMode) {
    WorkingSet* ws = t.set.ws;
    // Without an argument the tag describes itself, even though documentation was not asked for.
    EXPECT_EQ(Call("StringChecked").rfind("</pre>&lt;!.StringChecked", 0), 0u);
    TzkWexoConfigureUserOptions(ws, "TrustMode", "trustbyname");
    // Some names are checked when their flag is set, others when it is clear. RequestLogging needs
    // 0x100 and LocalAnonymous needs 0x2000, while IpSecurity wants 0x20 clear and
    // LocalAdministrator wants 0x2000 clear. The trust mode names must match in upper and lower
    // case, unlike ipsecurity and localadministrator. An unknown name gives an empty text.
    struct Case {
        const char* argument;
        uint32_t flags;
        const char* expected;
    } cases[] = {
        {"TrustByName", 0, "checked"},
        {"trustbyname", 0, ""},
        {"TrustByCert", 0, ""},
        {"RequestLogging", 0x100, "checked"},
        {"RequestLogging", 0, ""},
        {"IpSecurity", 0, "checked"},
        {"IpSecurity", 0x20, ""},
        {"ipsecurity", 0, "checked"},
        {"NoSuchOption", 0, ""},
        {"LocalAnonymous", 0x2000, "checked"},
        {"localadministrator", 0, "checked"},
        {"LocalAdministrator", 0x2000, ""},
    };
    for (const Case& c : cases) {
        // All flags are replaced, not added to, so no case sees a bit left by the one before.
        ws->Flags = c.flags;
        EXPECT_EQ(Call("StringChecked", 0, c.argument), c.expected) << c.argument << " " << c.flags;
    }
    ws->Flags = 0;
}

TEST_F(SystemTags, StringOptionsAndFunctions) {
    WorkingSet* ws = t.set.ws;
    TzkWexoConfigureUserOptions(ws, "ClientProxy", "proxy.example:8080");
    // Option names match in upper or lower case but as a whole: proxy finds the option, ProxyX
    // does not. The status code is padded to three characters, so 0 is printed with two blanks in
    // front.
    struct Case {
        const char* tag;
        const char* argument;
        const char* expected;
    } cases[] = {
        {"StringWorkingSet", "proxy", "proxy.example:8080"},
        {"StringWorkingSet", "ProxyX", ""},
        {"StringWorkingSet", "HTTPServerVersion", "5.94.0"},
        {"StringWorkingSet", "wbemport", "2301"},
        {"StringHttpRequest", "StatusCode", "  0"},
        {"StringOpenSSLVersion", nullptr, OpenSSL_version(OPENSSL_VERSION)},
        {"StringWebHelpParams", nullptr, ""},
        {"StringAnonymousOn", nullptr, "true"},
        {"VariablesProxyConfiguration", nullptr, "var ProxyConfigurationLoginRequired = \"no\";\r\n"},
        {"FunctionAddHeader", nullptr, ""},
        {"StringCheckSecurity", nullptr, ""},
        {"StringCheckSecurity", "nothing", "NoPropertyFound"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.tag, 0, c.argument), c.expected) << c.tag << "=" << (c.argument ? c.argument : "");
    // The table above called FunctionAddHeader without an argument. That prints nothing and must
    // not leave a header in the reply either.
    EXPECT_EQ(t.request->ReplyHeaders, nullptr);
    EXPECT_EQ(Call("FunctionContentType").rfind("</pre>&lt;!.FunctionContentType=[mime type]&gt;", 0), 0u);
    // With an argument the tag prints nothing. Its effect is on the request, whose content type is
    // checked next.
    EXPECT_EQ(Call("FunctionContentType", 0, "text/plain"), "");
    EXPECT_STREQ(t.request->ContentType, "text/plain");
    Call("FunctionAddHeader", 0, "X-One: 1");
    ASSERT_NE(t.request->ReplyHeaders, nullptr);
    // A header text with a line break inside would put a second header line into the reply, so it
    // is not added and the list still ends after the first entry.
    Call("FunctionAddHeader", 0, "X-Two: 2\r\nSet-Cookie: x=1");
    EXPECT_EQ(t.request->ReplyHeaders->Next, nullptr);

    // The help parameters depend on this file. The table above expected an empty text while it did
    // not exist.
    Write(base + "/homepage/tzkhelp.hhk", "k");
    EXPECT_EQ(Call("StringWebHelpParams"),
              "<PARAM name=CurrentTab value=Index><PARAM name=IndexFile value=/tzkhelp.hhk>"
              "<PARAM name=ResourceFile value=webhelp.res>");
}

TEST_F(SystemTags, RedirectQueryStringIsRecordedEncoded) {
    Request("");
    int root = t.set.ws->MemoryRoot;
    t.request->Request = TzkWexoDuplicateString("a%2526b", &root, &t.request->MemoryGroup, "test", __LINE__);
    EXPECT_EQ(Call("StringRedirectQueryString"), "a%2526b");
    EXPECT_STREQ(t.request->RedirectQueryString, "a%2526b");
    // A second expansion starts from the recorded text, decoded.
    EXPECT_EQ(Call("StringRedirectQueryString"), "a&b");

    // The leading slashes go. %253C decodes to %3C and then to a less-than sign, and %3E to a
    // greater-than sign. Both signs and the blank are dropped, which leaves x/yz.
    t.request->FullUri = TzkWexoDuplicateString("//x/%253Cy%3E z", &root, &t.request->MemoryGroup, "test", __LINE__);
    EXPECT_EQ(Call("StringRedirectUrl"), "x/yz");
}

TEST_F(SystemTags, TrustListEscapesItsNamesAndShowsLinksOnlyToTheAdministrator) {
    // The start value differs from both results the handler gives here, 0 without a configuration
    // and 1 with a list, so a result that was not stored would show.
    int result = -1;
    EXPECT_EQ(Call("StringWQTrustList", 0, nullptr, &result), "");
    EXPECT_EQ(result, 0);

    TrustedCertificate entry{};
    // Path and name hold the characters that matter in the places they are printed: HTML text, a
    // title attribute, a link's query and a script string.
    std::strcpy(entry.Path, "/certs/a'b&c#d.pem");
    std::strcpy(entry.CommonName, "<x>'y");
    AgentRecord agent{};
    agent.TrustedCertificates = &entry;
    t.set.ws->AgentConfiguration = &agent;
    Request("", "operator");
    // An operator gets the escaped name alone, without the path and without the links for viewing
    // and removing.
    EXPECT_EQ(Call("StringWQTrustList", 0, nullptr, &result),
              "<font size=2 face=Arial><i><u>Trusted Certificates List:</u></i><table><tr><td>&#160&#160&#160&#160"
              "&#160&#160&#160 &lt;x&gt;&#39;y&#160</td></tr></font></table>");
    EXPECT_EQ(result, 1);
    Request("", "administrator");
    std::string text = Call("StringWQTrustList");
    t.set.ws->AgentConfiguration = nullptr;
    EXPECT_NE(text.find("<b title=\"/certs/a&#39;b&amp;c#d.pem\">&lt;x&gt;&#39;y</b>"), std::string::npos) << text;
    // In the link the characters are percent-encoded. Left as they are, the quote would end the
    // attribute, the ampersand would start another parameter and the number sign would cut the
    // path off as a fragment.
    EXPECT_NE(text.find("ViewCertFile=/certs/a%27b%26c%23d.pem'>View Cert</A>"), std::string::npos) << text;
    EXPECT_NE(text.find("RemoveCertFile=/certs/a%27b%26c%23d.pem'onclick"), std::string::npos) << text;
    // This name is read twice, first as an HTML attribute and then as script. The browser turns
    // the entity back into a quote, so it needs the backslash in front to stay inside the confirm
    // text.
    EXPECT_NE(text.find("confirm('Remove &lt;x&gt;\\&#39;y from the Trusted"), std::string::npos) << text;
}

TEST_F(SystemTags, NavigationShowsTheAgentConfigurationsIniFiles) {
    Request("");
    std::string empty = Call("ObjectNavigationTag");
    EXPECT_EQ(empty,
              "<SCRIPT LANGUAGE=JavaScript>   \r\n<!-- hide the script           \r\n// START "
              "<ObjectNavigationTag> \r\n \r\n// END <ObjectNavigationTag>\r\n// stop hiding script "
              "-->\r\n</SCRIPT>\r\n");
    scratch.Write("ext/nav.js", "var tree = 1;");
    // The first record names a file that was just written, the second one that does not exist, so
    // a single call shows both outcomes.
    IniFileRecord withNavigation{}, without{};
    std::strcpy(withNavigation.FileName, "ext.ini");
    withNavigation.Name = const_cast<char*>("Extension");
    withNavigation.NavigationFile = const_cast<char*>("nav.js");
    std::strcpy(without.FileName, "other.ini");
    without.NavigationFile = const_cast<char*>("missing.js");
    withNavigation.Next = &without;
    AgentRecord agent{};
    std::strcpy(agent.Name, "/ext");
    // The navigation file is looked up below this directory, so nav.js is read from ext/nav.js.
    std::snprintf(agent.Directory, sizeof agent.Directory, "%s", scratch.File("ext").c_str());
    agent.IniFiles = &withNavigation;
    t.set.ws->AgentConfiguration = &agent;
    std::string text = Call("ObjectNavigationTag");
    // This has to run while the agent is still hooked in. The name is given in capitals although
    // the agent is called /ext, so the comparison must ignore case.
    bool uses = UsesNavigation(t.set.ws, "/EXT");
    t.set.ws->AgentConfiguration = nullptr;
    EXPECT_NE(text.find("// \r\n// WEXOName=/ext  UrlBase=" + scratch.File("ext") +
                        "\r\n// ------------------------------------------\r\n//   \r\n//   IniFileName=ext.ini\r\n"
                        "//   Name=Extension\r\n//   NavigationFile=nav.js\r\n//   Contents of NavigationFile=" +
                        scratch.File("ext/nav.js") + "\r\nvar tree = 1;\r\n\r\n"),
              std::string::npos)
        << text;
    // A file that cannot be found leaves a comment line in the script instead of content, and the
    // rest of the script remains valid.
    EXPECT_NE(text.find("//   NavigationFile=" + scratch.File("ext/missing.js") + " Not Found\r\n"), std::string::npos)
        << text;
    EXPECT_TRUE(uses);
}

TEST_F(SystemTags, RequestTextIsHtmlEscapedAndTheDataDumpStaysInTheRequest) {
    Request("a<b>&c");
    // The block claims 1000 bytes but the query has 6. The dump's headline repeats the claim,
    // while the dump itself has to end with the text it really holds.
    t.ecb->cbAvailable = 1000;
    t.request->Cookie = const_cast<char*>("k=\"<v>\"");
    EXPECT_EQ(Call("StringUserCookie"), "k=&quot;&lt;v&gt;&quot;");
    EXPECT_EQ(Call("StringIsapiECB", 0, "lpszQueryString"), "a&lt;b&gt;&amp;c");
    // The line has room for 16 bytes. Six are present, so the hex column is filled up with 30
    // blanks, three for each of the ten missing bytes, and the text column with 10. The text
    // column is HTML-escaped, the padding counts characters before escaping.
    EXPECT_EQ(Call("StringIsapiECB", 0, "lpbData"), "lpbData (1000 cbAvailable bytes)\r\n00000000: 61 3C 62 3E 26 63 " +
                                                        std::string(30, ' ') + "- a&lt;b&gt;&amp;c" +
                                                        std::string(10, ' ') + "\r\n");
    t.request->Cookie = nullptr;
    EXPECT_EQ(Call("StringIsapiECB", 0, "nothing"), "");
}

TEST_F(SystemTags, ProxyPropertiesGivePasswordHashesOnlyToAnAdministrator) {
    char buffer[260];
    WorkingSet* ws = t.set.ws;
    BuildIPRangeSet(ws, "10.0.0.1-10.0.0.9,10.1.1.1", UserTypeOperator, 1);
    // The property keeps the commas the ranges were given with, while the tag for the same set,
    // checked below, separates them with semicolons.
    EXPECT_STREQ(GetProxyPropertyText(t.ecb, "operatoripinclude", buffer), "10.0.0.1-10.0.0.9,10.1.1.1");
    EXPECT_STREQ(GetProxyPropertyText(t.ecb, "ClientProxySet", buffer), "false");
    EXPECT_STREQ(GetProxyPropertyText(t.ecb, "RequestLogging", buffer), "false");
    EXPECT_STREQ(GetProxyPropertyText(t.ecb, "LocalAccessType", buffer), "Administrator");
    EXPECT_EQ(Call("StringOperatorInclude"), "10.0.0.1-10.0.0.9;10.1.1.1");
    FreeIPRangeSet(&ws->IPRanges[IPRangeInclude][UserTypeOperator]);

    // The marker shows that nothing was written: for an operator the function returns the buffer
    // with the content it had.
    std::strcpy(buffer, "unchanged");
    Request("", "operator");
    EXPECT_STREQ(GetProxyPropertyText(t.ecb, "administrator", buffer), "unchanged");
}

TEST_F(SystemTags, RingFilesShowTheOldestTextFirst) {
    std::string log = base + "/log/TZKWEXD.LOG";
    // The file starts with eight hex digits and a line break, so text begins at byte 9. In the
    // first case 0x16 is 22, the l of ld-a. The rest of that cut line is skipped, old<b> is shown
    // first and then bytes 9 to 21. An offset past the end, as 0xFF here, or below 9, as 0, shows
    // an empty block.
    struct Case {
        const char* file;
        const char* shown;
    } cases[] = {
        // Wrapped at 0x16: from after the line break past the offset, to
        // the end, then on from byte 9.
        {"00000016\nnew1\nnewpart\nld-a\nold<b>\n", "<PRE>old&lt;b&gt;\nnew1\nnewpart\n</PRE>"},
        {"00000009\nfirst\nsecond\n", "<PRE>second\n</PRE>"},
        {"00000009\nx\nuser 'a\" b' &amp;\n", "<PRE>user &#39;a&quot; b&#39; &amp;amp;\n</PRE>"},
        {"000000FF\nshort\n", "<PRE></PRE>"},
        {"00000000\nzero\n", "<PRE></PRE>"},
    };
    Request("", "administrator");
    for (const Case& c : cases) {
        Write(log, c.file);
        EXPECT_EQ(Call("LogFileInformation"), c.shown) << c.file;
    }
    // A missing file gives the same empty block as an unusable offset and not an error.
    unlink(log.c_str());
    EXPECT_EQ(Call("LogFileInformation"), "<PRE></PRE>");
}

TEST_F(SystemTags, OnlyAnAdministratorSeesOrResetsTheLogs) {
    std::string log = base + "/log/TZKWEXD.LOG";
    Write(log, "00000009\nx\nsecret\n");
    Request("DebugInput=reset file", "operator");
    EXPECT_EQ(Call("LogFileInformation"), "</pre>ACCESS DENIED - Administrator login required.<pre>");
    // The refusal has two parts: the text goes into the page through the print function, and the
    // status goes into the control block, from where it can become the reply's status.
    EXPECT_EQ(t.ecb->dwHttpStatusCode, 403u);
    // The reset in the query must not have run before the check, so the file still has all its
    // bytes.
    EXPECT_EQ(ReadTextFile(log), "00000009\nx\nsecret\n");
    Request("DebugInput=reset file");
    EXPECT_EQ(Call("LogFileInformation"), "</pre>ACCESS DENIED - Administrator login required.<pre>");
    // Parameter name and value are accepted in any case, and a further parameter may follow. The
    // block is empty because the reset comes before the display, and the file itself is gone
    // afterwards.
    Request("debuginput=RESET FILE&more", "administrator");
    EXPECT_EQ(Call("LogFileInformation"), "<PRE></PRE>");
    struct stat information;
    EXPECT_NE(stat(log.c_str(), &information), 0);

    // The form has to exist for the refusals below, since without it debug tags do not act:
    // DebugMemoryHexDump, for one, prints nothing.
    InstallDebugForm();
    for (const char* name : {"DebugFileInformation", "DebugCategoriesForm", "DebugPoolInformation"}) {
        Request("category=1", "user");
        EXPECT_EQ(Call(name), "</pre>ACCESS DENIED - Administrator login required.<pre>") << name;
        EXPECT_EQ(t.ecb->dwHttpStatusCode, 403u) << name;
    }
    Request("", "user");
    std::string active = Call("DebugActiveRequests");
    // This tag does not refuse with a status. A plain user gets the same text as a documentation
    // request, without the count line.
    EXPECT_EQ(active, Call("DebugActiveRequests", TagDocumentation));
    EXPECT_EQ(active.find("\nActiveRequestCount = "), std::string::npos);
}

TEST_F(SystemTags, MemoryDumpOnlyOfLivePoolBlocksForAnAdministrator) {
    EXPECT_EQ(Call("DebugMemoryHexDump"), "");
    InstallDebugForm();
    // No user is set and the size is 0, so the headline appears alone, with the address shown as
    // zero.
    Request("Size=0");
    EXPECT_EQ(Call("DebugMemoryHexDump"), "<PRE>Display <b>0</b> bytes starting at <b>0000000000000000</b>\r\n</PRE>");

    int root = t.set.ws->MemoryRoot;
    // The block must come from the pool, because the handler accepts addresses of live pool blocks
    // and no others. It is freed at the end of the test.
    char* block = static_cast<char*>(TzkWexoCallocMemory(&root, &t.set.ws->MemoryGroup, 1, 20, "test", __LINE__));
    std::strcpy(block, "pool<block>");
    char query[80];
    std::snprintf(query, sizeof query, "Address=%p&Size=64", static_cast<void*>(block));
    // For a user who is no administrator the address is replaced by zero and the bytes by FF. The
    // requested size of 64 still appears, but nothing of the block does.
    Request(query, "user");
    std::string text = Call("DebugMemoryHexDump");
    EXPECT_NE(text.find("Display <b>64</b> bytes starting at <b>0000000000000000</b>\r\n"), std::string::npos);
    EXPECT_NE(text.find("FF FF FF"), std::string::npos);
    EXPECT_EQ(text.find("pool"), std::string::npos);

    Request(query, "administrator");
    text = Call("DebugMemoryHexDump");
    // The block's size (the request rounded up) bounds the dump.
    EXPECT_NE(text.find("Display <b>32</b> bytes"), std::string::npos) << text;
    // The eleven characters of the text and five zero bytes, shown as dots, fill the first line of
    // 16.
    EXPECT_NE(text.find("- pool&lt;block&gt;.....\r\n"), std::string::npos) << text;
    // One headline and two lines of 16 bytes make three line breaks, so the dump ends with the
    // block's 32 bytes although 64 were asked for.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    TzkWexoFreeMemory(block, "test", __LINE__);

    // The query buffer itself is readable memory but lies on the stack and not in the pool, so
    // even an administrator gets the zero address.
    std::snprintf(query, sizeof query, "Address=%p&Size=16", static_cast<void*>(query));
    Request(query, "administrator");
    EXPECT_NE(Call("DebugMemoryHexDump").find("starting at <b>0000000000000000</b>"), std::string::npos);
}

TEST_F(SystemTags, TableDisplayListsProcessTagsAndTheSystemTags) {
    Request("");
    // A tag set on the request itself is listed under the process tags, with its value in the
    // second column.
    t.SetFormTag("Colour", "blue");
    std::string text = Call("TableDisplayTags");
    // Position 0 means that the process tags come before the system tags. There are no user tags
    // here, so their heading must be missing altogether.
    EXPECT_EQ(text.find("<tr> <td colspan=2 width=100% bgcolor=#006699>  <font color=#FFFFFF size=4 face=Arial>   "
                        "<b>    <!=ProcessTags>Process Tags<!/ProcessTags>\r\n   </b>  </font> </td></tr>"
                        "<tr> <td>&lt;!.Colour&gt; </td> <td>blue </td></tr>\r\n"),
              0u)
        << text;
    EXPECT_EQ(text.find("UserTags"), std::string::npos);
    EXPECT_NE(text.find("<!=SystemTags>System Tags<!/SystemTags>"), std::string::npos);
    // The table puts a description into a preformatted cell. The closing tag at the start of the
    // text and the opening tag at its end leave that block and enter it again, which yields the
    // empty pair in front and keeps the cell's markup balanced.
    EXPECT_NE(text.find("<tr> <td>&lt;!.StringSystemName&gt; </td> <td> <pre></pre> Returns the system name.<pre> "
                        "</pre> </td></tr>\r\n"),
              std::string::npos);
    // This is the table's last row, so finding it shows that the listing ran to the end.
    EXPECT_NE(text.find("&lt;!.ObjectNavigationTag&gt;"), std::string::npos);
}

}  // namespace
