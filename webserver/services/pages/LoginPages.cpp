// The login form post, the password-change form post and the logout page of
// the built-in extension: posted values become session tokens and the
// session update decides; address restriction, redirect, messages, events.
#include "webserver/services/pages/LoginPages.h"

#include "webserver/core/EventLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/services/users/HttpSessions.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/services/users/LoginBackoff.h"
#include "webserver/services/users/Md5Text.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/services/pages/OwnPageOrigin.h"
#include "webserver/http/RequestText.h"
#include "webserver/services/users/SecurityTokens.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/services/users/UserAccounts.h"
#include "webserver/core/UserOptions.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/services/users/UserTokens.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

const char* const tag = "login";

const char* const rejectedByAddress =
    "<font size=4><br><center><b>Your login attempt was rejected.</center></b></font>";
const char* const rejectedByUpdate = "<font size=4><br><center><b>Your login attempt was rejected.</b></center></font>";
const char* const rejectedByBackoff =
    "<font size=4><br><center><b>Your login attempt was rejected.</b><br>Too many failed logins from this address: "
    "try again later.</center></font>";
const char* const rejectedByBudget =
    "<font size=4><br><center><b>Your login attempt was rejected.</b><br>Too many logins to this server: try again "
    "later.</center></font>";
const char* const rejectedBySessions =
    "<font size=4><br><center><b>Your login attempt was rejected.</b><br>Too many sessions on this server: try again "
    "later.</center></font>";

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// %XX sequences only; '+' stays.
std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        int high = text[at] == '%' && at + 2 < text.size() ? HexValue(text[at + 1]) : -1;
        int low = high >= 0 ? HexValue(text[at + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            at += 2;
        } else {
            out += text[at];
        }
    }
    return out;
}

// A password field: %XX decoded and '+' as a blank.
std::string FormDecoded(const std::string& text) {
    std::string plus = text;
    for (char& c : plus)
        if (c == '+')
            c = ' ';
    return PercentDecoded(plus);
}

std::string PostValue(EXTENSION_CONTROL_BLOCK* ecb, const char* name) {
    char* value = FindPostValue(ecb, name);
    std::string text = value ? value : "";
    if (value)
        TzkWexoFreeMemory(value, tag, __LINE__);
    return text;
}

const unsigned char* AddressBytes(const HTTPRequest* request) {
    return reinterpret_cast<const unsigned char*>(&request->ClientAddress);
}

void SetUserName(HTTPRequest* request, const char* name) {
    SetRequestText(request, &request->ForwardedUserName, name, tag, __LINE__);
}

// The redirect after a login: "/" and the posted page's path, never a
// second slash or backslash that would make it another host's address, and
// never a query. The browser follows this redirect as the server's own
// navigation, so a query in it would act whoever had put it into the login
// page; the page alone only shows itself (the login page hands on no query
// either, WorkingSetForm.cpp, which says why the query is dropped).
std::string LoginLocation(const std::string& redirectUrl) {
    std::string page = redirectUrl;
    if (strcasecmp(page.c_str(), "tzklogin.htm") == 0 || strcasecmp(page.c_str(), "tzklogout.htm") == 0)
        page.clear();
    page = PercentDecoded(PercentDecoded(page));
    page = page.substr(0, page.find('?'));
    std::string filtered = page;
    filtered.resize(FilterCharacters(&filtered[0], FilterUriClass) >= 0 ? std::strlen(filtered.c_str()) : 0);
    size_t skip = filtered.find_first_not_of("/\\");
    filtered = skip == std::string::npos ? std::string() : filtered.substr(skip);
    return "/" + filtered;
}

