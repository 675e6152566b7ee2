// The web daemon's settings through the real program: values sent from the
// administrator's own options page (the local administrator, with the
// Origin, Referer and Sec-Fetch-Site marks that page's requests carry) and
// lines of the generated ini files read at the start. Every value is
// checked by its type: a refused one leaves both ini files as they were and
// the page names it; a key of no table is not stored. No language setting
// leads the page search out of the web tree, and the server's own secrets
// are served by no URL.
#include "ui/vek/private/sentrid/tests/DaemonProgramFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace daemontest;

struct Reply {
    std::string code;
    std::string body;
};

class DaemonSettings : public DaemonProgram {
protected:
    std::string homepage = base + "/homepage";

    // The users' list, so that every secret of the base directory exists.
    void WriteAcl() {
        fs::create_directories(base);
        std::ofstream(base + "/TZKWEXD.ACL", std::ios::binary)
            << std::string("Tresko-WBEM-AclFile, 1.1", 25) << std::string(266, 'S');
    }
    void Start() {
        ChildResult start = Run({"-w"});
        ASSERT_EQ(start.exitCode, 0) << start.err;
        ASSERT_GT(Daemon(), 0);
    }
    // A GET of the path; with `ownPage` as the options page's own requests
    // are sent.
    Reply Get(const std::string& path, bool ownPage, const std::string& extra = "") {
        std::string bodyFile = scratch.File("reply.html");
        std::string command = "curl -s -k --max-time 60 -o " + bodyFile + " -w '%{http_code}' " + extra;
        if (ownPage)
            command += " -H 'Origin: " + serverUrl + "' -H 'Referer: " + serverUrl +
                       "/tzkopts.htm' -H 'Sec-Fetch-Site: same-origin' -H 'Sec-Fetch-Mode: navigate'";
        command += " '" + serverUrl + path + "'";
        Reply reply;
        if (std::FILE* out = popen(command.c_str(), "r")) {
            char text[16] = "";
            if (std::fgets(text, sizeof text, out))
                reply.code = text;
            pclose(out);
        }
        reply.body = Read(bodyFile);
        return reply;
    }
    std::string IniFiles() { return Read(homepage + "/tzkwexd.ini") + "\n----\n" + Read(homepage + "/tzkwexdx.ini"); }

    // No secret of the server by its URL, with any language asked for.
    void ExpectNoSecretServed(const std::string& when) {
        const char* const secrets[] = {"file.pem",    "session.key", "local.key",   "forward.key",
                                       "TZKWEXD.ACL", "tzkwexd.ini", "tzkwexdx.ini"};
        for (const char* secret : secrets) {
            std::string content = Read(base + "/" + secret);
            if (content.empty())
                content = Read(homepage + "/" + secret);
            ASSERT_FALSE(content.empty()) << secret;
            for (const char* language : {"", "-H 'Accept-Language: ../..'"}) {
                Reply reply = Get(std::string("/") + secret, false, language);
                EXPECT_NE(reply.code, "200") << when << ": " << secret << " " << language;
                EXPECT_EQ(reply.body.find(content.substr(0, 40)), std::string::npos) << when << ": " << secret;
            }
        }
    }
};

// DefaultLanguage values that would climb out of the page tree, as the
// options page's query carries them: each is refused and named, and no
// secret is served after it.
TEST_F(DaemonSettings, NoLanguageFromTheOptionsPageLeadsOutOfTheWebTree) {
    RUN_INSIDE_NAMESPACES();
    WriteAcl();
    ServeOwnPagesToLocalAdministrator();
    Start();
    ExpectNoSecretServed("at the start");
    const char* const values[] = {"..", "../", "%2e%2e", "%252e%252e", "/", "%2F", "..%2F..", "ENG/..%2F.."};
    for (const char* value : values) {
        std::string before = IniFiles();
        Reply reply = Get(std::string("/tzkopts.htm?DefaultLanguage=") + value, true);
        EXPECT_EQ(reply.code, "400") << value << "\n" << reply.body;
        EXPECT_NE(reply.body.find("Setting refused, nothing was changed: 'DefaultLanguage="), std::string::npos)
            << value << "\n"
            << reply.body;
        EXPECT_EQ(IniFiles(), before) << value;
        ExpectNoSecretServed(std::string("after DefaultLanguage=") + value);
    }
    // A language code is taken.
    Reply taken = Get("/tzkopts.htm?DefaultLanguage=jpn", true);
    EXPECT_EQ(taken.code, "200") << taken.body;
    EXPECT_NE(Read(homepage + "/tzkwexd.ini").find("\r\nDefaultLanguage=jpn\r\n"), std::string::npos) << IniFiles();
}

