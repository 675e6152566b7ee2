// Binding each request to its session from the cookie token, and a
// validated single-login request to a new session of its user.
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/services/users/HttpSessions.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/http/HttpText.h"
#include "webserver/core/PoolText.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/http/RequestSource.h"
#include "webserver/http/RequestText.h"
#include "webserver/services/users/SecurityTokens.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/tls/SsoSte.h"
#include "webserver/services/users/UserAccounts.h"
#include "webserver/services/users/UserTokens.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <string>
#include <strings.h>

namespace {

const char* const tag = "usertoken";
constexpr size_t LoginDigestLength = 64;
constexpr size_t PasswordDigestLength = 72;
constexpr size_t ChangeTextLength = 40;

enum class TokenCheck { Accepted, SessionRefused, CredentialRefused };

void Trace(HTTPRequest* request, const char* what) {
    if (DebugCategoryEnabled(DebugSecurity))
        TzkWexoDebugPrint("TzkWexoUpdateUserToken[%d]: %s\n", request->Socket, what);
}

// The user's hash and whether the table holds the user.
std::string HashOf(WorkingSet* ws, const char* name, bool* found = nullptr) {
    AclUser user = {};
    bool there = FindAclUser(ws, name, &user);
    if (found)
        *found = there;
    return user.PasswordHash;
}

// The user's hash as a key: 32 '0' digits for a user without one (a
// password change's sum; never a forwarded login's proof, which takes the
// hash itself: ProxyTokenHolds holds for no user without a password).
std::string KeyHashOf(WorkingSet* ws, const char* name) {
    std::string hash = HashOf(ws, name);
    return hash.size() == static_cast<size_t>(PasswordHashDigits) ? hash : zeroHash;
}

const char* RequestUserName(HTTPRequest* request) {
    return request->ForwardedUserName && *request->ForwardedUserName ? request->ForwardedUserName : AnonymousGroup;
}

// The session token of the request's cookie, read once a request: the
// standing of its client, the access check before its body and the binding
// to its session all take what the first of them read. None named when no
// memory is left for it.
const CookieToken& RequestCookieToken(HTTPRequest* request) {
    static const CookieToken none = {};
    if (request->SessionCookie)
        return *request->SessionCookie;
    int root = RequestRoot(request);
    CookieToken* kept = static_cast<CookieToken*>(
        TzkWexoCallocMemory(&root, &request->MemoryGroup, 1, sizeof(CookieToken), tag, __LINE__));
    if (!kept)
        return none;
    const char* at = FindSecurityToken(LookupServerVariable(request, "HTTP_COOKIE"));
    kept->Named = at != nullptr;
    SecurityToken token = {};
    if (at && ParseSecurityToken(at, &token)) {
        const char* copy = CopyRequestText(request, std::string(at, token.Length).c_str(), tag, __LINE__);
        kept->Parsed = copy && ParseSecurityToken(copy, &kept->Token);
    }
    request->SessionCookie = kept;
    return *kept;
}

bool AskedForNoCookie(HTTPRequest* request) {
    const char* value = request->Forwarded ? FindHeaderValue(request->Headers, "Tresko-WBEM-Flags") : nullptr;
    return value && strncasecmp(SkipWhiteSpace(value), "NoCookie", 8) == 0;
}

bool MadeInThisRequest(HTTPRequest* request, const SecurityToken& token) {
    return request->LoginToken && std::strlen(request->LoginToken) == token.Length &&
           std::memcmp(request->LoginToken, token.Text, token.Length) == 0;
}

// The token's sequence is one of the session's and its first 32 digest
// digits sign its values for the user that sequence was issued to.
bool SessionPartHolds(HTTPRequest* request, HttpSession* session, const SecurityToken& token) {
    char name[64];
    if (token.DigestLength < static_cast<size_t>(PasswordHashDigits) ||
        !IsValidSequence(request->ws, session, token.Sequence, request->ClientAddress, name))
        return false;
    std::string digest = ServerTokenDigest(request->ws, token.WexdId, token.UserNumber, token.Sequence,
                                           request->ClientAddress, HashOf(request->ws, name).c_str());
    return CRYPTO_memcmp(digest.data(), token.Digest, PasswordHashDigits) == 0;
}

// This request's login token (0002) with the password of the request's
// user; the password counts as checked. A token made without the login
// digest (its user name too long to fit beside it, so no user's) holds
// a wrong password.
TokenCheck CheckLoginPassword(HTTPRequest* request, const SecurityToken& token) {
    // A named user without a password never logs in.
    request->SecurityFlags |= SecurityPasswordChecked;
    const char* name = RequestUserName(request);
    bool found = false;
    std::string hash = HashOf(request->ws, name, &found);
    if (token.DigestLength != LoginDigestLength || !found || (hash.empty() && std::strcmp(name, AnonymousGroup) != 0)) {
        Trace(request, "user/password rejected");
        return TokenCheck::CredentialRefused;
    }
    std::string digest = LoginDigest(token.Text, name, hash.c_str());
    if (CRYPTO_memcmp(digest.data(), token.Digest + PasswordHashDigits, PasswordHashDigits) != 0) {
        Trace(request, "user/password rejected");
        return TokenCheck::CredentialRefused;
    }
    return TokenCheck::Accepted;
}

bool IsOwnLoginToken(HTTPRequest* request, const SecurityToken& token) {
    return token.Version == TokenLogin && MadeInThisRequest(request, token);
}

// A token of the server (0001), of this request's login (0002) or
// password change (0004).
TokenCheck CheckToken(HTTPRequest* request, HttpSession* session, const SecurityToken& token) {
    switch (token.Version) {
    case TokenServer:
        return token.DigestLength == static_cast<size_t>(PasswordHashDigits) &&
                       SessionPartHolds(request, session, token)
                   ? TokenCheck::Accepted
                   : TokenCheck::SessionRefused;
    case TokenLogin:
        if (!IsOwnLoginToken(request, token) || !SessionPartHolds(request, session, token))
            return TokenCheck::SessionRefused;
        return CheckLoginPassword(request, token);
    case TokenPasswordChange:
        return MadeInThisRequest(request, token) && token.DigestLength == PasswordDigestLength &&
                       SessionPartHolds(request, session, token)
                   ? TokenCheck::Accepted
                   : TokenCheck::SessionRefused;
    default: return TokenCheck::SessionRefused;
    }
}

// An administrator's password change: the target (the request's account
// name) gets the new hash the token carries.
void ChangePasswordByToken(HTTPRequest* request, HttpSession* session, const SecurityToken& token) {
    WorkingSet* ws = request->ws;
    request->SecurityFlags |= SecurityPasswordChangeFailed;
    std::string key = KeyHashOf(ws, session->UserName);
    std::string text(token.Digest + PasswordHashDigits, ChangeTextLength);
    if (strcasecmp(session->Group, AdministratorGroup) != 0) {
        Trace(request, "!administrator");
        return;
    }
    if (!CheckPasswordChangeSum(key.c_str(), text.c_str())) {
        Trace(request, "invalid password");
        return;
    }
    std::string digits = text.substr(0, PasswordHashDigits);
    ScrambleHashDigits(&digits[0], key.c_str());
    const char* target = request->ForwardedAccountName;
    if (target && *target && SetAclPasswordHash(ws, target, true, digits.c_str()) > 0)
        request->SecurityFlags &= ~SecurityPasswordChangeFailed;
    OPENSSL_cleanse(&digits[0], digits.size());
}

// The session's user becomes the named one, with that user's group.
void SetSessionUser(WorkingSet* ws, HttpSession* session, const char* name) {
    CopyCut(session->UserName, name, sizeof session->UserName);
    GroupOfUser(ws, session->UserName, session->Group);
    session->LocalAdministrator = false;
}

// The sequence a login page keeps: the current number of the token's slot.
uint32_t KeptSequence(HTTPRequest* request, HttpSession* session, uint32_t sequence) {
    WorkingSet* ws = request->ws;
    SequenceSlot* slot = FindSequenceSlot(ws, session, sequence, request->ClientAddress);
    if (!slot)
        return GetSequenceNumber(ws, session, sequence, request->ClientAddress);
    slot->LastUsed = SessionNow();
    return slot->Current;
}

// The new cookie takes the place of the request's token in HTTP_COOKIE, or
// is added to it ("; " after the cookies the request brought).
void HandToCookieVariable(HTTPRequest* request, const std::string& cookie) {
    std::string text = LookupServerVariable(request, "HTTP_COOKIE");
    const char* at = FindSecurityToken(text.c_str());
    if (at) {
        size_t start = static_cast<size_t>(at - text.c_str());
        size_t end = text.find_first_of(";, \t\r\n", start);
        text.replace(start, end == std::string::npos ? std::string::npos : end - start, cookie);
    } else {
        text = text.empty() ? cookie : text + "; " + cookie;
    }
    TzkWexoPutServerVariable(request, "HTTP_COOKIE", nullptr, text.c_str(), 1);
    request->SessionCookie = nullptr;
}

// The reply's cookie from the request's session and sequence.
std::string SetReplyCookie(HTTPRequest* request, HttpSession* session, uint32_t sequence) {
    session->Sequence = sequence;
    request->TokenSequence = sequence;
    BindSequenceToUser(request->ws, session, sequence);
    BindRequestToSession(request, session, false);
    std::string cookie = BuildUserCookie(request);
    SetRequestText(request, &request->SetCookieText, (cookie + CookieAttributes).c_str(), tag, __LINE__);
    return cookie;
}

// The session the request's token names, when the token is accepted;
// `check` says how it was judged. None for a token of another server, a
// session this instance does not have, or a token refused on its session.
HttpSession* SessionOfToken(HTTPRequest* request, const SecurityToken& token, TokenCheck* check) {
    WorkingSet* ws = request->ws;
    *check = TokenCheck::SessionRefused;
    if (token.WexdId != ws->ServerId || token.UserNumber == NoCookieUserNumber)
        return nullptr;
    if (token.Version == TokenProxy) {
        // Only from another server process of this installation.
        if (!request->Forwarded || !ProxyTokenHolds(token, HashOf(ws, RequestUserName(request)).c_str()))
            return nullptr;
        HttpSession* session = FindHttpSession(ws, token.UserNumber);
        if (!session)
            session = NewHttpSession(ws, token.UserNumber);
        if (session)
            *check = TokenCheck::Accepted;
        return session;
    }
    HttpSession* session = FindHttpSession(ws, token.UserNumber);
    if (session)
        *check = CheckToken(request, session, token);
    return *check == TokenCheck::SessionRefused ? nullptr : session;
}

// The first 32 digest digits sign the values, the sequence is the
// session's, and the session's user is not anonymous.
bool TokenNamesUser(HTTPRequest* request, const SecurityToken& token, bool* lower) {
    WorkingSet* ws = request->ws;
    if (token.WexdId != ws->ServerId || token.UserNumber == NoCookieUserNumber)
        return false;
    if (token.Version == TokenProxy)
        return request->Forwarded && std::strcmp(RequestUserName(request), AnonymousGroup) != 0 &&
               ProxyTokenHolds(token, HashOf(ws, RequestUserName(request)).c_str());
    time_t now = SessionNow();
    for (HttpSession* session = ws->Sessions; session; session = session->Next)
        if (session->UserNumber == token.UserNumber) {
            *lower = !session->LocalAdministrator && std::strcmp(session->Group, AdministratorGroup) != 0;
            return now - session->LastUsed <= SessionLifetime && std::strcmp(session->UserName, AnonymousGroup) != 0 &&
                   token.Version == TokenServer && token.DigestLength == static_cast<size_t>(PasswordHashDigits) &&
                   SessionPartHolds(request, session, token);
        }
    return false;
}

}  // namespace

