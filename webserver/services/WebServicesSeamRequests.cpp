// Stand-in for the web-server services that each request uses.
#include "BuildDirectory.h"
#include "DebugLog.h"
#include "HTTPRequest.h"
#include "HttpReply.h"
#include "HttpText.h"
#include "IsapiControlBlock.h"
#include "IsapiReference.h"
#include "MemoryPool.h"
#include "PoolText.h"
#include "OSCriticalSections.h"
#include "OSFiles.h"
#include "OSPaths.h"
#include "PoolText.h"
#include "ServerVariables.h"
#include "SsoSte.h"
#include "WebServicesRequests.h"
#include "WorkingSet.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <openssl/rand.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>

namespace {

const char* const tag = "services";
// Reachable without a login: the login page and the control requests
// between server processes.
const char* const loginPages[] = {"/tzklogin.htm", "/proxy/registration", "/proxy/reconnect", "/proxy/verify"};
constexpr const char* SessionCookie = "Tresko-WEXD";

HTTPRequest* RequestOf(EXTENSION_CONTROL_BLOCK* ecb) { return ecb ? static_cast<HTTPRequest*>(ecb->ConnID) : nullptr; }

UserRecord* NewUser(HTTPRequest* request, const char* name, const char* group) {
    int root = request->ws->MemoryRoot;
    UserRecord* user = static_cast<UserRecord*>(
        TzkWexoCallocMemory(&root, &request->MemoryGroup, 1, sizeof(UserRecord), tag, __LINE__));
    std::snprintf(user->UserName, sizeof user->UserName, "%s", name);
    std::snprintf(user->UserGroup, sizeof user->UserGroup, "%s", group);
    return user;
}

int UserLevel(HTTPRequest* request) {
    if (!request->User)
        return 4;
    const char* group = request->User->UserGroup;
    if (!strcasecmp(group, "administrator"))
        return 4;
    if (!strcasecmp(group, "operator"))
        return 3;
    if (!strcasecmp(group, "user"))
        return 2;
    return 1;
}

}  // namespace

bool IsAdministrator(HTTPRequest* request) {
    return !request->User || std::strcmp(request->User->UserGroup, "administrator") == 0;
}

bool IsAnonymousUser(HTTPRequest* request) {
    return !request->User || std::strcmp(request->User->UserName, AnonymousUserName) == 0;
}

bool IsLocalClient(HTTPRequest* request) {
    if (request->ClientAddress == htonl(INADDR_LOOPBACK))
        return true;
    const hostent* host = request->ws->HostEntity;
    for (int n = 0; host && host->h_addr_list && host->h_addr_list[n]; ++n)
        if (std::memcmp(host->h_addr_list[n], &request->ClientAddress, 4) == 0)
            return true;
    return false;
}

bool TzkWexoIsLoginUrl(HTTPRequest* request) {
    if (!request->FullUri)
        return false;
    for (const char* page : loginPages)
        if (strncasecmp(request->FullUri, page, std::strlen(page)) == 0)
            return true;
    return false;
}

void TzkWexoUpdateUserToken(HTTPRequest* request) {
    if (!request->User)
        request->User = NewUser(request, AnonymousUserName, AnonymousUserName);
    std::snprintf(request->UserGroup, sizeof request->UserGroup, "%s", request->User->UserGroup);
}

void GenerateSSOSTEUserToken(HTTPRequest* request) {
    OSCriticalSection(SectionUserTokens, tag, __LINE__);
    const char* name = SteParameterValue(request, "UN");
    unsigned level = static_cast<unsigned>(std::strtoul(SteParameterValue(request, "UA"), nullptr, 10));
    const char* group = level == 4 ? "administrator" : level == 3 ? "operator" : level == 2 ? "user" : "anonymous";
    request->User = NewUser(request, name, group);
    std::snprintf(request->UserGroup, sizeof request->UserGroup, "%s", group);
    unsigned char random[16];
    RAND_bytes(random, sizeof random);
    char token[64] = "";
    for (size_t n = 0; n < sizeof random; ++n)
        std::snprintf(token + 2 * n, 3, "%02X", random[n]);
    std::string cookie = std::string(SessionCookie) + "=" + token;
    int root = request->ws->MemoryRoot;
    TzkWexoReplaceString(&request->LoginToken, token, &root, &request->MemoryGroup, tag, __LINE__);
    TzkWexoReplaceString(&request->SetCookieText, (cookie + "; secure; path=/").c_str(), &root, &request->MemoryGroup,
                         tag, __LINE__);
    TzkWexoReplaceString(&request->Cookie, cookie.c_str(), &root, &request->MemoryGroup, tag, __LINE__);
    TzkWexoPutServerVariable(request, "HTTP_COOKIE", nullptr, cookie.c_str(), 1);
    OSEndCriticalSection(SectionUserTokens, tag, __LINE__);
}

