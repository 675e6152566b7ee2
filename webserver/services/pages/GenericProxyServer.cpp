// The built-in extension at URL base "/": its version and terminate entry
// points and its request handler, a table of fixed URLs (login and option
// pages, logout, the control requests between this machine's server
// processes, certificate pages, single login, status reports, tag and
// translation lookups, purge, shutdown) in front of the page templates.
#include "webserver/services/forwarding/AgentForwarding.h"
#include "webserver/roles/CachePurges.h"
#include "webserver/tls/CertificateForms.h"
#include "webserver/services/forwarding/CimProxyRequests.h"
#include "webserver/roles/ClientRequestSeam.h"
#include "webserver/client/ClientServices.h"
#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/services/pages/GenericProxyServer.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/client/HttpClient.h"
#include "webserver/services/users/HttpSessions.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/services/pages/LoginPages.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/services/pages/OwnPageOrigin.h"
#include "webserver/http/RequestSource.h"
#include "webserver/services/templates/PageTemplates.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/tls/SsoSte.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/tls/TrustedCertificates.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"
#include "webserver/services/pages/WorkingSetForm.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>

namespace {

const char* const tag = "genericproxy";

constexpr size_t PageBufferSize = 260;
constexpr size_t LoginQueryMost = 259;
constexpr size_t CertificateQueryMost = 258;
constexpr size_t LookupTextMost = 511;
constexpr size_t PurgeNameMost = 258;
constexpr size_t RefusedItemShown = 258;
constexpr uint32_t RightGranted = 0x80000003u;

// One request as the table's actions see it: the page buffer that is
// served at the end unless an action empties it.
struct ProxyCall {
    EXTENSION_CONTROL_BLOCK* ecb;
    HTTPRequest* request;
    WorkingSet* ws;
    const char* path;
    std::string page;
};

const char* FormData(EXTENSION_CONTROL_BLOCK* ecb) {
    const char* data = GetFormData(ecb);
    return data ? data : "";
}

bool Begins(const char* text, const char* prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; }

std::string ExtensionPage(const ProxyCall& call, const char* name) {
    const char* base = call.request->Extension ? call.request->Extension->UrlBase : "";
    std::string page = std::string(base) + "/" + name;
    return page.size() < PageBufferSize ? page : std::string();
}

void EmptyPage(ProxyCall& call) {
    SendMessagePage(call.ecb, nullptr, "");
    call.page.clear();
}

bool RightGrantedTo(ProxyCall& call, const char* property) {
    uint32_t rights = 0;
    call.ecb->ServerSupportFunction(call.ecb->ConnID, HSE_REQ_CHECK_SECURITY, const_cast<char*>(property), nullptr,
                                    &rights);
    return rights == RightGranted;
}

void Redirect(ProxyCall& call, std::string location) {
    call.ecb->ServerSupportFunction(call.ecb->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, &location[0], nullptr, nullptr);
    call.page.clear();
}

// Names and arguments of the tag and translation lookups: what a template
// tag may hold, and nothing that ends the tag or climbs out of a directory.
bool SafeLookupText(const char* text) {
    if (!*text || std::strstr(text, ".."))
        return false;
    for (const char* c = text; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && !std::strchr("_./=-", *c))
            return false;
    return true;
}

// --- Rows -----------------------------------------------------------------

// The login, options and device pages apply their form first, then serve
// their page (a page that is not there answers 404 after the form, as the
// device page, which no extension installs).
uint32_t WorkingSetPages(ProxyCall& call) {
    bool login = strcasecmp(call.path, "/tzklogin.htm") == 0;
    std::string target = ExtensionPage(call, login                                        ? "tzklogin.htm"
                                             : strcasecmp(call.path, "/tzkopts.htm") == 0 ? "tzkopts.htm"
                                                                                          : "tzkdev.htm");
    // A login page's query too long to take along is refused before any of
    // its items is applied.
    if (login && call.ecb->lpszQueryString && std::strlen(call.ecb->lpszQueryString) > LoginQueryMost) {
        call.ecb->dwHttpStatusCode = 400;
        EmptyPage(call);
        return HSE_STATUS_SUCCESS;
    }
    char page[PageBufferSize] = "";
    std::string refused;
    std::string unstored;
    uint32_t result = static_cast<uint32_t>(
        SetObjectWorkingSet(call.ecb, FormData(call.ecb), page, sizeof page, &refused, &unstored));
    if (!unstored.empty()) {
        call.ecb->dwHttpStatusCode = 503;
        SendMessagePage(call.ecb, nullptr, NotStoredMessage(unstored).c_str());
        call.page.clear();
        return result;
    }
    if (!refused.empty()) {
        // The page names the item that refused the form; escaped, it cannot
        // become a tag.
        call.ecb->dwHttpStatusCode = 400;
        std::string message = "<P><B><!=SettingRefused>Setting refused, nothing was changed:<!/SettingRefused> '" +
                              HtmlEscape(refused.substr(0, RefusedItemShown).c_str()) + "'</B>";
        SendMessagePage(call.ecb, nullptr, message.c_str());
        call.page.clear();
        return result;
    }
    call.page = target;
    return result;
}

// A logout that may not act (another site's link, one opened from outside
// the browser) is a plain view that says so: the session stays.
uint32_t Logout(ProxyCall& call) {
    if (!RequestMayAct(call.ecb)) {
        MarkQueryLeftOut(call.ecb);
        call.page = ExtensionPage(call, "default.htm");
    } else if (LogoutPage(call.ecb))
        call.page = ExtensionPage(call, "default.htm");
    else
        call.page.clear();
    return HSE_STATUS_SUCCESS;
}

uint32_t ConfigurationPage(ProxyCall& call) {
    Redirect(call, "/?chppath=settings::http%20server&chppage=options");
    return HSE_STATUS_SUCCESS;
}

uint32_t Login(ProxyCall& call) {
    call.page.clear();
    return static_cast<uint32_t>(LoginPost(call.ecb));
}

uint32_t PasswordChange(ProxyCall& call) {
    call.page.clear();
    return static_cast<uint32_t>(ChangePasswordPost(call.ecb));
}

constexpr uint32_t NothingSent = 200;

uint32_t ResetClientCAs(ProxyCall& call) {
    call.page.clear();
    if (!IsMaster(call.ws))
        InitializeClientSSLContext(call.ws);
    return NothingSent;
}

uint32_t ReloadIniFile(ProxyCall& call) {
    call.page.clear();
    if (!IsMaster(call.ws))
        ReloadServerIniFiles(call.ws);
    return NothingSent;
}

// Later than this instance's version: compares major, minor, revision and
// release in that order; missing parts are 0.
bool NewerThanOurs(const WorkingSet* ws, const char* version) {
    int parts[4] = {};
    std::sscanf(version, "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    const int ours[4] = {static_cast<int>(ws->MajorVersion), static_cast<int>(ws->MinorVersion),
                         static_cast<int>(ws->Revision), static_cast<int>(ws->ReleaseFinal)};
    for (int n = 0; n < 4; ++n)
        if (parts[n] != ours[n])
            return parts[n] > ours[n];
    return false;
}

uint32_t Reconnect(ProxyCall& call) {
    const char* data = FormData(call.ecb);
    uint32_t result = HSE_STATUS_RECONNECT;
    if (Begins(data, "Flag=Reselect")) {
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
        call.ws->Port |= PortSearchAgain;
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    } else if (Begins(data, "Version=") && !NewerThanOurs(call.ws, data + 8)) {
        call.ecb->dwHttpStatusCode = 400;
        result = HSE_STATUS_SUCCESS;
    }
    EmptyPage(call);
    return result;
}

uint32_t Shutdown(ProxyCall& call, const char* message, uint32_t granted) {
    call.page.clear();
    if (!RightGrantedTo(call, "Shutdown"))
        return HSE_STATUS_AUTHORIZATION;
    SendMessagePage(call.ecb, nullptr, message);
    return granted;
}

uint32_t ShutdownHttp(ProxyCall& call) {
    return Shutdown(call, "<P><B><!=ShutdownServer>Shutdown HTTP Server<!/ShutdownServer></B>",
                    HSE_STATUS_SHUTDOWN_SERVER);
}

uint32_t ShutdownProxy(ProxyCall& call) {
    return Shutdown(call, "<P><B><!=ShutdownProxy>Shutdown HTTP Proxy<!/ShutdownProxy></B>", HSE_STATUS_SHUTDOWN_PROXY);
}

uint32_t Registration(ProxyCall& call) {
    call.ecb->ServerSupportFunction(call.ecb->ConnID, HSE_REQ_ISAPI_REGISTRATION, nullptr, nullptr, nullptr);
    EmptyPage(call);
    return HSE_STATUS_SUCCESS;
}

// The administrator's certificate forms answer their posts; the form pages
// themselves are templates.
uint32_t CertificateForm(ProxyCall& call, void (*post)(EXTENSION_CONTROL_BLOCK*)) {
    if (call.request->Method != MethodPost)
        return HSE_STATUS_SUCCESS;
    call.page.clear();
    post(call.ecb);
    return HSE_STATUS_SUCCESS;
}

uint32_t CertificateRequest(ProxyCall& call) { return CertificateForm(call, CertificateRequestPost); }
uint32_t CertificateImport(ProxyCall& call) { return CertificateForm(call, ImportCertificatePost); }
uint32_t AddCertificate(ProxyCall& call) { return CertificateForm(call, AddWQCertificate); }

uint32_t TrustedCertificates(ProxyCall& call) {
    call.page.clear();
    if (call.ecb->lpszQueryString && std::strlen(call.ecb->lpszQueryString) > CertificateQueryMost) {
        call.ecb->dwHttpStatusCode = 400;
        EmptyPage(call);
        return HSE_STATUS_SUCCESS;
    }
    // The form as received: its names and values are decoded one by one
    // after the split, so that an escaped '&' or '=' stays in its value.
    std::string data = FormData(call.ecb);
    if (call.request && call.request->RawFormData)
        data = call.request->RawFormData;
    return static_cast<uint32_t>(TrustedCertificateForm(call.ecb, data.c_str(), nullptr));
}

uint32_t LogFilePage(ProxyCall& call) {
    call.page = ExtensionPage(call, "logfile.htm");
    return HSE_STATUS_SUCCESS;
}

// The CIM-XML handler comes with the forwarding; until then the translated
// path is served.
uint32_t Cimom(ProxyCall& call) {
    if (ProcessProxyCimomRequest(call.ecb))
        call.page.clear();
    return HSE_STATUS_SUCCESS;
}

uint32_t GetKey(ProxyCall& call) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(std::time(nullptr)));
    SendBufferForm(call.ecb, nullptr, text);
    call.page.clear();
    return HSE_STATUS_SUCCESS;
}

