// The settings form: its items by who posts them, the management servers
// it registers and notifies, and the options it saves.
#include "webserver/roles/DiscoveryNotifier.h"
#include "webserver/core/ManagementServer.h"
#include "webserver/services/forwarding/ManagementServers.h"
#include "testsupport/webserver/ScriptedPeer.h"
#include "webserver/services/tests/SessionTestSupport.h"
#include "webserver/core/UserOptions.h"
#include "webserver/services/pages/WorkingSetForm.h"

#include <filesystem>

namespace {

class WorkingSetForm : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        extension = scratchSet.Array<WEXOIsapiReference>(1);
        std::strcpy(extension->Name, "/");
        std::strcpy(extension->UrlBase, "/srv/html");
        // The ini files' directory, where an administrator's options are
        // stored: options that cannot be stored are not applied.
        std::filesystem::create_directories(scratch.File("homepage"));
    }
    // A request of the options page in an anonymous browser, or in the
    // local administrator's.
    std::unique_ptr<RequestRecord> From(bool administrator) {
        if (administrator)
            LocalAccess("Administrator");
        auto request = Send("");
        TzkWexoPutServerVariable(request->get(), "ALL_HTTP", "HTTP_", "SEC_FETCH_SITE:same-origin", 0);
        ws->Flags &= ~WsOptionLocalAccessEnabled;
        ws->Flags |= WsLocalAccessNotAdministrator;
        (*request)->Extension = extension;
        return request;
    }
    int Post(RequestRecord& request, const std::string& form) {
        page[0] = 'x';
        return SetObjectWorkingSet(request.ecb, form.c_str(), page, sizeof page);
    }
    ManagementServer* Entry(uint32_t adapter = 0) { return ws->ManagementServers[adapter]; }
    std::string State(uint32_t adapter = 0) { return Entry(adapter) ? Entry(adapter)->StateText : "(none)"; }

    WEXOIsapiReference* extension = nullptr;
    char page[300] = "";
};

TEST_F(WorkingSetForm, ItemsByWhoPostsThem) {
    const struct {
        const char* what;
        bool administrator;
        const char* form;
        int result;
        const char* page;
        bool anonymousAccessOn;  // after the post; it starts on
        const char* user;
    } cases[] = {
        // The administrator keeps the session and the page.
        {"login required, administrator", true, "LoginRequired=yes&x=1", 1, "/srv/html/tzklogin.htm", false,
         "administrator"},
        {"login required, anybody", false, "LoginRequired=yes", 1015, "/srv/html/tzklogin.htm", true,
         "login in progress..."},
        {"login not required, anybody", false, "LoginRequired=no", 1015, "/srv/html/tzklogin.htm", true,
         "login in progress..."},
        {"login", false, "Login=yes", 1015, "", true, "anonymous"},
        {"nothing to do", false, "HostName=a&Port=1", 1, "", true, "anonymous"},
        {"an option, anybody", false, "KeyExpirationMins=9", 1, "", true, "anonymous"},
    };
    for (const auto& c : cases) {
        ws->Flags &= ~WsOptionAnonymousAccess;
        auto request = From(c.administrator);
        EXPECT_EQ(Post(*request, c.form), c.result) << c.what;
        EXPECT_STREQ(page, c.page) << c.what;
        EXPECT_EQ((ws->Flags & WsOptionAnonymousAccess) == 0, c.anonymousAccessOn) << c.what;
        EXPECT_EQ(request->UserNameSeen(), c.user) << c.what;
    }
    // An administrator switches anonymous access back on.
    auto administrator = From(true);
    EXPECT_EQ(Post(*administrator, "LoginRequired=no"), 1);
    EXPECT_EQ(ws->Flags & WsOptionAnonymousAccess, 0u);
    EXPECT_STREQ(page, "/srv/html/tzklogin.htm");
    EXPECT_EQ(GetProcessOptionValues().KeyExpirationMins, 5);
    EXPECT_EQ(SetObjectWorkingSet(administrator->ecb, nullptr, page, sizeof page), 1);
    EXPECT_STREQ(page, "");
}

TEST_F(WorkingSetForm, RedirectTextsAreDecodedAndCleaned) {
    auto request = From(false);
    EXPECT_EQ(Post(*request,
                   "RedirectUrl=%252Fdiag%2522%253Cx%253E/page.htm&RedirectQueryString=a=1&"
                   "RedirectQueryString=b c<"),
              1);
    EXPECT_STREQ((*request)->RedirectUrl, "/diagx/page.htm");
    // The query to take along is never handed on through the login.
    EXPECT_STREQ((*request)->RedirectQueryString, "");
}

