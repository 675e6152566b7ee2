// Sessions and their tokens in-process: the server's cookies, login,
// forwarding and password-change tokens, the session limit and lifetime,
// the local administrator access and single login.
#include "webserver/services/tests/SessionTestSupport.h"
#include "webserver/core/SessionKey.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/services/users/UserTokens.h"

#include "webserver/core/UserOptions.h"
#include "testsupport/Eventually.h"
#include "testsupport/ThreadState.h"
#include "webserver/services/pages/LoginPages.h"
#include "webserver/http/AccessRestriction.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/os/OSCriticalSections.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class SessionTokens : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        WriteAcl({AclRecord("anonymous", "anonymous"),
                  AclRecord("administrator", "administrator", HashOf("administrator", "boss")),
                  AclRecord("operator", "operator", HashOf("operator", "secret")), AclRecord("user", "user")});
    }
    // A login of the browser's session in one request: the request's own
    // 0002 token, then the update.
    std::unique_ptr<RequestRecord> Login(const std::string& cookie, const char* user, const char* password) {
        auto login = Send(cookie, "/proxy/login");
        char token[TokenBufferSize] = "";
        TzkWexoManufactureSecurityToken(LookupServerVariable(login->get(), "HTTP_COOKIE"), user, password, token);
        EXPECT_EQ(std::strlen(token), LoginTokenLength);
        UseRequestToken(login->get(), token);
        login->UserName(user);
        accepted = TzkWexoUpdateUserToken(login->get());
        return login;
    }
    // A password change in one request of the browser's session: the
    // request's own 0004 token for the target, then the update.
    std::unique_ptr<RequestRecord> ChangePassword(const std::string& cookie, const char* actor, const char* target,
                                                  const char* password) {
        auto change = Send(cookie, "/proxy/changepassword");
        char token[TokenBufferSize] = "";
        TzkWexoManufacturePwdChangeToken(change->get(), target, password, token);
        EXPECT_EQ(std::strlen(token), PasswordTokenLength);
        UseRequestToken(change->get(), token);
        change->UserName(actor);
        change->AccountName(target);
        accepted = TzkWexoUpdateUserToken(change->get());
        return change;
    }
    const SequenceSlot* SlotHolding(uint32_t sequence) {
        for (const SequenceSlot* slot = ws->SequenceSlots; slot; slot = slot->Next)
            if (slot->Current == sequence)
                return slot;
        return nullptr;
    }
};

TEST_F(SessionTokens, TheServersCookieIsSignedAndRotatesItsSequence) {
    auto first = Send("");
    EXPECT_EQ(accepted, 0);
    std::string token = first->ReplyToken();
    ASSERT_EQ(token.size(), ServerTokenLength) << token;
    // HttpOnly and SameSite=Lax are a deliberate addition to "; secure; path=/":
    // no page script reads the token, no other site's post carries it.
    EXPECT_EQ(std::string((*first)->SetCookieText), token + "; secure; path=/; HttpOnly; SameSite=Lax");
    SecurityToken values = Parsed(token);
    EXPECT_EQ(values.WexdId, ws->ServerId);
    EXPECT_EQ(values.Version, 1u);
    EXPECT_NE(values.UserNumber, 0u);
    EXPECT_EQ(first->UserNameSeen(), "anonymous");
    // A request without a cookie finds the new one in its cookie text.
    EXPECT_EQ(std::string(LookupServerVariable(first->get(), "HTTP_COOKIE")), token);

    auto again = Send("theme=dark; " + token);
    EXPECT_EQ(accepted, 1);
    SecurityToken next = Parsed(again->ReplyToken());
    EXPECT_EQ(next.WexdId, values.WexdId);
    EXPECT_EQ(next.UserNumber, values.UserNumber);
    EXPECT_NE(next.Sequence, values.Sequence);
    const SequenceSlot* slot = SlotHolding(next.Sequence);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->Previous, values.Sequence);
    // A request that still carries the previous token is accepted too.
    Send(token);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(SessionCount(), 1u);
}

// Of the numbers that stopped being the previous one, only the last few
// are kept for their moment: a cookie older than those is refused at once.
TEST_F(SessionTokens, OnlyTheLastFewSupersededNumbersStayAccepted) {
    std::vector<std::string> tokens{Send("")->ReplyToken()};
    uint32_t user = Parsed(tokens[0]).UserNumber;
    for (unsigned n = 0; n < SupersededKept + 2; ++n)
        tokens.push_back(Send(tokens.back())->ReplyToken());
    // The last is current and the one before it previous; the first is one
    // more than the slot keeps.
    EXPECT_EQ(Parsed(Send(tokens[1])->ReplyToken()).UserNumber, user);
    EXPECT_EQ(accepted, 1);
    EXPECT_NE(Parsed(Send(tokens[0])->ReplyToken()).UserNumber, user);
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(Parsed(Send(tokens.back())->ReplyToken()).UserNumber, user);
}

