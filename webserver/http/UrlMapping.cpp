// Mapping a request's URL to a file under its extension's directory.
#include "webserver/http/UrlMapping.h"

#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>

namespace {

struct DefaultDocument {
    const char* LookedFor;
    const char* Mapped;
};
const DefaultDocument defaultDocuments[] = {
    {"default.htm", "default.htm"}, {"default.frm", "default.htm"}, {"index.htm", "index.htm"},
    {"index.frm", "index.htm"},     {nullptr, "default.htm"},
};
// With the closing NUL this fills the 260 bytes of the caller's buffer.
constexpr size_t PathMost = 259;

bool Exists(const std::string& path) {
    struct stat information;
    return stat(path.c_str(), &information) == 0;
}

}  // namespace

// False comes back only without an extension. A URL that is too long still returns true, so
// callers learn of it from the request's Error and the toolong.htm path.
bool TzkWexoMapUrlToPath(HTTPRequest* request, WEXOIsapiReference* extension, const char* url, char* output) {
    if (!extension)
        return false;
    std::string path;
    std::string base = extension->UrlBase;
    int socket = request->Socket;
    if (request->Method == MethodOptions && !url) {
        path = base + (request->FullUri && std::strchr(request->FullUri, '*') ? "/*" : "/");
        if (DebugCategoryEnabled(DebugHttp))
            TzkWexoDebugPrint("TzkWexoMapUrlToPath[%d]:OPTIONS: localfilename - '%s'\n", socket, path.c_str());
    } else if (request->Method != MethodNone || url) {
        const char* text = url ? url : (request->FullUri ? request->FullUri : "");
        size_t prefix = std::strlen(extension->Name);
        if (prefix >= 2) {
            // A request forwarded from another process names the owner
            // before the extension.
            size_t owner = static_cast<size_t>(ParseProxyUrl(text, nullptr, nullptr));
            if (owner && strncasecmp(text + owner, extension->Name, prefix) == 0)
                text += owner;
            // Cuts by length without comparing, so the URL has to lie under this extension. With
            // the name "/ABC", "/ABC/x.htm" leaves "/x.htm" and "/ABC" leaves nothing; a shorter
            // text is cut to its end, not beyond.
            text += std::strlen(text) >= prefix ? prefix : std::strlen(text);
        }
        if (std::strlen(text) > 1)
            text += ParseProxyUrl(text, nullptr, nullptr);
        std::string rest = text;
        std::string mapped;
        if (rest.empty() || rest.back() == '/') {
            const char* separator = rest.empty() ? "/" : "";
            for (const DefaultDocument& row : defaultDocuments) {
                // Ten characters are held in reserve. For "/" and default.htm, a base of 237
                // characters gives 1 + 237 + 0 + 11 + 10 = 259 and fits; 238 does not. No later
                // row is longer than the first, so this is settled before a file is looked for.
                if (rest.size() + base.size() + std::strlen(separator) + std::strlen(row.Mapped) + 10 > PathMost) {
                    path = base + "/toolong.htm";
                    request->Error = HSE_STATUS_URL_TOO_LONG;
                    break;
                }
                path = base + rest + separator + row.Mapped;
                if (!row.LookedFor)
                    break;
                std::string candidate = base + rest + separator + row.LookedFor;
                if (Exists(candidate)) {
                    if (DebugCategoryEnabled(DebugHttp))
                        TzkWexoDebugPrint("TzkWexoMapUrlToPath[%d]: '%s' found\n", socket, candidate.c_str());
                    // Keeps the name that was found, so after default.frm the mapped name ends in
                    // .frm while the path ends in .htm.
                    mapped = rest + separator + row.LookedFor;
                    break;
                }
                if (DebugCategoryEnabled(DebugHttp))
                    TzkWexoDebugPrint("TzkWexoMapUrlToPath[%d]: '%s' not found\n", socket, candidate.c_str());
            }
        } else if (rest.size() + base.size() + 10 > PathMost) {
            path = base + "/toolong.htm";
            request->Error = HSE_STATUS_URL_TOO_LONG;
        } else {
            path = base + rest;
            mapped = rest;
        }
        // The name stays empty for the last row and for a URL that is too long; MappedName then
        // keeps its former value.
        if (!url && !mapped.empty()) {
            int root = request->ws->MemoryRoot;
            TzkWexoReplaceString(&request->MappedName, mapped.c_str(), &root, &request->MemoryGroup, "urlmap",
                                 __LINE__);
        }
    }
    if (DebugCategoryEnabled(DebugHttp | DebugHttpSummary))
        TzkWexoDebugPrint("TzkWexoMapUrlToPath[%d]: '%s'\n", socket, path.c_str());
    if (!url)
        TzkWexoPutServerVariable(request, "PATH_TRANSLATED", nullptr, path.c_str(), 1);
    if (output)
        std::snprintf(output, PathMost + 1, "%s", path.c_str());
    return true;
}

// The whole text has to match: "/cimom" does, "/CIMOM/" or one with a query does not.
bool RequestForCIMOM(const char* uri) {
    bool cimom = uri && strcasecmp(uri, "/CIMOM") == 0;
    if (DebugCategoryEnabled(DebugCIMOMSupport))
        TzkWexoDebugPrint("RequestForCIMOM:  Checking for CIMOM request of %s (%d)\n", uri ? uri : "", cimom ? 1 : 0);
    return cimom;
}

const char* FindRequestCookie(const char* name, EXTENSION_CONTROL_BLOCK* ecb) {
    if (!name || !ecb)
        return nullptr;
    // ConnID has to be the HTTPRequest itself. The lookup gives "" when there is no cookie, so the
    // search always gets a string.
    return FindString(LookupServerVariable(static_cast<HTTPRequest*>(ecb->ConnID), "HTTP_COOKIE"), name, 1);
}