int TzkWexoUpdateUserToken(HTTPRequest* request) {
    if (!request || !request->ws)
        return 0;
    WorkingSet* ws = request->ws;
    CopyCut(request->UserGroup, AnonymousGroup, sizeof request->UserGroup);
    const CookieToken& read = RequestCookieToken(request);
    const SecurityToken token = read.Token;
    bool parsed = read.Parsed;
    bool noCookie = !read.Named && AskedForNoCookie(request);

    // Another site's request (a link or a form of its page) gets no cookie:
    // it neither starts a session nor turns the sequence of the one it
    // names, so the browser's cookie stays the one it had.
    bool keepsCookie = !ReplyMaySetCookie(request);

    OSCriticalSection(SectionUserTokens, tag, __LINE__);
    TokenCheck check = TokenCheck::SessionRefused;
    HttpSession* session = nullptr;
    if (noCookie)
        session = NoCookieSession(ws);
    else if (parsed)
        session = SessionOfToken(request, token, &check);
    bool accepted = check == TokenCheck::Accepted;
    bool fresh = !session;
    bool renewedByLogin = false;
    if (fresh && !keepsCookie) {
        if (parsed)
            Trace(request, "token rejected");
        session = NewHttpSession(ws);
        // Every session is held and the login's request came in without
        // one: a wrong password fails as it would in a session; the right
        // one takes its own user's least recently used session, as a login
        // in a session would, and without one it does not count.
        if (!session && parsed && IsOwnLoginToken(request, token) &&
            CheckLoginPassword(request, token) == TokenCheck::Accepted) {
            session = NewHttpSession(ws, 0, RequestUserName(request));
            accepted = renewedByLogin = session != nullptr;
            fresh = !session;
            if (!session)
                request->SecurityFlags &= ~SecurityPasswordChecked;
        }
    }
    if (!session) {
        // Every session is held, or another site's request named none: the
        // request goes on without one, as anonymous, or as the local
        // administrator it is.
        bool local = request->ForwardingFlags == 0 && IsLocalAdministratorAccess(request);
        SetUserWithoutSession(request, local ? AdministratorGroup : AnonymousGroup);
        CopyCut(request->UserGroup, local ? AdministratorGroup : AnonymousGroup, sizeof request->UserGroup);
        OSEndCriticalSection(SectionUserTokens, tag, __LINE__);
        return 0;
    }
    session->LastUsed = SessionNow();
    request->TokenWexdId = ws->ServerId;
    BindRequestToSession(request, session, false);
    if (accepted) {
        bool checksumHeld = true;
        if (token.Version == TokenPasswordChange) {
            std::string text(token.Digest + PasswordHashDigits, ChangeTextLength);
            checksumHeld = CheckPasswordChangeSum(KeyHashOf(ws, RequestUserName(request)).c_str(), text.c_str());
            if (!checksumHeld)
                Trace(request, "bad admin password on password change");
        }
        // A server token (0001) names no user: only a login, a forwarding
        // peer or a password change hands one over.
        bool namesUser = checksumHeld && token.Version != TokenServer && request->ForwardedUserName &&
                         *request->ForwardedUserName;
        // Another site's login gets no session to hand over: it counts for
        // nothing.
        if (namesUser && token.Version == TokenLogin && keepsCookie) {
            accepted = namesUser = false;
            request->SecurityFlags &= ~SecurityPasswordChecked;
        }
        // A login starts a session of its own: no token that anybody may
        // have had before it carries the user's rights.
        if (namesUser && token.Version == TokenLogin && !renewedByLogin) {
            HttpSession* renewed = RenewHttpSession(ws, session, request->ForwardedUserName);
            if (renewed) {
                session = renewed;
                session->LastUsed = SessionNow();
                renewedByLogin = true;
                BindRequestToSession(request, session, false);
            } else {
                // Its group's share of the sessions is taken and its user
                // has none to give up: the login does not count, and the
                // browser stays anonymous in the session it came in.
                accepted = namesUser = false;
                request->SecurityFlags &= ~SecurityPasswordChecked;
            }
        }
        if (namesUser)
            SetSessionUser(ws, session, request->ForwardedUserName);
        CopyCut(request->UserGroup, session->Group, sizeof request->UserGroup);
        if (token.Version == TokenPasswordChange)
            ChangePasswordByToken(request, session, token);
    }

    uint32_t sequence = fresh || noCookie || renewedByLogin ? 0 : token.Sequence;
    uint32_t next;
    if (keepsCookie)
        next = sequence;  // another site's request leaves the sequence where it is
    else if (accepted && token.Version == TokenProxy)
        next = SetSequenceNumber(
            ws, session, sequence,
            static_cast<uint32_t>(std::strtoul(std::string(token.Digest + PasswordHashDigits, 8).c_str(), nullptr, 16)),
            request->ClientAddress);
    else if (accepted && sequence != 0 && std::strcmp(request->UserGroup, AnonymousGroup) == 0 &&
             TzkWexoIsLoginUrl(request))
        next = KeptSequence(request, session, sequence);
    else
        next = GetSequenceNumber(ws, session, sequence, request->ClientAddress);
    if (request->ForwardingFlags == 0 && IsLocalAdministratorAccess(request)) {
        SetSessionUser(ws, session, AdministratorGroup);
        session->LocalAdministrator = true;
        CopyCut(request->UserGroup, session->Group, sizeof request->UserGroup);
        Trace(request, "local administrator");
    }

    if (keepsCookie) {
        request->TokenSequence = next;
        OSEndCriticalSection(SectionUserTokens, tag, __LINE__);
        return accepted ? 1 : 0;
    }
    std::string cookie = SetReplyCookie(request, session, next);
    if (fresh && !noCookie)
        HandToCookieVariable(request, cookie);
    OSEndCriticalSection(SectionUserTokens, tag, __LINE__);
    return accepted ? 1 : 0;
}