// The numbers before the current one are accepted from the address the
// current one was issued to, the browser that holds the session: from
// another they are refused, and the reply names a session of its own. The
// current number is accepted from anywhere, and its new address holds the
// session from then on.
TEST_F(SessionTokens, OlderNumbersAreAcceptedFromTheAddressThatHoldsTheSession) {
    const uint32_t holder = htonl(0xC0000201), other = htonl(0xC0000202);
    auto from = [this](const std::string& cookie, uint32_t address) {
        auto record = std::make_unique<RequestRecord>(ws, "/test/page", cookie, address);
        accepted = TzkWexoUpdateUserToken(record->get());
        return record->ReplyToken();
    };
    std::vector<std::string> tokens{from("", holder)};
    uint32_t user = Parsed(tokens[0]).UserNumber;
    for (int n = 0; n < 2; ++n)
        tokens.push_back(from(tokens.back(), holder));
    // tokens[2] is current, [1] previous, [0] superseded a moment ago.
    for (int n : {0, 1}) {
        EXPECT_NE(Parsed(from(tokens[n], other)).UserNumber, user) << n;
        EXPECT_EQ(accepted, 0) << n;
        EXPECT_EQ(from(tokens[n], holder), tokens[2]) << n;
        EXPECT_EQ(accepted, 1) << n;
    }
    std::string moved = from(tokens[2], other);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(Parsed(moved).UserNumber, user);
    EXPECT_NE(Parsed(from(tokens[2], holder)).UserNumber, user);
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(from(tokens[2], other), moved);
    EXPECT_EQ(accepted, 1);
}

TEST_F(SessionTokens, TokensThatAreNotAcceptedGetAFreshAnonymousSession) {
    auto first = Send("");
    std::string token = first->ReplyToken();
    uint32_t user = Parsed(token).UserNumber;
    std::string older = Send(token)->ReplyToken();
    std::string current = Send(older)->ReplyToken();  // `token` is two turns old now
    // A browser's request that left before the last two replies came is
    // still in the session a moment later, and rotates nothing.
    EXPECT_EQ(Parsed(Send(token)->ReplyToken()).UserNumber, user);
    EXPECT_EQ(accepted, 1);
    Now() += SupersededGrace + 1;
    auto digit = [](std::string text, size_t at) {
        text[at] = text[at] == 'A' ? 'B' : 'A';
        return text;
    };
    char foreign[16];
    std::snprintf(foreign, sizeof foreign, "%08X", ws->ServerId + 1);
    std::string noCookieUser = current;
    noCookieUser.replace(20, 4, "0000");
    std::string asLogin = current;
    asLogin.replace(32, 4, "0002");
    const struct {
        const char* what;
        std::string cookie;
    } cases[] = {
        {"a foreign WexdId", std::string(TokenName) + foreign + current.substr(20)},
        {"one digest digit changed", digit(current, 50)},
        {"one digit of the sequence changed", digit(current, 30)},
        {"a sequence two turns old, after its moment", token},
        {"a short token", current.substr(0, 35)},
        {"a token that is not hexadecimal", current.substr(0, 60) + "GHIJKLMN"},
        {"no digest", current.substr(0, 36)},
        {"user number 0", noCookieUser},
        {"a login token from a browser", asLogin + std::string(32, '0')},
    };
    for (const auto& c : cases) {
        uint32_t sessions = SessionCount();
        auto reply = Send(c.cookie);
        EXPECT_EQ(accepted, 0) << c.what;
        EXPECT_NE(Parsed(reply->ReplyToken()).UserNumber, user) << c.what;
        EXPECT_EQ(SessionCount(), sessions + 1) << c.what;
        EXPECT_EQ(reply->Group(), "anonymous") << c.what;
        // The fresh token takes the rejected one's place in the cookie text.
        EXPECT_EQ(std::string(LookupServerVariable(reply->get(), "HTTP_COOKIE")), reply->ReplyToken()) << c.what;
    }
    Send(current);
    EXPECT_EQ(accepted, 1);
}

