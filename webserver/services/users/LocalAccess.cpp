// Who may go without a login: the login URLs, the local clients and the
// local administrator access of the master.
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpText.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <string>
#include <strings.h>

namespace {

const char* const tag = "localaccess";

// Reachable without a logged-in user.
const char* const loginPrefixes[] = {
    "/proxy/registration", "/proxy/statusreport", "/proxy/version",   "/proxy/reconnect", "/proxy/verify",
    "/proxy/lookuptag",    "/proxy/translatetag", "/activediscovery", "/tzklogin.htm",    "/tzklogin.jar",
    "/webbum.gif",         "/webhead.gif",        "/proxy/ssllogin",  "/tzklogo.gif",
};

// A length of 0 must be refused here: strncasecmp over no characters returns 0, so an empty entry
// of the configured list would match every URL. The prefix need not end at `length`, which lets
// TzkWexoIsLoginUrl pass a pointer into the middle of that list.
bool BeginsWith(const char* text, const char* prefix, size_t length) {
    return length > 0 && strncasecmp(text, prefix, length) == 0;
}

bool IsLoopbackName(const std::string& host) {
    return strcasecmp(host.c_str(), "localhost") == 0 || host == "[::1]" ||
           (host.compare(0, 4, "127.") == 0 && host.find_first_not_of("0123456789.") == std::string::npos);
}

// The Host header's host without its port; false when there is none.
bool RequestHost(HTTPRequest* request, std::string* host) {
    const char* header = FindHeaderValue(request->Headers, "Host");
    if (!header)
        return false;
    const char* value = SkipWhiteSpace(header);
    // A bracketed address has colons of its own, so it ends at its "]": "[::1]:8080" gives 4 + 1 =
    // 5 characters, "localhost:8080" gives 9. Without a "]" the count is one past the text, which
    // the std::min below cuts back.
    size_t length = value[0] == '[' ? std::strcspn(value, "]") + 1 : std::strcspn(value, ":");
    while (length > 0 && (value[length - 1] == ' ' || value[length - 1] == '\t' || value[length - 1] == '\r'))
        --length;
    host->assign(value, std::min(length, std::strlen(value)));
    // A fully qualified name may end in a dot: "localhost." must compare equal to "localhost". A
    // host of just "." ends up empty and counts as none.
    if (!host->empty() && host->back() == '.')
        host->pop_back();
    return !host->empty();
}

// The Host header names this machine: a loopback name or address, the
// host's name or one of its aliases, or one of its addresses.
bool HostNamesThisMachine(HTTPRequest* request) {
    std::string host;
    if (!RequestHost(request, &host))
        return false;
    if (IsLoopbackName(host))
        return true;
    WorkingSet* ws = request->ws;
    if (strcasecmp(host.c_str(), ws->HostName) == 0)
        return true;
    const hostent* entity = ws->HostEntity;
    if (!entity)
        return false;
    if (entity->h_name && strcasecmp(host.c_str(), entity->h_name) == 0)
        return true;
    for (int n = 0; entity->h_aliases && entity->h_aliases[n]; ++n)
        if (strcasecmp(host.c_str(), entity->h_aliases[n]) == 0)
            return true;
    for (int n = 0; entity->h_addr_list && entity->h_addr_list[n]; ++n) {
        // Read as unsigned, since a plain char may be signed and would print a byte such as 192 as
        // -64.
        const unsigned char* ip = reinterpret_cast<const unsigned char*>(entity->h_addr_list[n]);
        char text[20];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
        if (host == text)
            return true;
    }
    return false;
}

}  // namespace

bool IsLocalClient(HTTPRequest* request) {
    if (request->ClientAddress == htonl(INADDR_LOOPBACK))
        return true;
    const hostent* host = request->ws->HostEntity;
    for (int n = 0; host && host->h_addr_list && host->h_addr_list[n]; ++n)
        if (std::memcmp(host->h_addr_list[n], &request->ClientAddress, 4) == 0)
            return true;
    return false;
}

bool IsLocalControlClient(HTTPRequest* request) {
    if (!IsLocalClient(request))
        return false;
    // A request another process of this installation forwarded keeps the
    // browser's Host header; its forwarding key vouches for it.
    if (request->Forwarded)
        return true;
    std::string host;
    // A request without a Host header passes here, whereas IsLocalAdministratorAccess refuses it,
    // because HostNamesThisMachine is false without a host.
    return !RequestHost(request, &host) || HostNamesThisMachine(request);
}

bool IsLocalAdministratorAccess(HTTPRequest* request) {
    WorkingSet* ws = request->ws;
    // The flags and the master state are copied under one hold of the section, so that they belong
    // together; the address and header tests need only the request and the host data and run after
    // it is left.
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    WaitForOptionsInForce(ws);
    uint32_t flags = ws->Flags;
    bool master = IsMaster(ws);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool granted = (flags & WsOptionLocalAccessEnabled) && !(flags & WsLocalAccessNotAdministrator) && master &&
                   IsLocalClient(request) && HostNamesThisMachine(request);
    // Repeats every condition except the Host test, so the message appears only when that test
    // alone refused the access.
    if (!granted && (flags & WsOptionLocalAccessEnabled) && !(flags & WsLocalAccessNotAdministrator) && master &&
        IsLocalClient(request) && DebugCategoryEnabled(DebugSecurity))
        TzkWexoDebugPrint("IsLocalAdministratorAccess[%d]: the Host header names another machine\n", request->Socket);
    return granted;
}

bool TzkWexoIsLoginUrl(HTTPRequest* request) {
    const char* uri = request && request->FullUri ? request->FullUri : nullptr;
    if (!uri)
        return false;
    for (const char* prefix : loginPrefixes)
        if (BeginsWith(uri, prefix, std::strlen(prefix)))
            return true;
    WorkingSet* ws = request->ws;
    bool found = false;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // The list is walked in place, hence the section is held to the end, and a match stops the
    // loop instead of returning past the release. "/a;;/b" gives lengths 2, 0 and 2. Blanks around
    // a ";" are not trimmed and count as part of the entry.
    for (const char* item = ws->LoginUrls; item && *item && !found;) {
        size_t length = std::strcspn(item, ";");
        found = BeginsWith(uri, item, length);
        item += length;
        if (*item == ';')
            ++item;
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return found;
}