void ReleaseRequestSession(HTTPRequest* request) {
    if (!request || !request->Session)
        return;
    OSCriticalSection(SectionUserTokens, tag, __LINE__);
    UnbindRequestSession(request);
    OSEndCriticalSection(SectionUserTokens, tag, __LINE__);
}

bool SessionTokenNamesUser(HTTPRequest* request, bool* lower) {
    bool ignored = false;
    if (!lower)
        lower = &ignored;
    *lower = false;
    if (!request || !request->ws)
        return false;
    if (request->ForwardingFlags == 0 && IsLocalAdministratorAccess(request))
        return true;
    const CookieToken& cookie = RequestCookieToken(request);
    if (!cookie.Parsed)
        return false;
    OSCriticalSection(SectionUserTokens, tag, __LINE__);
    bool named = TokenNamesUser(request, cookie.Token, lower);
    OSEndCriticalSection(SectionUserTokens, tag, __LINE__);
    return named;
}

int GenerateSSOSTEUserToken(HTTPRequest* request) {
    if (!request || !request->ws)
        return 0;
    WorkingSet* ws = request->ws;
    // The access level names the session's user and its record; the link's UN is only signed and logged.
    const char* level = SteParameterValue(request, "UA");
    const char* name = std::strcmp(level, "4") == 0   ? AdministratorGroup
                       : std::strcmp(level, "3") == 0 ? OperatorGroup
                       : std::strcmp(level, "2") == 0 ? UserGroupName
                                                      : AnonymousGroup;
    OSCriticalSection(SectionUserTokens, tag, __LINE__);
    // Always a new session: a link never lends its user to a session that
    // someone else may know the cookie of.
    HttpSession* session = NewHttpSession(ws);
    if (session) {
        SetSessionUser(ws, session, name);
        request->TokenWexdId = ws->ServerId;
        BindRequestToSession(request, session, true);
        std::string cookie =
            SetReplyCookie(request, session, GetSequenceNumber(ws, session, 0, request->ClientAddress));
        HandToCookieVariable(request, cookie);
        SetRequestText(request, &request->Cookie, cookie.c_str(), tag, __LINE__);
        bool replaced = false;
        for (HeaderEntry* header = request->Headers; header; header = header->Next)
            if (header->Name && strcasecmp(header->Name, "Cookie") == 0) {
                SetRequestText(request, &header->Value, LookupServerVariable(request, "HTTP_COOKIE"), tag, __LINE__);
                replaced = true;
            }
        if (!replaced) {
            int root = RequestRoot(request);
            TzkWexoAddHeaderToTable(request->Socket, &root, &request->MemoryGroup, &request->Headers, "Cookie",
                                    cookie.c_str());
        }
        if (DebugCategoryEnabled(DebugSSOSTE))
            TzkWexoDebugPrint("SSOSTE: GenerateSSOSTEUserToken user %04X '%s'.\n", session->UserNumber, name);
    }
    OSEndCriticalSection(SectionUserTokens, tag, __LINE__);
    return 0;
}

void UseRequestToken(HTTPRequest* request, const char* token) {
    if (!request || !token || !*token)
        return;
    SetRequestText(request, &request->LoginToken, token, tag, __LINE__);
    HandToCookieVariable(request, token);
}