// The path of a single-login link's URL: what follows its scheme and host,
// "/" when there is none; never a second leading slash or backslash that
// would make it another host's address.
std::string SingleLoginTarget(const char* url) {
    const char* path = url;
    if (const char* scheme = std::strstr(url, "://")) {
        path = std::strchr(scheme + 3, '/');
        if (!path)
            path = "";
    }
    std::string rest = path;
    size_t skip = rest.find_first_not_of("/\\");
    return "/" + HeaderSafeText(skip == std::string::npos ? std::string() : rest.substr(skip));
}

uint32_t SingleLogin(ProxyCall& call) {
    call.page.clear();
    HTTPRequest* request = call.request;
    if (!CheckSsoSteRequest(request)) {
        const char* url = SteParameterValue(request, "URL");
        if (url && *url)
            RewriteRequestLine(url, request);
        if (DebugCategoryEnabled(DebugSSOSTE))
            TzkWexoDebugPrint("SSOSTE: Invalid Single Login request. Redirect to login page.\n");
        return HSE_STATUS_AUTHORIZATION;
    }
    GenerateSSOSTEUserToken(request);
    Redirect(call, SingleLoginTarget(SteParameterValue(request, "URL")));
    ReportEvent(EventSecurityInformation, 0,
                "Single Login request processed.\nMgmtServer=%s, UserName=%s, UserAccesslevel=%s.\n",
                EventSafeText(SteParameterValue(request, "WQ")).c_str(),
                EventSafeText(SteParameterValue(request, "UN")).c_str(),
                EventSafeText(SteParameterValue(request, "UA")).c_str());
    if (DebugCategoryEnabled(DebugSSOSTE))
        TzkWexoDebugPrint("Single Login request processed successfully.\n");
    return HSE_STATUS_SUCCESS;
}