// The session update of a login token made from the request's cookie
// token (which the core made fresh when the browser sent none): true when
// the password was right. A login whose session was lost before its
// password counted (another browser's request took it over) tries once more
// in the session the update gave it instead; `checked` says whether the
// password counted at all.
bool UpdateWithLoginToken(HTTPRequest* request, const std::string& user, const std::string& password, bool* checked) {
    *checked = false;
    for (int attempt = 0; attempt < 2 && !*checked; ++attempt) {
        std::string cookie = LookupServerVariable(request, "HTTP_COOKIE");
        if (cookie.find("Tresko-WEXD=") == std::string::npos)
            cookie = BuildUserCookie(request);
        char token[TokenBufferSize] = "";
        TzkWexoManufactureSecurityToken(cookie.c_str(), user.c_str(), password.c_str(), token);
        if (!token[0])
            return false;
        request->SecurityFlags &= ~SecurityPasswordChecked;
        UseRequestToken(request, token);
        bool accepted = TzkWexoUpdateUserToken(request) != 0;
        *checked = (request->SecurityFlags & SecurityPasswordChecked) != 0;
        // Accepted means the password was right; the local administrator
        // stays the administrator whoever logs in.
        if (accepted)
            return request->User != nullptr;
    }
    return false;
}

}  // namespace

// Control characters, blanks and bytes above 127 as %XX, so that nothing
// decoded can break a header line.
std::string HeaderSafeText(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7f) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool AddressInRange(const IPRangeEntry* range, uint32_t address) {
    return range && CompareIpAddress(range->Low, address) <= 0 && CompareIpAddress(address, range->High) <= 0;
}

char* FindPostValue(EXTENSION_CONTROL_BLOCK* ecb, const char* name) {
    if (!ecb || !name || !ecb->lpbData)
        return nullptr;
    std::string body(reinterpret_cast<const char*>(ecb->lpbData), ecb->cbAvailable);
    size_t length = std::strlen(name);
    size_t at = 0;
    while (at <= body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string::npos)
            end = body.size();
        if (end - at > length && strncasecmp(body.c_str() + at, name, length) == 0 && body[at + length] == '=') {
            std::string value = body.substr(at + length + 1, end - at - length - 1);
            size_t cr = value.find('\r');
            if (cr != std::string::npos)
                value.resize(cr);
            HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
            return CopyRequestText(request, value.c_str(), tag, __LINE__);
        }
        at = end + 1;
    }
    return nullptr;
}

namespace {

// Walks the ranges under critical section 2: a change of the options
// frees and builds them anew.
bool IsLoginRestrictedHeld(HTTPRequest* request, const char* userName) {
    WorkingSet* ws = request->ws;
    if (!ws->IPRestriction)
        return false;
    int group = UserTypeAdministrator;
    if (strcasecmp(userName, "operator") == 0)
        group = UserTypeOperator;
    else if (strcasecmp(userName, "user") == 0)
        group = UserTypeUser;
    const IPRangeSet& exclude = ws->IPRanges[IPRangeExclude][group];
    uint32_t walked = 0;
    for (const IPRangeEntry* range = exclude.List; range && walked < exclude.Count; range = range->Next, ++walked)
        if (AddressInRange(range, request->ClientAddress))
            return true;
    const IPRangeSet& include = ws->IPRanges[IPRangeInclude][group];
    if (!include.List || !include.Count)
        return false;
    walked = 0;
    for (const IPRangeEntry* range = include.List; range && walked < include.Count; range = range->Next, ++walked)
        if (AddressInRange(range, request->ClientAddress))
            return false;
    return true;
}

}  // namespace

bool IsLoginRestricted(HTTPRequest* request, const char* userName) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    WaitForOptionsInForce(request->ws);
    bool restricted = IsLoginRestrictedHeld(request, userName);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return restricted;
}