TEST_F(WorkingSetForm, TheDeviceIdIsSetOnce) {
    auto request = From(false);
    Post(*request, "DeviceId=TESTSYSTEM");
    EXPECT_STREQ(ws->DeviceId, "testsystem");
    Post(*request, "DeviceId=" + std::string(80, 'd'));
    EXPECT_EQ(std::string(ws->DeviceId), std::string(63, 'd'));
    Post(*request, "DeviceId=second");
    EXPECT_EQ(std::string(ws->DeviceId), std::string(63, 'd'));
}

TEST_F(WorkingSetForm, AManagementServerIsRegisteredAndNotifiedOnce) {
    ScriptedPeer server("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
    // The own slot of adapter 0 (127.0.0.1) may be master, so the notifier
    // posts to the adapter's servers.
    DiscoveryEntry& own = ws->DiscoveryTables[0][1];
    own.Flags = AnnounceFull | AnnounceMayBeMaster;
    own.Interval = 900;
    own.State = DiscoveryAlive;
    own.LastSeen = static_cast<uint32_t>(time(nullptr));
    std::string form = "HostName=mgmt.example&IPAddress=127.0.0.1&Port=" + std::to_string(server.port);
    auto request = From(false);
    EXPECT_EQ(Post(*request, form), 1);
    ASSERT_NE(Entry(), nullptr);
    EXPECT_STREQ(Entry()->Name, "mgmt.example");
    EXPECT_EQ(Entry()->Address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(Entry()->Port, server.port);
    EXPECT_STREQ(Entry()->UrlPath, "/ActiveDiscovery");
    EXPECT_EQ(State(), "server=pending");
    EXPECT_EQ(Entry(1), nullptr);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].rfind("POST /ActiveDiscovery HTTP/1.0\r\n", 0), 0u);
    Post(*request, form);
    EXPECT_EQ(Entry()->Next, nullptr);
    EXPECT_EQ(server.Requests().size(), 1u);

    // An administrator disables it; anybody else's "Server:" item is
    // nothing; the server's next post makes it pending again.
    std::string item = "Server:0:" + std::to_string(static_cast<int>(htonl(INADDR_LOOPBACK))) + ":" +
                       std::to_string(server.port) + "=disabled";
    Post(*request, item);
    EXPECT_EQ(State(), "server=pending");
    auto administrator = From(true);
    Post(*administrator, item + "&Server:0:1:2=approved&Server:7:1:2=approved");
    EXPECT_EQ(State(), ";server=disabled");
    Post(*administrator, "Server:0:" + std::to_string(static_cast<int>(htonl(INADDR_LOOPBACK))) + ":" +
                             std::to_string(server.port) + "=a;b=c");
    EXPECT_EQ(State(), ";server=disabled");
    Post(*request, form);
    EXPECT_EQ(State(), ";server=pending");
    // An address that no adapter has registers nothing.
    Post(*request, "HostName=other&IPAddress=10.1.1.1&Port=99");
    EXPECT_EQ(Entry()->Next, nullptr);
}

TEST_F(WorkingSetForm, ChangingAStateKeepsTheOtherItems) {
    TzkWexoAddManagementServer(ws, 1, "m", 0x01020304, 80, 1);
    Entry(1)->StateText =
        TzkWexoDuplicateString("id=1;server=approved;x=2", &ws->MemoryRoot, &ws->MemoryGroup, "test", __LINE__);
    ModifyManagementServer(ws, 1, 0x01020304, 80, "disabled");
    EXPECT_EQ(State(1), "id=1;x=2;server=disabled");
    ModifyManagementServer(ws, 2, 0x01020304, 80, "pending");
    ModifyManagementServer(ws, 1, 0x01020305, 80, "pending");
    EXPECT_EQ(State(1), "id=1;x=2;server=disabled");
    EXPECT_EQ(TzkWexoAddManagementServer(ws, 1, nullptr, 0x01020304, 80, 0), 0);
    EXPECT_EQ(State(1), "id=1;x=2;server=pending");
}

TEST_F(WorkingSetForm, AnAdministratorsOptionsAreApplied) {
    auto administrator = From(true);
    EXPECT_EQ(Post(*administrator, "KeyExpirationMins=9&TrustMode=TrustByName&Unknown=1"), 1);
    EXPECT_EQ(GetProcessOptionValues().KeyExpirationMins, 9);
    EXPECT_NE(std::string(ws->OptionString).find("TrustMode=TrustByName"), std::string::npos);
    ResetUserOptions(ws);
}

