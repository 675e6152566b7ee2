// A master with the test extension (RequestFixture.h) and the users
// "administrator" (password "boss"), "operator" ("secret"), "user" and
// "anonymous"; logins over HTTPS with curl from this server's own page.
#pragma once

#include "webserver/core/AclFile.h"
#include "webserver/services/users/LoginBackoff.h"
#include "webserver/services/users/Md5Text.h"
#include "testsupport/webserver/RequestFixture.h"
#include "testsupport/webserver/TextFile.h"
#include "webserver/services/users/UserAccounts.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

inline AclGroup Record(const char* name, const char* group, const std::string& password = "") {
    AclGroup record = {};
    record.Size = AclRecordSize;
    std::snprintf(record.UserName, sizeof record.UserName, "%s", name);
    std::snprintf(record.Group, sizeof record.Group, "%s", group);
    if (!password.empty()) {
        char hash[DigestTextSize];
        std::snprintf(record.PasswordHash, sizeof record.PasswordHash, "%s",
                      MD5HexString((std::string(name) + ":" + password).c_str(), hash));
    }
    AclCheckText(&record, record.CheckText);
    return record;
}

class LoginTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        std::string bytes(AclSignature, AclSignatureSize);
        for (const AclGroup& record :
             {Record("anonymous", "anonymous"), Record("administrator", "administrator", "boss"),
              Record("operator", "operator", "secret"), Record("user", "user")})
            bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
        std::ofstream(scratch.File(AclFileName), std::ios::binary | std::ios::trunc) << bytes;
        TzkWexoReadACL(ws);
        SetLoginBackoff({});
    }
    void TearDown() override {
        SetLoginClock(nullptr);
        SetLoginBackoff({});
        RequestTest::TearDown();
    }
    // The session cookie the reply sets, or an empty text.
    static std::string CookieOf(const CommandResult& reply) {
        static const std::regex pattern("Set-Cookie: (Tresko-WEXD=[0-9A-F]+)");
        std::smatch match;
        return std::regex_search(reply.output, match, pattern) ? std::string(match[1]) : std::string();
    }
    static std::string HeaderOf(const CommandResult& reply, const std::string& name) {
        std::regex pattern("\r\n" + name + ": ([^\r]*)\r\n", std::regex::icase);
        std::smatch match;
        return std::regex_search(reply.output, match, pattern) ? std::string(match[1]) : std::string();
    }
    std::string FreshCookie() { return CookieOf(Curl("-D - https://127.0.0.1:2381/test/hello.txt")); }
    // From another loopback address ("127.0.0.2") when one is given.
    CommandResult Login(const std::string& cookie, const std::string& form, const std::string& from = "") {
        return PostLogin(cookie, "--data-raw '" + form + "' ", from);
    }
    // The form from a file (a body too long for a command line).
    CommandResult LoginWithFile(const std::string& path, const std::string& from) {
        return PostLogin("", "--data-binary @" + path + " ", from);
    }
    CommandResult PostLogin(const std::string& cookie, const std::string& data, const std::string& from) {
        std::string options = "-D - -H 'Origin: https://127.0.0.1:2381' " + data;
        if (!from.empty())
            options += "--interface " + from + " ";
        if (!cookie.empty())
            options += "-H 'Cookie: " + cookie + "' ";
        return Curl(options + "https://127.0.0.1:2381/Proxy/SSLLogin");
    }
    std::string Who(const std::string& cookie) {
        return Body(Curl("-H 'Cookie: " + cookie + "' https://127.0.0.1:2381/test/who"));
    }
    std::string Events() { return ReadTextFile(scratch.File("log/TZKWEXD.LOG")); }
    // The event log once it holds the text `times` times, or after 10 s: a
    // login writes its event line after its reply has gone out.
    std::string EventsHolding(const std::string& text, size_t times = 1) {
        std::string events;
        Eventually([&] {
            events = Events();
            return CountOf(events, text) >= times;
        });
        return events;
    }
    static size_t CountOf(const std::string& text, const std::string& part) {
        size_t found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    }
    // The cookie of a session logged in with the form; empty when refused.
    std::string LoggedIn(const std::string& form) { return CookieOf(Login(FreshCookie(), form)); }
};