TEST_F(SessionTokens, ALoginTokenCountsOnlyInItsRequestAndOnlyWithThePassword) {
    std::string cookie = Send("")->ReplyToken();
    auto wrong = Login(cookie, "operator", "guess");
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(wrong->Group(), "anonymous");
    EXPECT_EQ(wrong->UserNameSeen(), "anonymous");
    // The session stayed (same user number), anonymous.
    EXPECT_EQ(Parsed(wrong->ReplyToken()).UserNumber, Parsed(cookie).UserNumber);

    auto right = Login(wrong->ReplyToken(), "operator", "secret");
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(right->UserNameSeen(), "operator");
    EXPECT_EQ(right->Group(), "operator");
    std::string loggedIn = right->ReplyToken();
    auto later = Send(loggedIn);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(later->UserNameSeen(), "operator");
    EXPECT_EQ(later->Group(), "operator");

    // The same 0002 text from a browser is refused.
    char token[TokenBufferSize] = "";
    TzkWexoManufactureSecurityToken(later->ReplyToken().c_str(), "operator", "secret", token);
    auto replayed = Send(token);
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(replayed->UserNameSeen(), "anonymous");

    // A named user without a password never logs in.
    auto blank = Login(Send("")->ReplyToken(), "user", "");
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(blank->Group(), "anonymous");
}

TEST_F(SessionTokens, AForwardingTokenPassesOnlyOnAForwardedRequest) {
    std::string cookie = Login(Send("")->ReplyToken(), "operator", "secret")->ReplyToken();
    ASSERT_EQ(accepted, 1);
    SecurityToken values = Parsed(cookie);
    int root = ws->MemoryRoot;
    int group = MemoryGroupNew;
    std::string hash = HashOf("operator", "secret");
    std::string proxy =
        MakeProxyToken(("a=1; " + cookie + "; b=2").c_str(), hash.c_str(), 0x01020304, 0, &root, &group);
    ASSERT_EQ(proxy.substr(0, 5), "a=1; ");
    std::string token = proxy.substr(5);
    EXPECT_EQ(token.size(), ProxyTokenLength);
    EXPECT_EQ(token.substr(32, 4), "0003");
    EXPECT_EQ(token.substr(68, 16), "0102030400000000");

    RequestRecord plain(ws, "/agent/page", proxy);
    plain.UserName("operator");
    EXPECT_EQ(TzkWexoUpdateUserToken(plain.get()), 0);
    EXPECT_EQ(plain.UserNameSeen(), "anonymous");

    RequestRecord forwarded(ws, "/agent/page", proxy);
    forwarded->Forwarded = 1;
    forwarded.UserName("operator");
    EXPECT_EQ(TzkWexoUpdateUserToken(forwarded.get()), 1);
    EXPECT_EQ(forwarded.UserNameSeen(), "operator");
    EXPECT_EQ(forwarded.Group(), "operator");
    EXPECT_EQ(forwarded->UserId, values.UserNumber);
    EXPECT_EQ(forwarded->TokenSequence, 0x01020304u);
    // Another user's name does not fit the token's digest.
    RequestRecord other(ws, "/agent/page", proxy);
    other->Forwarded = 1;
    other.UserName("administrator");
    EXPECT_EQ(TzkWexoUpdateUserToken(other.get()), 0);
    EXPECT_EQ(other.Group(), "anonymous");
    TzkWexoClearPool(ws->MemoryRoot, group, "test", __LINE__);
}

TEST_F(SessionTokens, AnAdministratorsPasswordChangeTokenGivesTheTargetItsNewHash) {
    std::string cookie = Login(Send("")->ReplyToken(), "administrator", "boss")->ReplyToken();
    ASSERT_EQ(accepted, 1);
    auto change = ChangePassword(cookie, "administrator", "operator", "fresh");
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ((*change)->SecurityFlags & SecurityPasswordChangeFailed, 0u);
    std::string before = Events();
    TzkWexoReadACL(ws);
    EXPECT_EQ(Events(), before);  // the check text was made again
    AclUser user;
    ASSERT_TRUE(FindAclUser(ws, "operator", &user));
    EXPECT_EQ(std::string(user.PasswordHash), HashOf("operator", "fresh"));

    // An operator's token changes nothing and marks the request.
    std::string asOperator = Login(Send("")->ReplyToken(), "operator", "fresh")->ReplyToken();
    auto refused = ChangePassword(asOperator, "operator", "administrator", "mine");
    EXPECT_NE((*refused)->SecurityFlags & SecurityPasswordChangeFailed, 0u);
    ASSERT_TRUE(FindAclUser(ws, "administrator", &user));
    EXPECT_EQ(std::string(user.PasswordHash), HashOf("administrator", "boss"));
}

TEST_F(SessionTokens, AFreshAclGetsItsFirstPasswordFromALocalAdministrator) {
    unlink(scratch.File(AclFileName).c_str());
    TzkWexoReadACL(ws);
    LocalAccess("Administrator");
    auto change = ChangePassword(Send("")->ReplyToken(), "administrator", "administrator", "first");
    ASSERT_EQ(change->Group(), "administrator");
    EXPECT_EQ((*change)->SecurityFlags & SecurityPasswordChangeFailed, 0u);
    TzkWexoReadACL(ws);
    AclUser user;
    ASSERT_TRUE(FindAclUser(ws, "administrator", &user));
    EXPECT_EQ(std::string(user.PasswordHash), HashOf("administrator", "first"));
}

