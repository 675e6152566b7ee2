// Which extension serves a CIM-XML request: the namespace its "CIMObject"
// header names under "root/tresko/".
#include "webserver/core/DebugLog.h"
#include "webserver/core/ExtensionRegistry.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace {

const char* const tag = "cimmap";
constexpr const char* CimObjectHeader = "CIMObject";
constexpr const char* NamespaceRoot = "root/tresko/";
constexpr size_t ShortestObject = 14;  // the root and at least two characters
constexpr size_t NamespaceMost = 259;
constexpr const char* ProxyNamespace = "proxy";

const char* SkipBlanks(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

// Walks the request's headers in order and returns the text after the root from the first header
// that qualifies. A header of that name with another root or a value under 14 characters is passed
// over and the search goes on; the result is empty when none fits.
std::string RequestNamespace(const HTTPRequest* request) {
    for (const HeaderEntry* h = request->Headers; h; h = h->Next) {
        if (!h->Name || !h->Value || strcasecmp(h->Name, CimObjectHeader) != 0)
            continue;
        const char* value = SkipBlanks(h->Value);
        if (std::strlen(value) >= ShortestObject && strncasecmp(value, NamespaceRoot, std::strlen(NamespaceRoot)) == 0)
            return std::string(value + std::strlen(NamespaceRoot)).substr(0, NamespaceMost);
    }
    return std::string();
}

}  // namespace

WEXOIsapiReference* TzkWexoMapCIMOMNamespaceToExtension(HTTPRequest* request) {
    if (!request || !request->ws)
        return nullptr;
    WorkingSet* ws = request->ws;
    std::string space = RequestNamespace(request);
    // The control block takes its path info from the variable when the
    // extension is called.
    if (strncasecmp(space.c_str(), ProxyNamespace, std::strlen(ProxyNamespace)) == 0)
        TzkWexoPutServerVariable(request, "PATH_INFO", nullptr, CimProxyPathInfo, 1);
    // Held over both the walk and the load, so that two requests keeping to this section cannot
    // load the same extension at once.
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    WEXOIsapiReference* fallback = nullptr;
    WEXOIsapiReference* found = nullptr;
    for (WEXOIsapiReference* r = ws->Extensions; r && !found; r = r->Next) {
        // The first flagged extension met before a match is remembered; it is used only when no
        // name matches, also when the namespace is empty.
        if (!fallback && (r->Flags & IsapiFlagCimDefault))
            fallback = r;
        // The first character of an extension's name is skipped, and the test of Name[0] keeps
        // Name + 1 inside the string. The header value "root/tresko/proxy" gives "proxy", which
        // matches an extension named "/proxy" in either case of letters.
        if (!space.empty() && r->Name[0] && strcasecmp(r->Name + 1, space.c_str()) == 0)
            found = r;
    }
    if (!found)
        found = fallback;
    if (found && !found->HttpExtensionProc)
        LoadIsapiReference(ws, found, TzkWexoGenericProxyServer, 0);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (DebugCategoryEnabled(DebugCIMOMSupport))
        TzkWexoDebugPrint("TzkWexoMapCIMOMNamespaceToExtension[%d]: '%s' -> '%s'\n", request->Socket, space.c_str(),
                          found ? found->Name : "");
    return found;
}
