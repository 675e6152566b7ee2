// The web daemon's sessions as browsers on other machines meet them ("sentrid
// -w" in the private namespaces of DaemonProgramFixture.h, logins with curl
// from loopback addresses other than 127.0.0.1): logins of the user fill
// the sessions, and the administrator still logs in while the session the
// administrator works in goes on; on a full disk a login needs no disk and
// a page that could not store its file answers an error.
#include "ui/vek/private/sentrid/tests/DaemonProgramFixture.h"

#include "testsupport/RunProgram.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace daemontest;

using SessionReply = BrowserReply;

class DaemonSessions : public DaemonProgram {
protected:
    void StartDaemon() {
        ASSERT_NO_FATAL_FAILURE(
            StartServingDaemon([] { return Send("127.0.0.1", "/tzkpassword.htm").status == "200"; }));
        // The local administrator gives the users their passwords.
        for (const char* change : {"user=administrator&password=boss&confpassword=boss",
                                   "user=operator&password=work&confpassword=work",
                                   "user=user&password=guest&confpassword=guest"})
            ASSERT_NE(Send("127.0.0.1", "/Proxy/SSLPwdChange", "", change).text.find("Password successfully changed."),
                      std::string::npos)
                << change;
    }
    static SessionReply Send(const std::string& address, const std::string& path, const std::string& cookie = "",
                             const std::string& body = "") {
        return SendFrom(address, path, cookie, body);
    }
    // A login from the address: its reply once the server checked the
    // password (a login beyond the server's logins a second is refused
    // unchecked, and tried again).
    static SessionReply LogIn(const std::string& address, const std::string& user, const std::string& password) {
        SessionReply reply;
        Within(60, [&] {
            reply = Send(address, "/Proxy/SSLLogin", "", "user=" + user + "&password=" + password);
            return reply.text.find("Too many logins to this server") == std::string::npos;
        });
        return reply;
    }
    // The group the options page names for the browser's session; the
    // cookie follows the reply's.
    static std::string Group(const std::string& address, std::string& cookie) {
        SessionReply page = Send(address, "/tzkopts.htm", cookie);
        cookie = page.cookie;
        std::smatch match;
        return std::regex_search(page.text, match, std::regex("data-group='([^']*)'")) ? std::string(match[1])
                                                                                       : "login page";
    }
};

// 99 logins of the user from other browsers, then a second administrator
// login: the first administrator's session, used a moment before, goes on.
// The user's logins past their share took the user's own oldest sessions;
// the operator, who has none, is told there are too many sessions.
TEST_F(DaemonSessions, TheAdministratorFindsASessionAndKeepsTheOneInUse) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    SessionReply first = LogIn("127.0.0.2", "administrator", "boss");
    ASSERT_EQ(first.status, "302") << first.text;
    std::string administrator = first.cookie;
    ASSERT_EQ(Group("127.0.0.2", administrator), "administrator");

    std::vector<std::string> users;
    for (int n = 0; n < 99; ++n) {
        SessionReply login = LogIn("127.0.0.3", "user", "guest");
        ASSERT_EQ(login.status, "302") << n << "\n" << login.text;
        users.push_back(login.cookie);
    }
    ASSERT_EQ(Group("127.0.0.2", administrator), "administrator");

    SessionReply second = LogIn("127.0.0.4", "administrator", "boss");
    ASSERT_EQ(second.status, "302") << second.text;
    EXPECT_EQ(Group("127.0.0.4", second.cookie), "administrator");
    EXPECT_EQ(Group("127.0.0.2", administrator), "administrator");

    EXPECT_EQ(Group("127.0.0.3", users.back()), "user");
    EXPECT_EQ(Group("127.0.0.3", users.front()), "login page");
    SessionReply operatorLogin = LogIn("127.0.0.5", "operator", "work");
    EXPECT_EQ(operatorLogin.status, "200");
    EXPECT_NE(operatorLogin.text.find("Too many sessions on this server"), std::string::npos) << operatorLogin.text;
    EXPECT_EQ(Group("127.0.0.2", administrator), "administrator");
}

// With the program's directory on a small file system that is full, a
// page that must store what it shows (the first base configuration of the
// configuration records) tells the failure under an error status; with the
// base and the state directories full as well, a login, a page of its
// session and the logout work from memory alone. Once the space is freed
// the same page and login work again, without a restart.
TEST_F(DaemonSessions, OnAFullDiskALoginNeedsNoDiskAndAWriteNotStoredIsAnError) {
    RUN_INSIDE_NAMESPACES();
    std::string state = scratch.File("state");
    for (const std::string& directory : {program, root, state}) {
        fs::create_directories(directory);
        fs::rename(directory, directory + "-files");
    }
    ScopedSmallDisk programDisk(program, "8m");
    ScopedSmallDisk baseDisk(root, "4m");
    ScopedSmallDisk stateDisk(state, "1m");
    if (!programDisk.Mounted() || !baseDisk.Mounted() || !stateDisk.Mounted())
        SKIP_FOR_WANT_OF("namespaces", "no file system can be mounted here");
    for (const std::string& directory : {program, root, state})
        fs::copy(directory + "-files", directory, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    StartDaemon();

    // Fills the disk and makes sure no more fits on it.
    auto fill = [](const ScopedSmallDisk& disk, const std::string& directory) {
        disk.Fill();
        std::ofstream probe(directory + "/probe");
        probe << std::string(1 << 16, 'x') << std::flush;
        EXPECT_FALSE(probe.good()) << directory << " is not full";
        fs::remove(directory + "/probe");
    };
    // The logout as the server's own page asks for it: to the home page.
    auto logOut = [](const std::string& cookie) {
        return RunProgram("/usr/bin/curl", {"-sk", "--max-time", "60", "-o", "/dev/null", "-w", "%{http_code}",
                                            "--interface", "127.0.0.2", "-H", "Cookie: " + cookie, "-H",
                                            "Origin: " + serverUrl, "-H", "Referer: " + serverUrl + "/tzkopts.htm",
                                            "-H", "Sec-Fetch-Site: same-origin", serverUrl + "/tzklogout.htm"})
            .text;
    };
    for (const char* when : {"full", "freed"}) {
        SCOPED_TRACE(when);
        bool full = std::string(when) == "full";
        if (full)
            fill(programDisk, program);
        SessionReply login = LogIn("127.0.0.2", "administrator", "boss");
        ASSERT_EQ(login.status, "302") << login.text;
        SessionReply records = Send("127.0.0.2", "/diagnostics/configrecordheader.htm", login.cookie);
        EXPECT_EQ(records.status, full ? "503" : "200") << records.text;
        EXPECT_EQ(records.text.find("base.config.xml: No space left on device") != std::string::npos, full)
            << records.text;
        EXPECT_EQ(records.text.find("configRecordForm") != std::string::npos, !full) << records.text;
        EXPECT_EQ(logOut(login.cookie), "302");

        if (full) {
            fill(baseDisk, root);
            fill(stateDisk, state);
        }
        login = LogIn("127.0.0.2", "administrator", "boss");
        EXPECT_EQ(login.status, "302") << login.text;
        std::string cookie = login.cookie;
        EXPECT_EQ(Group("127.0.0.2", cookie), "administrator");
        EXPECT_EQ(logOut(cookie), "302");
        EXPECT_EQ(Group("127.0.0.2", cookie), "login page");
        for (const std::string& directory : {program, root, state})
            fs::remove(directory + "/filler");
    }
}

}  // namespace