TEST_F(SessionTokens, The101stBrowserTakesOverTheOldestAnonymousSession) {
    std::string loggedIn = Login(Send("")->ReplyToken(), "operator", "secret")->ReplyToken();
    std::vector<std::string> cookies;
    for (int n = 1; n < 100; ++n) {
        ++Now();
        auto browser = Send("");
        // The first browser's request writes a page into its user cache.
        if (n == 1) {
            std::string directory;
            ASSERT_EQ(UserPortDirectory((*browser)->ControlBlock, &directory), 0);
            std::ofstream(directory + "page.htm") << "cached";
        }
        cookies.push_back(browser->ReplyToken());
    }
    ASSERT_EQ(SessionCount(), 100u);
    uint32_t oldest = Parsed(cookies.front()).UserNumber;
    char cache[300];
    std::snprintf(cache, sizeof cache, "%s/cache/USER%04X", scratch.path.c_str(), oldest);
    ASSERT_EQ(access(cache, F_OK), 0);
    ++Now();
    auto newcomer = Send("");
    EXPECT_EQ(SessionCount(), 100u);
    EXPECT_EQ(Parsed(newcomer->ReplyToken()).UserNumber, oldest);
    std::snprintf(cache, sizeof cache, "%s/cache/USER%04X", scratch.path.c_str(), oldest);
    EXPECT_NE(access(cache, F_OK), 0);
    // The logged-in session, older still, survives; the old browser's
    // cookie no longer reaches the session it lost.
    auto operatorAgain = Send(loggedIn);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(operatorAgain->UserNameSeen(), "operator");
    auto lost = Send(cookies.front());
    EXPECT_EQ(accepted, 0);
    EXPECT_NE(Parsed(lost->ReplyToken()).UserNumber, oldest);
}

// A session whose request still runs keeps its user cache, where that
// request writes its page: the 101st browser takes the oldest session that
// no request runs in; when every one is in use, it takes the oldest, whose
// cache goes when the last of its requests has ended.
TEST_F(SessionTokens, ASessionInUseKeepsItsUserCacheUntilItsLastRequestEnds) {
    std::vector<std::unique_ptr<RequestRecord>> running;
    for (int n = 0; n < 100; ++n) {
        ++Now();
        running.push_back(Send(""));
    }
    ASSERT_EQ(SessionCount(), 100u);
    uint32_t oldest = (*running[0])->UserId, second = (*running[1])->UserId;
    auto cache = [this](uint32_t user) {
        char path[300];
        std::snprintf(path, sizeof path, "%s/cache/USER%04X", scratch.path.c_str(), user);
        return std::string(path);
    };
    auto cached = [&cache](uint32_t user) { return access((cache(user) + "/page1.frm").c_str(), F_OK) == 0; };
    // Their requests write pages into their user caches, made for them.
    for (size_t n : {0, 1}) {
        std::string directory;
        ASSERT_EQ(UserPortDirectory((*running[n])->ControlBlock, &directory), 0);
        std::ofstream(cache((*running[n])->UserId) + "/page1.frm") << "being written";
    }

    running[1].reset();
    ++Now();
    auto newcomer = Send("");
    EXPECT_EQ((*newcomer)->UserId, second);
    EXPECT_FALSE(cached(second));
    EXPECT_TRUE(cached(oldest));

    // Every session in use now: none is taken over, the latecomer goes
    // without one, as anonymous, and gets no cookie.
    ++Now();
    auto latecomer = Send("");
    EXPECT_EQ(SessionCount(), 100u);
    EXPECT_EQ((*latecomer)->Session, nullptr);
    EXPECT_EQ(latecomer->ReplyToken(), "");
    EXPECT_TRUE(IsAnonymousUser(latecomer->get()));
    EXPECT_FALSE(IsAdministrator(latecomer->get()));
    EXPECT_EQ(latecomer->Group(), "anonymous");
    // The local administrator stays one without a session.
    LocalAccess("Administrator");
    auto local = Send("");
    EXPECT_EQ((*local)->Session, nullptr);
    EXPECT_TRUE(IsAdministrator(local->get()));
    EXPECT_EQ(local->Group(), "administrator");
    ws->Flags &= ~WsOptionLocalAccessEnabled;
    EXPECT_TRUE(cached(oldest));
    // Once the oldest one's request has ended, its cache goes with it to
    // the next newcomer.
    running[0].reset();
    EXPECT_TRUE(cached(oldest));
    ++Now();
    EXPECT_EQ((*Send(""))->UserId, oldest);
    EXPECT_FALSE(cached(oldest));
}