int LoginPost(EXTENSION_CONTROL_BLOCK* ecb) {
    // The password proves the login, whichever client sends it.
    if (RefusedOtherSite(ecb))
        return 0;
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    const unsigned char* address = AddressBytes(request);
    std::string user = PostValue(ecb, "user");
    // A refused login is logged as a checked one is, with the name it was
    // for: a guess at a known account stands out in a flood.
    auto reportRefusal = [&](EventSum sum, const char* reason) {
        ReportSummedUserEvent(sum, request->ClientAddress, user, EventSecurityError, 1,
                              "Login Failed: as user '%s' from %d.%d.%d.%d \n%s\n", EventSafeText(user).c_str(),
                              address[0], address[1], address[2], address[3], reason);
    };
    // An address that failed too often waits: its logins are refused
    // unchecked, and the event log sums the refusals.
    if (LoginWaitSeconds(request->ClientAddress)) {
        SetUserName(request, "anonymous");
        SendMessagePage(ecb, nullptr, rejectedByBackoff);
        reportRefusal(EventSumLoginBackoff, "Too many failed logins.");
        return 0;
    }
    // All addresses together wait too: beyond the budget of checks a login
    // is refused unchecked, and the event log sums the refusals. The budget
    // is for guesses: the local host (not a request forwarded for someone
    // else) stays outside it, and so does a browser whose cookie names a
    // logged-in user while its address has not missed.
    bool outside = (IsLocalClient(request) && !request->Forwarded && request->ForwardingFlags == 0) ||
                   (SessionTokenNamesUser(request) && TakeLoggedInCheck(request->ClientAddress));
    if (!outside && !TakeLoginCheck(request->ClientAddress)) {
        SetUserName(request, "anonymous");
        SendMessagePage(ecb, nullptr, rejectedByBudget);
        reportRefusal(EventSumLoginBudget, "Too many logins to this server; refused for now.");
        return 0;
    }
    std::string password = FormDecoded(PostValue(ecb, "password"));
    std::string redirectUrl = PostValue(ecb, "redirecturl");
    const char* reason = nullptr;
    int result = 0;
    bool succeeded = false;
    // The address restriction refuses as a wrong password does.
    bool checked = true;
    if (IsLoginRestricted(request, user.c_str())) {
        SetUserName(request, "anonymous");
        reason = "IP address restricted";
        SendMessagePage(ecb, nullptr, rejectedByAddress);
    } else {
        // Every login checks its password, unless no session can be had
        // for it: every one is held by a running request or a user who
        // used it within its lifetime.
        SetUserName(request, user.c_str());
        succeeded = UpdateWithLoginToken(request, user, password, &checked);
        if (succeeded) {
            std::string location = LoginLocation(redirectUrl);
            char extra[] = "TzkVek-Login: success\r\n";
            uint32_t size = static_cast<uint32_t>(std::strlen(extra));
            result = ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, &location[0], &size,
                                                reinterpret_cast<uint32_t*>(extra));
        } else if (!checked) {
            SetUserName(request, "anonymous");
            SendMessagePage(ecb, nullptr, rejectedBySessions);
            reason = "Too many sessions.";
        } else {
            SetUserName(request, "anonymous");
            SendMessagePage(ecb, nullptr, rejectedByUpdate);
            reason = "User authentication failed.";
            TzkWexoUpdateUserToken(request);
        }
    }
    if (succeeded)
        LoginSucceeded(request->ClientAddress);
    else if (checked)
        LoginFailed(request->ClientAddress);
    // Logins are summed beyond a few, so that neither a guessing run nor
    // the logins of a known password from many addresses can wash the
    // older events out of the log; one that gives administrator rights is
    // always written, with its address.
    EventSum sum = !succeeded ? EventSumLoginFailed : IsAdministrator(request) ? EventSumEach : EventSumLoginSucceeded;
    ReportSummedUserEvent(sum, request->ClientAddress, user, succeeded ? EventSecurityInformation : EventSecurityError,
                          succeeded ? 0 : 1, "Login %s: as user '%s' from %d.%d.%d.%d %s%s\n",
                          succeeded ? "Succeeded" : "Failed", EventSafeText(user).c_str(), address[0], address[1],
                          address[2], address[3], reason ? "\n" : "", reason ? reason : "");
    return succeeded ? result : 0;
}

