/*
 * Checks signed links that arrive in a request's query string or posted text, and turns an
 * accepted secure-task link into a request for the page it names. CheckSsoSteRequest splits the
 * text into the request's SteParameters table, then tests the URL's host, the key's time, the
 * access level, the signature and the server name list, and stops at the first failure. That table
 * is the state the functions share, so it has to be made and attached to the request before a
 * check. AcceptSteRequest runs the check first and only then rewrites the request and creates the
 * user token.
 */
#include "webserver/tls/SsoSte.h"

#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpParse.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/HttpUrl.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/core/PoolText.h"
#include "webserver/os/OSText.h"
#include "webserver/http/RequestHead.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/http/RequestUpcalls.h"
#include "webserver/tls/TrustedCertificates.h"
#include "webserver/tls/UsedLinks.h"
#include "webserver/core/UserOptions.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <string>
#include <strings.h>
#include <vector>

namespace {

const char* const tag = "ssoste";
// MakeSteParameters copies this order into the table, and CheckSsoSteRequest counts the values in
// the same order. The names are static text that the tables point to, so they are not freed with a
// request.
const char* const parameterNames[SteParameterCount] = {"TKN", "KEY", "WQ", "UN", "UA", "URL"};
// The longest KEY, WQ, UN or UA that CheckSsoSteRequest lets through; TKN has its own limit below,
// and the length of URL is not compared with either.
constexpr size_t ValueMost = 259;
// A signature of an RSA key of up to 4096 bits, as hexadecimal digits.
constexpr size_t SignatureMost = 1024;

void Trace(const char* format, ...) WEXO_PRINTF(1, 2);
void Trace(const char* format, ...) {
    if (!DebugCategoryEnabled(DebugSSOSTE))
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished line goes through "%s", so a percent sign that came in with a parameter is not
    // read as a format.
    TzkWexoDebugPrint("%s", line);
}

// Only names already in the table are stored, in any case of letters; an unknown name is ignored.
// When a name is repeated in the link, the last value replaces the earlier ones.
void SetValue(HTTPRequest* request, const std::string& name, const std::string& value) {
    for (SteParameter* p = request->SteParameters; p && p->Name; ++p)
        if (strcasecmp(p->Name, name.c_str()) == 0) {
            int root = request->ws->MemoryRoot;
            TzkWexoReplaceString(&p->Value, value.c_str(), &root, &request->MemoryGroup, tag, __LINE__);
            return;
        }
}

void StoreItem(HTTPRequest* request, const std::string& item) {
    size_t equals = item.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 >= item.size())
        return;
    SetValue(request, item.substr(0, equals), item.substr(equals + 1));
}

// The URL's host without its port: the text after "//" up to ':' or '/'.
bool UrlHost(const char* url, std::string* host) {
    const char* at = std::strstr(url, "//");
    if (!at)
        return false;
    at += 2;
    const char* end = at;
    if (*at == '[') {
        end = std::strchr(at, ']');
        end = end ? end + 1 : at + std::strlen(at);
    } else {
        end = at + std::strcspn(at, ":/?");
    }
    host->assign(at, static_cast<size_t>(end - at));
    return true;
}

bool NameOnList(const char* name, const char* list) {
    // strtok_r writes into the text it splits, so it works on a copy and leaves the configured
    // list intact. An empty list yields no token and so no match.
    std::string items = list;
    char* text = &items[0];
    for (char* token = strtok_r(text, ",; \t", &text); token; token = strtok_r(nullptr, ",; \t", &text))
        if (strcasecmp(token, name) == 0)
            return true;
    return false;
}