uint32_t ActiveDiscovery(ProxyCall& call) {
    if (DebugCategoryEnabled(DebugBasic))
        TzkWexoDebugPrint("TzkWexoGenericProxyServer[%d]: ActiveDiscovery\n%s\n", call.request->Socket,
                          FormData(call.ecb));
    EmptyPage(call);
    return HSE_STATUS_SUCCESS;
}

uint32_t Version(ProxyCall& call) {
    EmptyPage(call);
    return HSE_STATUS_SUCCESS;
}

uint32_t Verify(ProxyCall& call) {
    const char* data = FormData(call.ecb);
    const char* given = Begins(data, "Name=") ? data + 5 : nullptr;
    const char* name = call.ws->StartupInfo ? call.ws->StartupInfo->WEXOName : "";
    bool same = given && std::strcmp(given, name) == 0;
    call.ecb->dwHttpStatusCode = same ? 200 : 404;
    if (DebugCategoryEnabled(DebugConfiguration))
        TzkWexoDebugPrint("TzkWexoGenericProxyServer[%d]: %s %c= %s\n", call.request->Socket, given ? given : "",
                          same ? '=' : '!', name);
    EmptyPage(call);
    if (!IsMaster(call.ws))
        SendReconnectRequest(call.ws);
    return HSE_STATUS_SUCCESS;
}