int ChangePasswordPost(EXTENSION_CONTROL_BLOCK* ecb) {
    if (RefusedCrossSite(ecb))
        return 0;
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    std::string user = PostValue(ecb, "user");
    std::string password = FormDecoded(PostValue(ecb, "password"));
    std::string confirmation = FormDecoded(PostValue(ecb, "confpassword"));
    const char* current = request->User ? request->User->UserName : "";
    const char* reason = nullptr;
    const char* message = "Password change was unsuccessful.";
    std::string unstored;
    bool succeeded = false;
    TakeAclStoreFailure();  // none left from an earlier request of this thread
    if (password != confirmation)
        reason = "The password and confirmation password do not match.";
    else if (password.empty())
        reason = "Empty passwords are not allowed.";
    else if (user != "administrator" && user != "operator" && user != "user")
        reason = "Unknown user for password change operation.";
    else if (std::strcmp(current, "administrator") != 0)
        reason = "Only the Administrator is allowed to change passwords.";
    if (reason) {
        message = reason;
    } else {
        std::string wanted = PasswordHashOf(user.c_str(), password.c_str());
        char stored[DigestTextSize] = "";
        if (TzkWexoGetPasswordHash(request, current, stored) && wanted == stored) {
            message = reason = "Password successfully changed.";
            succeeded = true;
        } else {
            char token[TokenBufferSize] = "";
            TzkWexoManufacturePwdChangeToken(request, user.c_str(), password.c_str(), token);
            if (token[0]) {
                UseRequestToken(request, token);
                std::string actor = current;
                SetUserName(request, actor.c_str());
                SetRequestText(request, &request->ForwardedAccountName, user.c_str(), tag, __LINE__);
                // Changed only once the account file holds the new hash.
                if (TzkWexoUpdateUserToken(request) && !(request->SecurityFlags & SecurityPasswordChangeFailed)) {
                    message = "Password successfully changed.";
                    succeeded = true;
                } else {
                    unstored = TakeAclStoreFailure();
                    reason = unstored.empty() ? nullptr : unstored.c_str();
                }
            }
        }
    }
    std::string page = std::string("<br><br><center><b>") + message + "</b><br><br></center><br><br>";
    if (!unstored.empty()) {
        ecb->dwHttpStatusCode = 503;
        page = NotStoredMessage(unstored);
    }
    SendMessagePage(ecb, nullptr, page.c_str());
    const unsigned char* address = AddressBytes(request);
    // Any logged-in user can post refused changes at will: beyond a few
    // they are summed. A change that succeeds is the administrator's own.
    ReportSummedUserEvent(succeeded ? EventSumNone : EventSumPasswordChangeFailed, request->ClientAddress, user,
                          succeeded ? EventSecurityInformation : EventSecurityError, succeeded ? 0 : 1,
                          "Password Change %s: for user '%s'\nfrom %d.%d.%d.%d  %s %s\n",
                          succeeded ? "Succeeded" : "Failed", EventSafeText(user).c_str(), address[0], address[1],
                          address[2], address[3], reason ? "-" : "", reason ? reason : "");
    return 0;
}

std::string NotStoredMessage(const std::string& cause) {
    return "<P><B><!=SettingsNotStored>The settings could not be stored, nothing was changed:<!/SettingsNotStored> " +
           HtmlEscape(cause.c_str()) + "</B>";
}

bool LogoutPage(EXTENSION_CONTROL_BLOCK* ecb) {
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    LogoutSession(request);
    WorkingSet* ws = request->ws;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    WaitForOptionsInForce(ws);
    uint32_t flags = ws->Flags;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool anonymous =
        (flags & WsOptionAnonymousAccess) == 0 ||
        ((flags & WsOptionLocalAccessEnabled) && (flags & WsLocalAccessNotAdministrator) && IsLocalClient(request));
    if (anonymous)
        return true;
    char target[] = "/tzklogin.htm?redirecturl=";
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, target, nullptr, nullptr);
    return false;
}