// Past the session limit a login never ends a session that a request runs
// in, nor another user's used within its lifetime, and ends its own user's
// only when every other session is held: it takes the least recently used
// one that nobody holds (anonymous, a login in progress or expired), else
// its own user's least recently used, else it keeps the session of its own
// browser. Logins of the groups other than the administrator's hold at most
// 90 sessions: past that share such a login takes its own user's least
// recently used session or none, while the administrator's login still
// takes one that nobody holds. The administrator's session, used 800 s ago,
// survives every one.
TEST_F(SessionTokens, PastTheLimitALoginTakesAnUnclaimedSessionBeforeItsOwnUsers) {
    struct State {
        const char* user;
        time_t idle;
        bool inUse;
    };
    const State administrators = {"administrator", 100, false};
    const State users = {"user", 100, false};
    // `expired` sessions of another user, expired, then an anonymous one.
    auto expiredThenAnonymous = [](size_t expired) {
        std::vector<State> first(expired, {"user", 901, false});
        first.push_back({"anonymous", 600, false});
        return first;
    };
    constexpr int own = -1;
    constexpr int none = -2;
    const struct {
        const char* what;
        const char* login;
        std::vector<State> first;  // sessions 1, 2, ...; the rest as `rest`
        State rest;
        int ended;  // the index of the session the login takes; own: its browser's; none: refused
    } cases[] = {
        {"an anonymous one before its own user's",
         "operator",
         {{"operator", 500, false}, {"operator", 100, false}, {"anonymous", 600, false}},
         administrators,
         3},
        {"the least recently used anonymous one",
         "operator",
         {{"user", 100, false}, {"anonymous", 600, false}},
         {"anonymous", 10, false},
         2},
        {"a login in progress",
         "operator",
         {{"operator", 100, false}, {LoginInProgressGroup, 300, false}},
         administrators,
         2},
        {"an expired one of another user",
         "operator",
         {{"operator", 100, false}, {"user", 901, false}},
         administrators,
         2},
        {"its own user's least recently used when every other one is held",
         "operator",
         {{"operator", 500, false}, {"operator", 100, false}},
         administrators,
         1},
        {"its own when every other one is another user's", "operator", {{"user", 899, false}}, administrators, own},
        {"never one a request runs in",
         "operator",
         {{"operator", 899, true}, {"anonymous", 899, true}, {"user", 901, true}},
         administrators,
         own},
        // Sessions 1 to 98 are the others' but the first ones named.
        {"past the share, its own user's least recently used before an anonymous one",
         "operator",
         {{"operator", 500, false}, {"operator", 100, false}, {"anonymous", 600, false}},
         users,
         1},
        {"past the share, none when it has none of its own",
         "operator",
         {{"anonymous", 600, false}, {"operator", 500, true}, {"operator", 901, false}},
         users,
         none},
        {"within the share, 89 held and the expired ones not counted", "operator", expiredThenAnonymous(8), users, 1},
        {"at the share, 90 held", "operator", expiredThenAnonymous(7), users, none},
        {"the administrator past the share, an anonymous one",
         "administrator",
         {{"user", 100, false}, {"anonymous", 600, false}},
         users,
         2},
    };
    for (int n = 0; n < 100; ++n)
        Send("");
    ASSERT_EQ(SessionCount(), 100u);
    std::vector<HttpSession*> sessions;
    for (HttpSession* session = ws->Sessions; session; session = session->Next)
        sessions.push_back(session);
    auto set = [this](HttpSession* session, const State& state) {
        std::snprintf(session->UserName, sizeof session->UserName, "%s", state.user);
        std::snprintf(session->Group, sizeof session->Group, "%s", state.user);
        session->LastUsed = Now() - state.idle;
        session->Uses = state.inUse ? 1 : 0;
    };
    for (const auto& c : cases) {
        Now() += 1000;
        OSCriticalSection(SectionUserTokens, "test", __LINE__);
        set(sessions[0], {"administrator", 800, false});
        for (size_t n = 1; n < sessions.size(); ++n)
            set(sessions[n], n - 1 < c.first.size() ? c.first[n - 1] : c.rest);
        // The browser that logs in: the least recently used anonymous one.
        set(sessions.back(), {"anonymous", 1000, false});
        OSEndCriticalSection(SectionUserTokens, "test", __LINE__);
        std::string browser = Send("")->ReplyToken();
        ASSERT_EQ(Parsed(browser).UserNumber, sessions.back()->UserNumber) << c.what;
        const char* password = std::strcmp(c.login, "operator") == 0 ? "secret" : "boss";
        auto login = Login(browser, c.login, password);
        std::string cookie = login->ReplyToken();
        EXPECT_EQ(accepted, c.ended == none ? 0 : 1) << c.what;
        uint32_t expected = c.ended < 0 ? sessions.back()->UserNumber : sessions[c.ended]->UserNumber;
        EXPECT_EQ(Parsed(cookie).UserNumber, expected) << c.what;
        if (c.ended == none) {
            // Told, not counted as a wrong password; the browser stays
            // anonymous, and no session changed hands.
            EXPECT_EQ(login->get()->SecurityFlags & SecurityPasswordChecked, 0u) << c.what;
            EXPECT_EQ(Send(cookie)->UserNameSeen(), "anonymous") << c.what;
            for (size_t n = 1; n + 1 < sessions.size(); ++n) {
                const State& state = n - 1 < c.first.size() ? c.first[n - 1] : c.rest;
                EXPECT_STREQ(sessions[n]->UserName, state.user) << c.what << " " << n;
            }
        } else {
            EXPECT_EQ(Send(cookie)->UserNameSeen(), c.login) << c.what;
        }
        EXPECT_STREQ(sessions[0]->UserName, "administrator") << c.what;
        EXPECT_EQ(sessions[0]->LastUsed, Now() - 800) << c.what;
        EXPECT_EQ(SessionCount(), 100u);
        for (HttpSession* session : sessions)
            session->Uses = 0;
    }
}