uint32_t DetailReport(ProxyCall& call) {
    call.page.clear();
    SendStatusDetail(call.ecb);
    return HSE_STATUS_SUCCESS;
}

uint32_t StatusReport(ProxyCall& call) {
    const char* data = FormData(call.ecb);
    call.page.clear();
    if (Begins(data, "Type=summary"))
        SendStatusSummary(call.ecb);
    else if (Begins(data, "Type=detail"))
        SendStatusDetail(call.ecb);
    else
        EmptyPage(call);
    return HSE_STATUS_SUCCESS;
}

void ForwardLookup(ProxyCall& call, unsigned port) {
    std::string line = std::string("GET ") + call.path;
    if (call.ecb->lpszQueryString && *call.ecb->lpszQueryString)
        line += std::string("?") + call.ecb->lpszQueryString;
    line += " HTTP/1.0";
    TzkWexoProxy(call.request, htonl(INADDR_LOOPBACK), port, line.c_str(), RedirectProcess, nullptr, nullptr);
}

// Expands "<!=extension/name>" or "<!.extension/name>" for another process.
void SendLookup(ProxyCall& call, const TagEntry* tags, const std::string& markup) {
    SendBufferForm(call.ecb, tags, markup.c_str());
}

uint32_t TranslateTag(ProxyCall& call) {
    call.page.clear();
    const char* extension = call.path + std::strlen("/Proxy/TranslateTag");
    std::string data = FormData(call.ecb);
    if (DebugCategoryEnabled(DebugForm))
        TzkWexoDebugPrint("TzkWexoGenericProxyServer[%d]: Translate '%s' '%s'\n", call.request->Socket, extension,
                          data.c_str());
    unsigned port = 0;
    int known = 0;
    bool traced = DebugCategoryEnabled(~0u);
    if (TzkWexoIsLocalExtension(call.request, extension, &port, &known)) {
        if (traced)
            TzkWexoDebugPrint("TzkWexoGenericProxyServer[%d]: LookupTag(local) '%s' '%s'\n", call.request->Socket,
                              extension, data.c_str());
        if (data.size() > LookupTextMost) {
            call.ecb->dwHttpStatusCode = 500;
            EmptyPage(call);
            return HSE_STATUS_SUCCESS;
        }
        std::string name = data.substr(0, data.find('='));
        SendLookup(call, nullptr, "<!=" + std::string(extension) + "/" + data + ">" + "<!/" + name + ">");
    } else if (known) {
        if (traced)
            TzkWexoDebugPrint("TzkWexoGenericProxyServer[%d]: TranslateTag(%5u) '%s' '%s'\n", call.request->Socket,
                              port, extension, data.c_str());
        ForwardLookup(call, port);
    } else if (traced) {
        TzkWexoDebugPrint("TzkWexoGenericProxyServer[%d]: TranslateTag(error) '%s' '%s'\n", call.request->Socket,
                          extension, data.c_str());
    }
    return HSE_STATUS_SUCCESS;
}