// Checks the signature of the link against the certificate of the server it
// names; the reason for a failure, or none.
const char* VerifySignature(HTTPRequest* request) {
    WorkingSet* ws = request->ws;
    char path[260];
    if (!TrustedCertificatePath(ws, SteParameterValue(request, "WQ"), path, sizeof path)) {
        Trace("SSOSTE: Failed opening certificate file. \n");
        return "Failed opening certificate file.";
    }
    Trace("SSOSTE: public certificate=%s \n", path);
    FILE* file = std::fopen(path, "r");
    if (!file) {
        Trace("SSOSTE: Cannot open certificate file. \n");
        return "Error opening certificate file.";
    }
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    Trace(certificate ? "SSOSTE: Successfully read base64 cert.\n" : "SSOSTE: Failed reading base64 cert.\n");
    // The key is borrowed from the certificate, which therefore must not be freed until the
    // signature has been checked.
    EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate) : nullptr;
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        Trace("SSOSTE: Invalid pkey. \n");
        X509_free(certificate);
        ERR_clear_error();
        return "Error reading certificate.";
    }
    const char* token = SteParameterValue(request, "TKN");
    // Two hexadecimal digits make one byte: 1024 digits need 512 bytes, and the extra one keeps
    // the vector from being empty. The count goes in as the room and is used afterwards as the
    // signature's length.
    std::vector<unsigned char> signature(std::strlen(token) / 2 + 1);
    int count = static_cast<int>(signature.size());
    HexToBytes(token, signature.data(), &count);
    char signedText[2048];
    SteSignedText(request, signedText, sizeof signedText);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The digest and the text must be the ones the signer used. EVP_DigestVerify can return 0 or a
    // negative number on failure, so only a result of exactly 1 counts as verified.
    bool verified = context && EVP_DigestVerifyInit(context, nullptr, EVP_sha1(), nullptr, key) == 1 &&
                    EVP_DigestVerify(context, signature.data(), static_cast<size_t>(count),
                                     reinterpret_cast<const unsigned char*>(signedText), std::strlen(signedText)) == 1;
    EVP_MD_CTX_free(context);
    const char* reason = nullptr;
    // The dates are judged before the signature result, so an expired certificate is named as the
    // reason even when the signature fails too. X509_cmp_current_time returns 0 on an error, and
    // both comparisons count that as a failure.
    if (X509_cmp_current_time(X509_get0_notBefore(certificate)) >= 0) {
        Trace("SSOSTE: Failed Not-Before-Date certificate validation.\n");
        reason = "Failed Not-Before-Date certificate validation.";
    } else if (X509_cmp_current_time(X509_get0_notAfter(certificate)) <= 0) {
        Trace("SSOSTE: Expired certificate.\n");
        reason = "Expired certificate.";
    } else if (!verified) {
        Trace("SSOSTE: Signed token validation process failed.\n");
        if (DebugCategoryEnabled(DebugSSOSTE))
            ERR_print_errors_fp(stderr);
        reason = "Failed signature validation.";
    }
    // OpenSSL keeps its errors in a queue per thread; entries left there could be mistaken for the
    // failure of a later TLS call on the same thread.
    ERR_clear_error();
    X509_free(certificate);
    return reason;
}

}  // namespace

SteParameter* MakeSteParameters(HTTPRequest* request) {
    int root = request->ws->MemoryRoot;
    // One entry more than there are parameters: its zeroed Name ends the loops over the table. The
    // memory comes from the request's group, and the caller has to store the returned pointer in
    // the request.
    SteParameter* table = static_cast<SteParameter*>(
        TzkWexoCallocMemory(&root, &request->MemoryGroup, SteParameterCount + 1, sizeof(SteParameter), tag, __LINE__));
    for (int n = 0; n < SteParameterCount; ++n)
        table[n].Name = parameterNames[n];
    return table;
}

// The result is never null: a null request, an unknown name and an unset value all give "", so
// callers can pass it straight to string functions.
const char* SteParameterValue(HTTPRequest* request, const char* name) {
    for (SteParameter* p = request ? request->SteParameters : nullptr; p && p->Name; ++p)
        if (strcasecmp(p->Name, name) == 0)
            return p->Value ? p->Value : "";
    return "";
}

const char* SteSignedText(HTTPRequest* request, char* buffer, int size) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s:%s:%s:%s:%s", SteParameterValue(request, "KEY"),
                  SteParameterValue(request, "WQ"), SteParameterValue(request, "UN"), SteParameterValue(request, "UA"),
                  SteParameterValue(request, "URL"));
    return buffer;
}