int SendBufferForm(EXTENSION_CONTROL_BLOCK* ecb, const TagEntry* tags, const char* text) {
    HTTPRequest* request = RequestOf(ecb);
    if (!request || !text)
        return 0;
    if (ecb->dwHttpStatusCode != 0 && ecb->dwHttpStatusCode != 200)
        request->StatusCode = ecb->dwHttpStatusCode;
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    return ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_BUFFER_FORM, const_cast<TagEntry*>(tags), &length,
                                      reinterpret_cast<uint32_t*>(const_cast<char*>(text)));
}

int SendMessagePage(EXTENSION_CONTROL_BLOCK* ecb, const TagEntry* tags, const char* html) {
    HTTPRequest* request = RequestOf(ecb);
    if (!request)
        return 0;
    // Of the template's tags only the message is filled in here.
    std::string page = SetStatusForm(request, html);
    const std::string responseTag = "<!.StringHttpRequest=Response>";
    size_t at = page.find(responseTag);
    if (at != std::string::npos && request->Response)
        page.replace(at, responseTag.size(), request->Response);
    return SendBufferForm(ecb, tags, page.c_str());
}

int TzkWexoSendBadPostResponse(EXTENSION_CONTROL_BLOCK* ecb) {
    ecb->dwHttpStatusCode = 500;
    SendMessagePage(ecb, nullptr,
                    "<p><center><b><!=Post>HTTP POST Error<!/Post></b></center><p><!=PostExplanation> The request "
                    "received cannot be successfully completed, due to the version of the agent acting as the request "
                    "proxy.  For the operation to be successful a newer version of the agent must be "
                    "installed.<!/PostExplanation>");
    return 1;
}

int TzkWexoSendForbidden(EXTENSION_CONTROL_BLOCK* ecb) {
    ecb->dwHttpStatusCode = 403;
    SendMessagePage(ecb, nullptr,
                    "<p><center><b><!=RequestError>HTTP Request Error<!/RequestError></b></center><p><!="
                    "ForbiddenExplanation> The request received cannot be successfully completed. Requests are not "
                    "allowed to access parent directories. Remove any parent directory references (denoted by '..') "
                    "and try the request again.<!/ForbiddenExplanation>");
    return 1;
}

int TzkWexoSendTooLong(EXTENSION_CONTROL_BLOCK* ecb) {
    ecb->dwHttpStatusCode = 413;
    SendMessagePage(ecb, nullptr,
                    "<p><center><b><!=RequestError>HTTP Request Error<!/RequestError></b></center><p><!="
                    "TooLongExplanation> The request received cannot be successfully completed. One of the component "
                    "elements of the request is too long and has exceeded an internal limit.<!/TooLongExplanation>");
    return 1;
}

int ProcessMultiFormData(EXTENSION_CONTROL_BLOCK*, const char*, uint32_t, const char*, const char*, uint32_t* status,
                         char* output) {
    if (status)
        *status = 11;
    if (output)
        output[0] = '\0';
    return 0;
}

void TzkWexoGetAccessRights(HTTPRequest* request, const WEXOIsapiProperty* property, uint32_t* rights) {
    if (!rights)
        return;
    *rights = 0x80000000u;
    if (!property || !request)
        return;
    int level = UserLevel(request);
    if (level >= static_cast<int>(property->ReadAccess))
        *rights |= 1;
    if (level >= static_cast<int>(property->WriteAccess))
        *rights |= 2;
}