uint32_t LookupTag(ProxyCall& call) {
    call.page.clear();
    const char* extension = call.path + std::strlen("/Proxy/LookupTag");
    std::string data = FormData(call.ecb);
    unsigned port = 0;
    bool found = false;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    for (WEXOIsapiReference* entry = call.ws->Extensions; entry && !found; entry = entry->Next) {
        std::string name = entry->Name;
        for (char& c : name)
            if (c == '\\')
                c = '/';
        if (strcasecmp(name.c_str(), extension) == 0) {
            found = true;
            std::sscanf(entry->HostInetPort, "%u", &port);
        }
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (!found)
        return HSE_STATUS_SUCCESS;
    bool traced = DebugCategoryEnabled(~0u);
    if (port != CurrentPort(call.ws)) {
        if (traced)
            TzkWexoDebugPrint("TzkWexoGenericProxyServer[%d]: LookupTag(%5u) '%s' '%s'\n", call.request->Socket, port,
                              extension, data.c_str());
        ForwardLookup(call, port);
        return HSE_STATUS_SUCCESS;
    }
    if (traced)
        TzkWexoDebugPrint("TzkWexoGenericProxyServer[%d]: LookupTag(*) '%s' '%s'\n", call.request->Socket, extension,
                          data.c_str());
    // No extension of this process makes a tag table of its own known to
    // the server, so a lookup here finds none and sends nothing.
    return HSE_STATUS_SUCCESS;
}

uint32_t Purge(ProxyCall& call) {
    call.page.clear();
    const char* data = FormData(call.ecb);
    // The option goes into a template: escaped, it cannot become a tag.
    std::string message = "<P><B><!=PurgeUnknown>Unknown option<!/PurgeUnknown> '" + HtmlEscape(data) + "'</B>";
    uint32_t result = HSE_STATUS_SUCCESS;
    HTTPRequest* request = call.request;
    bool traced = DebugCategoryEnabled(~0u);
    if (strncasecmp(data, "User=Current", 12) == 0) {
        if (traced)
            TzkWexoDebugPrint("TzkWexoGenericProxyServer[%d]: purge USER%04X\n", request->Socket,
                              request->UserId & 0xFFFF);
        DeleteUserCache(call.ws, request->UserId);
        message = "<P><B><!=PurgeUser>Purge USER<!.StringHttpRequest=UserId> complete<!/PurgeUser></B>";
    } else if (strncasecmp(data, "User=All", 8) == 0) {
        if (traced)
            TzkWexoDebugPrint("TzkWexoGenericProxyServer[%d]: purge all\n", request->Socket);
        if (RightGrantedTo(call, "Purge")) {
            PurgeUserCache(call.ws, 0);
            message = "<P><B><!=PurgeAll>Purge all complete<!/PurgeAll></B>";
        } else {
            result = HSE_STATUS_AUTHORIZATION;
        }
    } else if (strncasecmp(data, "Extension=", 10) == 0) {
        const char* name = data + 10;
        if (traced)
            TzkWexoDebugPrint("TzkWexoGenericProxyServer[%d]: purge extension %s\n", request->Socket, name);
        if (std::strlen(name) <= PurgeNameMost) {
            if (RightGrantedTo(call, "Purge")) {
                PurgeExtensionCache(call.ws, name);
                message = "<P><B><!=PurgeAll>Purge complete<!/PurgeAll></B>";
            } else {
                result = HSE_STATUS_AUTHORIZATION;
            }
        }
    }
    if (result != HSE_STATUS_AUTHORIZATION)
        SendMessagePage(call.ecb, nullptr, message.c_str());
    return result;
}

uint32_t OtherServerUrl(ProxyCall& call) {
    call.page.clear();
    return HSE_STATUS_ERROR;
}

// The request's extension belongs to another server process: forward the
// request to it, or answer 503 when it cannot be reached; the page is
// served here when the extension is this server's own.
uint32_t AnyOtherPath(ProxyCall& call) {
    HTTPRequest* request = call.request;
    if (HTTPClient* client = ClientConnectRedirect(call.ecb)) {
        call.page.clear();
        bool optionsStar = request->Method == MethodOptions && request->FullUri &&
                           std::strcmp(request->FullUri, "*") == 0;
        TzkWexoSetupProxy(request, client, request->RequestLine,
                          optionsStar ? AddExtensionHeadersCallback : RedirectProcess, nullptr, nullptr);
        // An owner that took the request but gave no whole answer in time
        // has not responded: the browser learns so rather than getting an
        // empty reply.
        if (!optionsStar && !(request->ReplyFlags & ReplyForwardedRelayed)) {
            if (DebugCategoryEnabled(DebugIsapi | DebugBasic))
                TzkWexoDebugPrint("TzkWexoGenericProxyServer[%d]: no answer relayed\n", request->Socket);
            SendNotResponding(call.ecb, call.path);
        }
        return HSE_STATUS_SUCCESS;
    }
    if (TzkWexoClientCheckRedirect(call.ecb, nullptr, nullptr)) {
        if (DebugCategoryEnabled(DebugIsapi | DebugBasic))
            TzkWexoDebugPrint("TzkWexoGenericProxyServer[%d]: connection offline\n", request->Socket);
        call.page.clear();
        SendNotResponding(call.ecb, call.path);
        return HSE_STATUS_SUCCESS;
    }
    if (DebugCategoryEnabled(DebugIsapi))
        TzkWexoDebugPrint("TzkWexoGenericProxyServer[%d]: local connection\n", request->Socket);
    return HSE_STATUS_SUCCESS;
}

enum class Match { Whole, Prefix, HttpScheme, Any };

enum : unsigned {
    RowLocalOnly = 0x1,    // a control request between this machine's server processes
    RowOwnPageOnly = 0x2,  // acts: only from one of this server's own pages
    RowSignedLink = 0x4,   // signed by a management server: no page origin asked
    RowSettings = 0x8,     // applies the settings of its form: a request that may not act is a plain view
    RowPasswordProves = 0x10,  // a login: its password is its proof, only another site's mark refuses it
};

const struct ProxyRow {
    const char* Paths[3];
    Match How;
    unsigned Flags;
    uint32_t (*Action)(ProxyCall& call);
} proxyRows[] = {
    {{"/tzklogin.htm", "/tzkopts.htm", "/tzkdev.htm"}, Match::Whole, RowSettings, WorkingSetPages},
    {{"/tzklogout.htm"}, Match::Whole, 0, Logout},
    {{"/proxy/configui"}, Match::Whole, 0, ConfigurationPage},
    {{"/Proxy/SSLLogin"}, Match::Whole, RowPasswordProves, Login},
    {{"/Proxy/SSLPwdChange"}, Match::Whole, 0, PasswordChange},
    {{"/Proxy/ResetClientCAs"}, Match::Whole, RowLocalOnly, ResetClientCAs},
    {{"/Proxy/ReloadIniFile"}, Match::Whole, RowLocalOnly, ReloadIniFile},
    {{"/Proxy/Reconnect"}, Match::Whole, RowLocalOnly, Reconnect},
    {{"/Proxy/ShutdownHttp"}, Match::Whole, RowOwnPageOnly, ShutdownHttp},
    {{"/Proxy/ShutdownProxy"}, Match::Whole, RowOwnPageOnly, ShutdownProxy},
    {{"/Proxy/Registration"}, Match::Whole, RowLocalOnly, Registration},
    {{"/proxy/tzkgen_c.htm"}, Match::Whole, 0, CertificateRequest},
    {{"/proxy/tzkimp_c.htm"}, Match::Whole, 0, CertificateImport},
    {{"/proxy/WQCert.htm"}, Match::Whole, 0, TrustedCertificates},
    {{"/proxy/addWQCert"}, Match::Whole, 0, AddCertificate},
    {{"/proxy/logfile.htm"}, Match::Whole, 0, LogFilePage},
    {{"/proxy/cimom"}, Match::Whole, 0, Cimom},
    {{"/Proxy/GetKey"}, Match::Whole, 0, GetKey},
    {{"/Proxy/SSO"}, Match::Whole, RowSignedLink, SingleLogin},
    {{"/ActiveDiscovery"}, Match::Whole, 0, ActiveDiscovery},
    {{"/Proxy/Version"}, Match::Whole, 0, Version},
    {{"/Proxy/Verify"}, Match::Whole, RowLocalOnly, Verify},
    {{"/Proxy/WQStatusReport"}, Match::Whole, 0, DetailReport},
    {{"/Proxy/StatusReport"}, Match::Whole, 0, StatusReport},
    {{"/Proxy/TranslateTag"}, Match::Prefix, RowLocalOnly, TranslateTag},
    {{"/Proxy/LookupTag"}, Match::Prefix, RowLocalOnly, LookupTag},
    {{"/Proxy/Purge"}, Match::Whole, RowOwnPageOnly, Purge},
    {{}, Match::HttpScheme, 0, OtherServerUrl},
    {{}, Match::Any, 0, AnyOtherPath},
};

bool RowMatches(const ProxyRow& row, const char* path) {
    switch (row.How) {
    case Match::Whole:
    case Match::Prefix:
        for (const char* candidate : row.Paths)
            if (candidate && (row.How == Match::Whole ? strcasecmp(path, candidate) == 0 : Begins(path, candidate)))
                return true;
        return false;
    case Match::HttpScheme: return Begins(path, "http://");
    case Match::Any: return true;
    }
    return false;
}

// A CIM-XML request names its object in a header that no cross-site form
// can set.
bool IsCimXmlRequest(HTTPRequest* request) { return FindHeaderValue(request->Headers, "CIMObject") != nullptr; }

// The refusals that come before any row acts; true when the request was
// answered.
bool Refused(ProxyCall& call, const ProxyRow& row) {
    if ((row.Flags & RowLocalOnly) && !IsLocalControlClient(call.request)) {
        call.ecb->dwHttpStatusCode = 403;
        EmptyPage(call);
        return true;
    }
    if ((row.Flags & RowSignedLink) || call.request->SignedLink)
        return false;
    // The settings pages serve a request that may not act as a plain view:
    // their form applies only what leads the browser.
    if ((row.Flags & RowSettings) && !RequestMayAct(call.ecb))
        return false;
    bool acts = (row.Flags & RowOwnPageOnly) ||
                (call.request->Method == MethodPost && !(row.Flags & RowLocalOnly) && !IsCimXmlRequest(call.request));
    // Any client that knows the password logs in, a program too; another
    // site's page, which could log a browser in as someone else, does not.
    if (acts && ((row.Flags & RowPasswordProves) ? RefusedOtherSite(call.ecb) : RefusedCrossSite(call.ecb))) {
        call.page.clear();
        return true;
    }
    if ((row.Action == TranslateTag || row.Action == LookupTag) &&
        !SafeLookupText(call.path + std::strlen(row.Paths[0]) + (call.path[std::strlen(row.Paths[0])] == '/'))) {
        call.ecb->dwHttpStatusCode = 400;
        EmptyPage(call);
        return true;
    }
    if ((row.Action == TranslateTag || row.Action == LookupTag) && !SafeLookupText(FormData(call.ecb))) {
        call.ecb->dwHttpStatusCode = 400;
        EmptyPage(call);
        return true;
    }
    return false;
}

}  // namespace