bool IsOwnAddress(const char* host, HTTPRequest* request) {
    const hostent* entity = request->ws->HostEntity;
    for (int n = 0; host && entity && entity->h_addr_list && entity->h_addr_list[n]; ++n) {
        const unsigned char* ip = reinterpret_cast<const unsigned char*>(entity->h_addr_list[n]);
        char text[20];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
        if (std::strcmp(text, host) == 0)
            return true;
    }
    return false;
}

void RewriteRequestLine(const char* url, HTTPRequest* request) {
    const char* host = nullptr;
    const char* path = nullptr;
    int hostLength = 0, pathLength = 0;
    if (!SplitUrl(url, &host, &hostLength, &path, &pathLength))
        return;
    char version[32];
    std::snprintf(version, sizeof version, " HTTP/%d.%d", static_cast<int>(request->MajorVersion),
                  static_cast<int>(request->MinorVersion));
    // Builds a line such as "GET /page HTTP/1.1" and puts it through the ordinary parser, so the
    // request's fields change just as they would for a line received from a client.
    std::string line = std::string(request->Method == MethodPost ? "POST " : "GET ") +
                       std::string(path, static_cast<size_t>(pathLength)) + version;
    RequestHead head;
    ParseHttpMethod(&line[0], static_cast<int>(line.size()), request, &head);
    FillServerVariables(request, head);
}