// An administrator's form is checked whole before any item is applied: one
// value that its option's type refuses, or that would make a second entry
// or line of an ini file, leaves everything as it was and is named. A key
// of no table is ignored.
TEST_F(WorkingSetForm, OneRefusedValueRefusesTheWholeForm) {
    const struct {
        const char* form;
        const char* refused;  // empty: the form is taken
    } cases[] = {
        {"KeyExpirationMins=9&DefaultLanguage=..", "DefaultLanguage=.."},
        {"DefaultLanguage=../&KeyExpirationMins=9", "DefaultLanguage=../"},
        {"KeyExpirationMins=9&DefaultLanguage=/", "DefaultLanguage=/"},
        {"KeyExpirationMins=9&Bar=x;RequestLogging=on;[Evil]=1", "Bar=x;RequestLogging=on;[Evil]=1"},
        {"KeyExpirationMins=9&Baz=a;b\r\nInjected=1", "Baz=a;b"},
        {"KeyExpirationMins=1441", "KeyExpirationMins=1441"},
        {"KeyExpirationMins=abc", "KeyExpirationMins=abc"},
        {"LoginRequired=no&KeyExpirationMins=9&LoginRequired=maybe", "LoginRequired=maybe"},
        {"KeyExpirationMins=9&[Evil]=1", "[Evil]=1"},
        {"KeyExpirationMins=9&NoSuchKey=1", ""},
    };
    for (const auto& c : cases) {
        uint32_t scheduler = ws->Flags & WsOptionScheduler;
        ResetUserOptions(ws);
        ws->Flags = (ws->Flags & ~WsOptionScheduler & ~WsOptionAnonymousAccess) | scheduler;
        std::string before = ws->OptionString ? ws->OptionString : "";
        auto administrator = From(true);
        std::string refused;
        SetObjectWorkingSet(administrator->ecb, c.form, page, sizeof page, &refused);
        EXPECT_EQ(refused, c.refused) << c.form;
        std::string after = ws->OptionString ? ws->OptionString : "";
        if (*c.refused) {
            EXPECT_EQ(after, before) << c.form;
            EXPECT_EQ(GetProcessOptionValues().KeyExpirationMins, 5) << c.form;
            EXPECT_EQ(ws->Flags & WsOptionAnonymousAccess, 0u) << c.form;
        } else {
            EXPECT_EQ(GetProcessOptionValues().KeyExpirationMins, 9) << c.form;
            EXPECT_EQ(after.find("NoSuchKey"), std::string::npos) << after;
        }
    }
    // Nobody else is told: nothing of theirs is applied anyway.
    auto anybody = From(false);
    std::string refused;
    SetObjectWorkingSet(anybody->ecb, "DefaultLanguage=..", page, sizeof page, &refused);
    EXPECT_EQ(refused, "");
    ResetUserOptions(ws);
}

// A row takes its whole value only: an item with more after it (what a
// chain of return addresses leaves) is refused, and nothing is stored.
TEST_F(WorkingSetForm, ARowTakesItsWholeValueOnly) {
    struct Case {
        const char* form;
        int result;
        bool anonymousAccessOn;  // after the post; it starts on
        int keyExpiration;
    } cases[] = {
        {"LoginRequired=no?RedirectUrl=tzkopts.htm", 1, true, 5},
        {"LoginRequired=yes?RedirectUrl=tzkopts.htm", 1, true, 5},
        {"LoginRequired=yesterday", 1, true, 5},
        {"LoginRequired", 1, true, 5},
        {"Login=yes?x", 1, true, 5},
        {"Login=no", 1, true, 5},
        {"KeyExpirationMins=509?RedirectUrl=tzkopts.htm?KeyExpirationMins=509", 1, true, 5},
        {"KeyExpirationMins=9x", 1, true, 5},
        {"KeyExpirationMins= 9 ", 1, true, 9},
        {"LOGINREQUIRED=YES", 1, false, 5},
        {"Login=YES", 1015, true, 5},
    };
    for (const auto& c : cases) {
        // The reset would switch the scheduler on, whose thread the saved
        // options start: it stays as the test began.
        uint32_t scheduler = ws->Flags & WsOptionScheduler;
        ResetUserOptions(ws);
        ws->Flags = (ws->Flags & ~WsOptionScheduler & ~WsOptionAnonymousAccess) | scheduler;
        auto administrator = From(true);
        EXPECT_EQ(Post(*administrator, c.form), c.result) << c.form;
        EXPECT_EQ((ws->Flags & WsOptionAnonymousAccess) == 0, c.anonymousAccessOn) << c.form;
        EXPECT_EQ(GetProcessOptionValues().KeyExpirationMins, c.keyExpiration) << c.form;
        char value[80];
        for (const char* key : {"LoginRequired", "Login", "KeyExpirationMins"}) {
            bool stored = FindUserOption(ws, key, value, sizeof value);
            EXPECT_EQ(stored, c.keyExpiration != 5 && std::strcmp(key, "KeyExpirationMins") == 0)
                << c.form << " " << key << "=" << value;
        }
    }
    ResetUserOptions(ws);
}

}  // namespace
