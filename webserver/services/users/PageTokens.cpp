// The page token: a secret that only this server's own pages carry, in
// every form (a hidden field the template engine puts there) and in the
// acting addresses their scripts build (a query field, or a header of a
// script's request). It is keyed with the installation's session key and
// made per session, so that a new login or a session taken over by another
// browser makes it anew; the local administrator, who needs no login and
// may be in any session, has one per client address. Another site can
// neither read it from our page nor make it: a request that carries it
// comes from a page of this server.
#include "webserver/core/SessionKey.h"
#include "webserver/core/WorkingSet.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/RequestSource.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/services/users/HttpSessions.h"
#include "webserver/services/users/Md5Text.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const tag = "pagetoken";

// The token's 32 digits when `at` begins with them and they end there.
bool TokenAt(const char* at, const char* end, const char* wanted) {
    size_t length = std::strlen(wanted);
    if (static_cast<size_t>(end - at) < length)
        return false;
    if (static_cast<size_t>(end - at) > length && std::strchr("&;\r\n", at[length]) == nullptr)
        return false;
    return CRYPTO_memcmp(at, wanted, length) == 0;
}

// A form text (a query, a url-encoded or a multipart body) that holds the
// field with the token as its value.
bool FormTextHolds(const char* text, size_t size, const char* wanted) {
    if (!text)
        return false;
    const char* end = text + size;
    const size_t nameLength = std::strlen(PageTokenField);
    for (const char* at = text; at < end;) {
        const void* found = memmem(at, static_cast<size_t>(end - at), PageTokenField, nameLength);
        if (!found)
            return false;
        const char* name = static_cast<const char*>(found);
        const char* after = name + nameLength;
        // "pageToken=..." at the start of a url-encoded field.
        bool fieldStart = name == text || name[-1] == '&' || name[-1] == ';';
        if (fieldStart && after < end && *after == '=' && TokenAt(after + 1, end, wanted))
            return true;
        // name="pageToken", its part's value after the blank line.
        const char* quoted = "\"\r\n\r\n";
        if (name - text >= 6 && std::strncmp(name - 6, "name=\"", 6) == 0 &&
            static_cast<size_t>(end - after) > std::strlen(quoted) && std::strncmp(after, quoted, 5) == 0 &&
            TokenAt(after + 5, end, wanted))
            return true;
        at = after;
    }
    return false;
}

}  // namespace

bool PageTokenOf(HTTPRequest* request, char* token) {
    token[0] = '\0';
    if (!request || !request->ws)
        return false;
    char text[160];
    if (IsLocalAdministratorAccess(request)) {
        std::snprintf(text, sizeof text, "page token of the local client %s", request->ClientAddressText);
    } else {
        OSCriticalSection(SectionUserTokens, tag, __LINE__);
        const HttpSession* session = RequestSession(request);
        if (session)
            std::snprintf(text, sizeof text, "page token of session %04X %08X %lld", session->UserNumber,
                          session->Generation, static_cast<long long>(session->Created));
        OSEndCriticalSection(SectionUserTokens, tag, __LINE__);
        if (!session)
            return false;
    }
    KeyedHexString(request->ws->SessionKey, SessionKeyBytes, text, token);
    return true;
}

bool RequestCarriesPageToken(HTTPRequest* request) {
    char wanted[DigestTextSize];
    if (!PageTokenOf(request, wanted))
        return false;
    const char* header = FindHeaderValue(request->Headers, PageTokenHeader);
    if (header) {
        const char* value = SkipWhiteSpace(header);
        if (TokenAt(value, value + std::strcspn(value, " \t\r\n"), wanted))
            return true;
    }
    EXTENSION_CONTROL_BLOCK* ecb = request->ControlBlock;
    if (!ecb)
        return false;
    if (ecb->lpszQueryString && FormTextHolds(ecb->lpszQueryString, std::strlen(ecb->lpszQueryString), wanted))
        return true;
    return ecb->lpbData && ecb->cbAvailable > 0 &&
           FormTextHolds(reinterpret_cast<const char*>(ecb->lpbData), ecb->cbAvailable, wanted);
}