bool CheckSsoSteRequest(HTTPRequest* request) {
    WorkingSet* ws = request->ws;
    const char* reason = "Invalid parameters.";
    // Declared outside the block below because the reason may point into it when the failure is
    // reported at the end.
    char reasonText[120];
    bool valid = false;
    const char* query = nullptr;
    // Methods other than these four leave the query null, and the link is refused with the first
    // reason, "Invalid parameters."
    if (request->Method == MethodGet || request->Method == MethodMGet)
        query = *LookupServerVariable(request, "QUERY_STRING") ? LookupServerVariable(request, "QUERY_STRING")
                                                               : nullptr;
    else if (request->Method == MethodPost || request->Method == MethodMPost)
        query = request->PostQuery;
    // Runs once: each failed check sets its reason, where it has one of its own, and breaks out to
    // the shared report below.
    do {
        if (!query || !*query)
            break;
        std::string text = query;
        size_t cut = text.find("&url=");
        if (cut == std::string::npos)
            cut = text.find("&URL=");
        if (cut == std::string::npos) {
            reason = "Missing URL parameter.";
            Trace("SSOSTE: Missing URL querystring parameter.\n");
            break;
        }
        std::string head = text.substr(0, cut);
        for (size_t at = 0; at <= head.size();) {
            size_t amp = head.find('&', at);
            StoreItem(request, head.substr(at, amp == std::string::npos ? std::string::npos : amp - at));
            if (amp == std::string::npos)
                break;
            at = amp + 1;
        }
        StoreItem(request, text.substr(cut + 1));
        int count = 0;
        bool tooLong = false;
        // The count stops at the first empty value, so it tells where the gap is: with TKN and KEY
        // given but WQ missing it is 2, even if the later ones are present.
        for (SteParameter* p = request->SteParameters; p->Name && p->Value && *p->Value; ++p) {
            size_t most = std::strcmp(p->Name, "TKN") == 0 ? SignatureMost : ValueMost;
            if (std::strcmp(p->Name, "URL") != 0 && std::strlen(p->Value) > most)
                tooLong = true;
            ++count;
        }
        if (tooLong || count != SteParameterCount) {
            Trace("SSOSTE: Incorrect number of querystring parameters (%d).\n", count);
            break;
        }
        std::string host;
        const char* url = SteParameterValue(request, "URL");
        if (!UrlHost(url, &host))
            break;
        // The URL must name this server, by host name or by IPv4 address, so a link made for
        // another host is refused.
        bool hostValid = SameTextIgnoringCase(host.c_str(), ws->HostName) || IsOwnAddress(host.c_str(), request);
        Trace("SSOSTE: check url against hostname... Valid=%d.\n", hostValid ? 1 : 0);
        if (!hostValid) {
            reason = "Failed system name validation.";
            break;
        }
        ProcessOptionValues options = GetProcessOptionValues();
        // KEY is read as a time in seconds since 1970. With KeyExpirationMins at 5 the expiry is
        // 300, so key 1000000 is accepted while the clock reads 1000000 to 1000300 and refused at
        // 1000301; a key ahead of the clock is refused too. The flag turns this check off.
        if (!(ws->Flags & WsOptionKeyExpiration)) {
            unsigned long key = std::strtoul(SteParameterValue(request, "KEY"), nullptr, 10);
            unsigned long expiry = static_cast<unsigned long>(options.KeyExpirationMins) * 60;
            unsigned long now = static_cast<unsigned long>(time(nullptr));
            if (key + expiry < now || key > now) {
                std::snprintf(reasonText, sizeof reasonText, "Failed KEY validation (%d).",
                              static_cast<int>(key + expiry));
                reason = reasonText;
                break;
            }
        }
        // Text that is not a number reads as 0 and so falls outside 1 to 4.
        unsigned long level = std::strtoul(SteParameterValue(request, "UA"), nullptr, 10);
        if (level < 1 || level > 4) {
            std::snprintf(reasonText, sizeof reasonText, "Invalid User Access level (%d).", static_cast<int>(level));
            reason = reasonText;
            break;
        }
        // Every trust mode checks the signature; TrustByName also wants the
        // server on the list.
        const char* failed = VerifySignature(request);
        if (failed) {
            reason = failed;
            break;
        }
        // The mode only has to contain the word, and the name check comes on top of the signature
        // check.
        if (std::strstr(options.TrustMode, "TrustByName")) {
            if (!NameOnList(SteParameterValue(request, "WQ"), options.WQNameList)) {
                reason = "Failed server name validation.";
                break;
            }
            Trace("SSOSTE: TrustByName-> Found %s in the namelist. \n", SteParameterValue(request, "WQ"));
        }
        // A single-login link binds one session only.
        if (IsSsoRequest(request->FullUri) && !ClaimSingleLoginLink(ws, SteParameterValue(request, "TKN"))) {
            // The claim comes after the other checks, so a link refused for another reason does
            // not use up its single login.
            Trace("SSOSTE: Link already used.\n");
            reason = "Link already used.";
            break;
        }
        valid = true;
    } while (false);
    Trace("SSOSTE: valid=%d. \n", valid ? 1 : 0);
    if (!valid) {
        // The address is printed byte by byte in the order it has in memory.
        const unsigned char* ip = reinterpret_cast<const unsigned char*>(&request->ClientAddress);
        // Anyone may send such a link: beyond a few, they are summed.
        ReportSummedEvent(EventSumSignedLink, request->ClientAddress, EventSecurityError, 1,
                          "Invalid Secure Task Execution or Single Login request from %d.%d.%d.%d \n%s \n", ip[0],
                          ip[1], ip[2], ip[3], reason);
    }
    return valid;
}

bool AcceptSteRequest(HTTPRequest* request) {
    if (!CheckSsoSteRequest(request))
        return false;
    // The page must be set only after the check, since the URL comes from the link itself.
    RewriteRequestLine(SteParameterValue(request, "URL"), request);
    GenerateSSOSTEUserToken(request);
    request->SignedLink = 1;
    // The values come from the link, so they pass through EventSafeText before they reach the log.
    // The temporary strings live until the call ends, which keeps their c_str pointers valid for
    // it.
    ReportEvent(EventSecurityInformation, 0,
                "STE request processed.\nMgmtServer=%s, UserName=%s, UserAccesslevel=%s.\n",
                EventSafeText(SteParameterValue(request, "WQ")).c_str(),
                EventSafeText(SteParameterValue(request, "UN")).c_str(),
                EventSafeText(SteParameterValue(request, "UA")).c_str());
    return true;
}