// The local browser is the administrator in any session: the sessions its
// requests without a cookie leave hold no room against other browsers, nor
// against a login.
TEST_F(SessionTokens, SessionsOfTheLocalAdministratorHoldNoRoom) {
    LocalAccess("Administrator");
    for (int n = 0; n < 100; ++n) {
        ++Now();
        EXPECT_EQ(Send("")->Group(), "administrator") << n;
    }
    ASSERT_EQ(SessionCount(), 100u);
    RequestRecord remote(ws, "/test/page", "", htonl(0xC0000205));
    TzkWexoUpdateUserToken(remote.get());
    EXPECT_NE(remote->Session, nullptr);
    EXPECT_EQ(remote.Group(), "anonymous");
    ws->Flags &= ~WsOptionLocalAccessEnabled;
    EXPECT_EQ(Login(Send("")->ReplyToken(), "operator", "secret")->UserNameSeen(), "operator");
    EXPECT_EQ(accepted, 1);
}

TEST_F(SessionTokens, ASessionIsAnonymousAgainAfter900Seconds) {
    std::string cookie = Login(Send("")->ReplyToken(), "operator", "secret")->ReplyToken();
    Now() += 900;
    cookie = Send(cookie)->ReplyToken();
    EXPECT_EQ(accepted, 1);
    // Refused tokens that name the session do not keep it alive.
    Now() += 600;
    std::string forged = cookie.substr(0, 36) + std::string(32, 'F');
    Send(forged);
    EXPECT_EQ(accepted, 0);
    Now() += 301;
    auto expired = Send(cookie);
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(expired->UserNameSeen(), "anonymous");
    EXPECT_EQ(expired->Group(), "anonymous");
}

TEST_F(SessionTokens, ALocalClientOfTheMasterIsAdministratorOnlyWhereTheOptionsAndItsHostSaySo) {
    const struct {
        const char* what;
        const char* type;
        unsigned port;
        uint32_t address;
        const char* host;
        bool forwarded;
        const char* group;
    } cases[] = {
        {"loopback, localhost", "Administrator", 2301, htonl(INADDR_LOOPBACK), "localhost", false, "administrator"},
        {"own address and name", "Administrator", 2301, htonl(0x0A090807), "testhost:2381", false, "administrator"},
        {"an alias", "Administrator", 2301, htonl(INADDR_LOOPBACK), "testalias", false, "administrator"},
        {"an own address as host", "Administrator", 2301, htonl(INADDR_LOOPBACK), "10.9.8.7", false, "administrator"},
        {"a foreign host name", "Administrator", 2301, htonl(INADDR_LOOPBACK), "evil.example", false, "anonymous"},
        {"no host header", "Administrator", 2301, htonl(INADDR_LOOPBACK), "", false, "anonymous"},
        {"a remote client", "Administrator", 2301, htonl(0x0A000001), "testhost", false, "anonymous"},
        {"an agent", "Administrator", 49400, htonl(INADDR_LOOPBACK), "localhost", false, "anonymous"},
        {"type Anonymous", "Anonymous", 2301, htonl(INADDR_LOOPBACK), "localhost", false, "anonymous"},
        {"local access off", "", 2301, htonl(INADDR_LOOPBACK), "localhost", false, "anonymous"},
        {"a forwarded request", "Administrator", 2301, htonl(INADDR_LOOPBACK), "localhost", true, "anonymous"},
    };
    for (const auto& c : cases) {
        ws->Flags &= ~WsOptionLocalAccessEnabled;
        if (*c.type)
            LocalAccess(c.type);
        ws->Port = c.port;
        RequestRecord request(ws, "/test/page", "", c.address);
        request.Header("Host", c.host);
        if (c.forwarded)
            request->ForwardingFlags = 5;
        TzkWexoUpdateUserToken(request.get());
        EXPECT_EQ(request.Group(), c.group) << c.what;
        EXPECT_EQ(IsAdministrator(request.get()), std::string(c.group) == "administrator") << c.what;
    }
    ws->Port = 2301;
}