// The same values as lines of the generated ini file at the start: the
// language stays the default, and the line is gone from the file.
TEST_F(DaemonSettings, NoLanguageFromTheIniFileLeadsOutOfTheWebTree) {
    RUN_INSIDE_NAMESPACES();
    for (const char* value : {"..", "../", "/", "%2e%2e"}) {
        WriteAcl();
        ServeOwnPagesToLocalAdministrator(std::string("DefaultLanguage=") + value + "\r\n");
        Start();
        ExpectNoSecretServed(std::string("DefaultLanguage=") + value + " in tzkwexd.ini");
        EXPECT_EQ(Read(homepage + "/tzkwexd.ini").find("DefaultLanguage"), std::string::npos) << IniFiles();
        // The options page is found in the default language.
        EXPECT_EQ(Get("/tzkopts.htm", true).code, "200");
        ChildResult stop = Run({"-k"});
        ASSERT_EQ(stop.exitCode, 0) << stop.err;
        ASSERT_TRUE(Within(30, [this] { return CurrentDaemon() == 0; }));
    }
}

// Values that would make entries, lines or sections of their own, numbers
// out of range or none at all, keys of no table: the files stay as they
// were, byte for byte, and the page names the refused value.
TEST_F(DaemonSettings, ARefusedValueLeavesBothIniFilesAsTheyWere) {
    RUN_INSIDE_NAMESPACES();
    ServeOwnPagesToLocalAdministrator();
    Start();
    const struct {
        const char* query;
        const char* named;  // the item the page names; none: taken
    } cases[] = {
        {"Bar=x;RequestLogging=on;%5BEvil%5D=1&Baz=a%3Bb%0d%0aInjected=1", "Bar=x;RequestLogging=on;[Evil]=1"},
        {"Baz=a%3Bb", "Baz=a;b"},
        {"KeyExpirationMins=7&WQNameList=a%3BLocalAccessEnabled%3Dfalse", "WQNameList=a;LocalAccessEnabled=false"},
        {"KeyExpirationMins=1441", "KeyExpirationMins=1441"},
        {"KeyExpirationMins=0", "KeyExpirationMins=0"},
        {"KeyExpirationMins=abc", "KeyExpirationMins=abc"},
        {"KeyExpirationMins=7x", "KeyExpirationMins=7x"},
        {"DiscoveryInterval=15&ReleaseFreeMemoryMinutes=-1", "ReleaseFreeMemoryMinutes=-1"},
        {"RequestLogging=maybe", "RequestLogging=maybe"},
        {"LocalAccessEnabled=false%3BAnonymousAccess%3Dtrue", "LocalAccessEnabled=false;AnonymousAccess=true"},
        {"%5BEvil%5D=1", "[Evil]=1"},
        {"NoSuchKey=1", nullptr},
    };
    for (const auto& c : cases) {
        std::string before = IniFiles();
        Reply reply = Get(std::string("/tzkopts.htm?") + c.query, true);
        if (c.named) {
            EXPECT_EQ(reply.code, "400") << c.query << "\n" << reply.body;
            EXPECT_NE(reply.body.find(std::string("Setting refused, nothing was changed: '") + c.named + "'"),
                      std::string::npos)
                << c.query << "\n"
                << reply.body;
        } else {
            EXPECT_EQ(reply.code, "200") << c.query << "\n" << reply.body;
        }
        EXPECT_EQ(IniFiles(), before) << c.query;
    }
    EXPECT_EQ(IniFiles().find("NoSuchKey"), std::string::npos) << IniFiles();

    // A valid value is stored: the page acts for its administrator.
    Reply taken = Get("/tzkopts.htm?KeyExpirationMins=9", true);
    EXPECT_EQ(taken.code, "200") << taken.body;
    EXPECT_NE(Read(homepage + "/tzkwexdx.ini").find("\r\nKeyExpirationMins=9\r\n"), std::string::npos) << IniFiles();

    // The login page's query too long to take along is refused before any
    // of its fields is applied.
    std::string before = IniFiles();
    std::string query = "LocalAccessEnabled=false&KeyExpirationMins=11";
    for (int field = 0; field < 150; ++field)
        query += "&Field" + std::to_string(field) + "=" + std::to_string(field);
    Reply login = Get("/tzklogin.htm?" + query, true);
    EXPECT_EQ(login.code, "400");
    EXPECT_EQ(IniFiles(), before);
}

}  // namespace