void SendReconnectRequest(WorkingSet* ws) {
    char path[96];
    std::snprintf(path, sizeof path, "/Proxy/Reconnect?Version=%d.%d.%d.%d", static_cast<int>(ws->MajorVersion),
                  static_cast<int>(ws->MinorVersion), static_cast<int>(ws->Revision),
                  static_cast<int>(ws->ReleaseFinal));
    WexoProxyGet(ws, ws->WBEMPort, path, nullptr);
}

int ProxyGetExtensionVersion(HSE_VERSION_INFO* version) {
    if (!version)
        return 0;
    version->dwExtensionVersion = 0x855E0000;
    std::snprintf(version->lpszExtensionDesc, sizeof version->lpszExtensionDesc, "Tresko HTTP Server %d.%d.%d%s", 5, 94,
                  0, "");
    return 1;
}

int ProxyTerminateExtension(uint32_t) { return 1; }

uint32_t TzkWexoGenericProxyServer(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!ecb)
        return HSE_STATUS_ERROR;
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    if (!ecb->lpszPathInfo)
        return HSE_STATUS_SUCCESS;
    for (char* c = ecb->lpszPathInfo; *c; ++c)
        if (*c == '\\')
            *c = '/';
    if (DebugCategoryEnabled(DebugIsapi | DebugForm))
        TzkWexoDebugPrint("TzkWexoGenericProxyServer[%d]: '%s'\n", request->Socket, ecb->lpszPathInfo);
    ProxyCall call = {
        ecb, request, request->ws, ecb->lpszPathInfo,
        std::string(ecb->lpszPathTranslated ? ecb->lpszPathTranslated : "").substr(0, PageBufferSize - 1)};
    uint32_t result = HSE_STATUS_SUCCESS;
    for (const ProxyRow& row : proxyRows) {
        if (!RowMatches(row, call.path))
            continue;
        if (!Refused(call, row))
            result = row.Action(call);
        break;
    }
    if (result == HSE_STATUS_SUCCESS && !call.page.empty()) {
        uint32_t length = static_cast<uint32_t>(call.page.size());
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_GENERIC_FORM, nullptr, &length,
                                   reinterpret_cast<uint32_t*>(&call.page[0]));
    }
    return result;
}