// A redirect asked of the control block is taken and counted.
std::atomic<int> redirects{0};
int TakeRedirect(HCONN, uint32_t code, void*, uint32_t*, uint32_t*) {
    if (code == HSE_REQ_SEND_URL_REDIRECT_RESP)
        ++redirects;
    return 1;
}

// While the options are set anew (the defaults first, then the files),
// each decision that depends on them waits and is made by the options as a
// whole, never by the defaults of the moment: the local administrator is
// not taken for anonymous, an anonymous page is not sent to the login, a
// login from an excluded address is not let through, and the logout page
// does not send an anonymous browser to the login form.
TEST_F(SessionTokens, EveryDecisionDuringAReloadOfTheOptionsIsMadeByTheWholeOfThem) {
    const struct Case {
        const char* what;
        uint32_t address;
        std::function<void(WorkingSet*)> inForce;  // the options of the files, which the defaults are not
        std::function<bool(RequestRecord&)> decide;
    } cases[] = {
        {"the local administrator check", htonl(INADDR_LOOPBACK),
         [](WorkingSet* ws) {
             OSCriticalSection(SectionWorkingSet, "test", __LINE__);
             ws->Flags = (ws->Flags | WsOptionLocalAccessEnabled) & ~WsLocalAccessNotAdministrator;
             OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
         },
         [](RequestRecord& request) { return IsLocalAdministratorAccess(request.get()); }},
        {"a page's access", htonl(INADDR_LOOPBACK),
         [](WorkingSet* ws) { TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "on"); },
         [](RequestRecord& request) {
             request->Forwarded = 1;
             AccessDecision decision = DecideAccess(request.get());
             return decision.Allowed && !decision.LoginRequired;
         }},
        {"a login's address ranges", htonl(INADDR_LOOPBACK),
         [](WorkingSet* ws) {
             TzkWexoConfigureUserOptions(ws, "IPRestriction", "on");
             TzkWexoConfigureUserOptions(ws, "AdministratorIPExclude", "127.0.0.1");
         },
         [](RequestRecord& request) { return IsLoginRestricted(request.get(), "administrator"); }},
        {"the logout page", htonl(0x0A010203),
         [](WorkingSet* ws) { TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "on"); },
         [](RequestRecord& request) {
             request.ecb->ServerSupportFunction = TakeRedirect;
             int before = redirects;
             return LogoutPage(request.ecb) && redirects == before;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.inForce(ws);
        std::optional<OptionsReload> reload;
        reload.emplace(ws);
        ResetUserOptions(ws);
        std::atomic<pid_t> decider{0};
        std::atomic<int> answer{-1};
        std::thread thread([&] {
            decider = CurrentThreadId();
            RequestRecord request(ws, "/test/page", "", c.address);
            answer = c.decide(request) ? 1 : 0;
        });
        // It has answered (by the defaults) or waits for the reload's end.
        EXPECT_TRUE(Eventually([&] { return answer != -1 || (decider != 0 && ThreadAsleep(decider)); }));
        c.inForce(ws);
        reload.reset();
        thread.join();
        EXPECT_EQ(answer, 1);
    }
}

TEST_F(SessionTokens, ForwardedRequestsWithoutCookieShareNoBrowsersSession) {
    RequestRecord asked(ws, "/agent/page", "");
    asked->Forwarded = 1;
    asked.Header("Tresko-WBEM-Flags", "NoCookie");
    TzkWexoUpdateUserToken(asked.get());
    EXPECT_EQ(asked->UserId, 0u);
    EXPECT_EQ(std::string(LookupServerVariable(asked.get(), "HTTP_COOKIE")), "");
    // From a browser the flag is nothing: a session of its own.
    RequestRecord browser(ws, "/agent/page", "");
    browser.Header("Tresko-WBEM-Flags", "NoCookie");
    TzkWexoUpdateUserToken(browser.get());
    EXPECT_NE(browser->UserId, 0u);
    EXPECT_EQ(SessionCount(), 1u);
}

TEST_F(SessionTokens, LoginPagesKeepTheSequenceOfAnAnonymousSession) {
    std::string cookie = Send("")->ReplyToken();
    auto page = Send(cookie, "/tzklogin.htm");
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(Parsed(page->ReplyToken()).Sequence, Parsed(cookie).Sequence);
    ws->LoginUrls = TzkWexoDuplicateString("/open;/public/", &ws->MemoryRoot, &ws->MemoryGroup, "test", __LINE__);
    RequestRecord open(ws, "/public/x.gif", "");
    EXPECT_TRUE(TzkWexoIsLoginUrl(open.get()));
    RequestRecord closed(ws, "/private/x.gif", "");
    EXPECT_FALSE(TzkWexoIsLoginUrl(closed.get()));
}

TEST_F(SessionTokens, LoginInProgressAndLogout) {
    std::string cookie = Send("")->ReplyToken();
    auto progress = Send(cookie);
    EXPECT_EQ(SetLoginInProgress(progress->get()), 1);
    EXPECT_EQ(progress->UserNameSeen(), "login in progress...");
    EXPECT_EQ(SetLoginInProgress(progress->get()), 0);
    EXPECT_FALSE(IsAnonymousUser(progress->get()));
    std::string loggedIn = Login(progress->ReplyToken(), "operator", "secret")->ReplyToken();
    auto out = Send(loggedIn);
    LogoutSession(out->get());
    EXPECT_TRUE(IsAnonymousUser(out->get()));
    EXPECT_EQ(out->Group(), "anonymous");
    RequestRecord none(ws, "/", "");
    EXPECT_TRUE(IsAnonymousUser(none.get()));
    EXPECT_FALSE(IsAdministrator(none.get()));
    EXPECT_EQ(SetLoginInProgress(none.get()), 0);
}

TEST_F(SessionTokens, SessionKeyFileIsPrivateAndSharedByTheInstallation) {
    Send("");
    std::string key = ReadTextFile(scratch.File(SessionKeyFile));
    EXPECT_EQ(key.size(), 64u);
    struct stat information;
    ASSERT_EQ(stat(scratch.File(SessionKeyFile).c_str(), &information), 0);
    EXPECT_EQ(information.st_mode & 0777, 0600u);
    // Another instance of the installation signs alike.
    std::string cookie = Send("")->ReplyToken();
    SecurityToken values = Parsed(cookie);
    ScratchWorkingSet other;
    std::snprintf(other.ws->StartupInfo->WBEMDirectory, sizeof other.ws->StartupInfo->WBEMDirectory, "%s",
                  scratch.path.c_str());
    other.ws->Flags = ws->Flags;
    EXPECT_EQ(cookie.substr(36),
              ServerTokenDigest(other.ws, values.WexdId, values.UserNumber, values.Sequence, htonl(0x0A000001), ""));
    EXPECT_EQ(ReadTextFile(scratch.File(SessionKeyFile)), key);
}

}  // namespace

TEST(SessionSequences, NeverZeroNeverRepeatedAndAForkedChildDrawsItsOwn) {
    std::set<uint32_t> drawn;
    for (int n = 0; n < 1000; ++n) {
        uint32_t sequence = RandomSequence();
        EXPECT_NE(sequence, 0u);
        drawn.insert(sequence);
    }
    EXPECT_EQ(drawn.size(), 1000u);

    // With words of the parent's block still unused, a child and the parent
    // must not hand out the same next numbers.
    RandomSequence();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        uint32_t next[4] = {RandomSequence(), RandomSequence(), RandomSequence(), RandomSequence()};
        _exit(write(fds[1], next, sizeof next) == static_cast<ssize_t>(sizeof next) ? 0 : 1);
    }
    close(fds[1]);
    uint32_t theirs[4] = {};
    ASSERT_EQ(read(fds[0], theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    uint32_t ours[4] = {RandomSequence(), RandomSequence(), RandomSequence(), RandomSequence()};
    EXPECT_NE(std::vector<uint32_t>(ours, ours + 4), std::vector<uint32_t>(theirs, theirs + 4));
}

// The client finds a header of its outgoing request by the beginning of
// its name.
TEST_F(SessionTokens, AnOutgoingRequestsHeaderIsFoundByTheStartOfItsName) {
    HTTPClient* client = NewHTTPClient(ws, 0);
    ASSERT_NE(client, nullptr);
    TzkWexoClientAddHeader(client, "Accept", "*/*", nullptr);
    TzkWexoClientAddHeader(client, "cookie", "Tresko-WEXD=1", nullptr);
    TzkWexoClientAddHeader(client, "Cookie2", "second", nullptr);
    TzkWexoClientAddHeader(client, "X-Empty", "", nullptr);
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"Cookie", "Tresko-WEXD=1"},
        {"COOK", "Tresko-WEXD=1"},
        {"Cookie2", "second"},
        {"Acc", "*/*"},
        {"X-Empty", ""},
        {"Host", ""},
        {"Cookies", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(LookupNamedValue(client, c.name), c.value) << c.name;
    EXPECT_STREQ(LookupNamedValue(nullptr, "Cookie"), "");
    TzkWexoClientFreeResources(client);
}
