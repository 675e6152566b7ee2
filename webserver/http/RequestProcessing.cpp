#include "webserver/http/RequestProcessing.h"

#include "webserver/http/AccessRestriction.h"
#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpParse.h"
#include "webserver/http/HttpReceive.h"
#include "webserver/http/HttpReply.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/IsapiHost.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/http/Listeners.h"
#include "webserver/http/LocalClientKeyCheck.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/core/PoolText.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSText.h"
#include "webserver/os/OSThreads.h"
#include "webserver/http/RequestSource.h"
#include "webserver/http/RequestText.h"
#include "webserver/http/RequestTurns.h"
#include "webserver/http/ReplySend.h"
#include "webserver/http/RequestUpcalls.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/http/UrlMapping.h"
#include "webserver/core/UserOptions.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

const char* const tag = "process";
constexpr time_t SerializationWait = 600;

struct LanguageRow {
    const char* Tag;
    const char* Code;
};
// The rows that carry a code; the table's other rows never match.
const LanguageRow languageTable[] = {
    {"da", "DK"},     {"nl-be", "NL"},  {"nl", "NL"},     {"en-au", "ENG"}, {"en-bz", "ENG"}, {"en-gb", "ENG"},
    {"en-ca", "ENG"}, {"en-ie", "ENG"}, {"en-jm", "ENG"}, {"en-nz", "ENG"}, {"en-za", "ENG"}, {"en-tt", "ENG"},
    {"en-us", "ENG"}, {"en", "ENG"},    {"fr-be", "FRE"}, {"fr-ca", "FRE"}, {"fr-lu", "FRE"}, {"fr", "FRE"},
    {"fr-ch", "FRE"}, {"de-at", "GER"}, {"de-li", "GER"}, {"de-lu", "GER"}, {"de", "GER"},    {"de-ch", "GER"},
    {"it", "ITA"},    {"it-ch", "ITA"}, {"ja", "JPN"},    {"no", "NO"},     {"pt-br", "PT"},  {"pt", "PT"},
    {"es-ar", "SPA"}, {"es-bo", "SPA"}, {"es-cl", "SPA"}, {"es-co", "SPA"}, {"es-cr", "SPA"}, {"es-ec", "SPA"},
    {"es-sv", "SPA"}, {"es-gt", "SPA"}, {"es-hn", "SPA"}, {"es-mx", "SPA"}, {"es-ni", "SPA"}, {"es-pa", "SPA"},
    {"es-py", "SPA"}, {"es-pe", "SPA"}, {"es-pr", "SPA"}, {"es-uy", "SPA"}, {"es-ve", "SPA"}, {"es", "SPA"},
    {"es-do", "SPA"}, {"sv-fi", "SE"},  {"sv", "SE"},
};

void ConsoleTrace(const char* format, int socket, uint32_t user, const char* a, const char* b = nullptr) {
    if (!DebugCategoryEnabled(DebugExtensionCall))
        return;
    char line[1200];
    std::snprintf(line, sizeof line, format, socket, user & 0xFFFF, a ? a : "", b ? b : "");
    OSWriteConsoleBug(line);
}

const char* PathTranslated(HTTPRequest* request) {
    return request->ControlBlock && request->ControlBlock->lpszPathTranslated
               ? request->ControlBlock->lpszPathTranslated
               : "";
}

HTTPRequest* ActiveRequestBlocks(HTTPRequest* request, const char* key, time_t deadline, bool verbose);

// Holds the turn that WaitForSerialization gave until it is given back,
// on every way out of the extension call.
class TurnHeld {
public:
    explicit TurnHeld(HTTPRequest* request) : request_(request) { WaitForSerialization(request_); }
    ~TurnHeld() {
        // Written by this request's thread only.
        if (!request_->HoldsNoTurn)
            GiveTurnBack(request_);
    }
    TurnHeld(const TurnHeld&) = delete;
    TurnHeld& operator=(const TurnHeld&) = delete;

private:
    HTTPRequest* request_;
};

// The login page's address for a request that needs a login. A request
// that may not act hands its query on to nobody, not even to the login page
// (which keeps none): the address carries the marker in its place, and the
// login page says that it left the query out.
std::string LoginRedirect(HTTPRequest* request) {
    int root = RequestRoot(request);
    char* url = nullptr;
    std::string uri = request->FullUri ? request->FullUri : "";
    TzkWexoAppendString(&url, "/tzklogin.htm?RedirectUrl=", &root, &request->MemoryGroup, tag, __LINE__);
    TzkWexoAppendString(&url, uri.c_str(), &root, &request->MemoryGroup, tag, __LINE__);
    FilterCharacters(url, FilterUriClass);
    if (request->Method == MethodGet || request->Method == MethodMGet) {
        TzkWexoAppendString(&url, "&RedirectQueryString=", &root, &request->MemoryGroup, tag, __LINE__);
        std::string query = LookupServerVariable(request, "QUERY_STRING");
        if (!query.empty() &&
            (FindString(uri.c_str(), "/tzkopts.htm", 1) || FindString(uri.c_str(), "/tzkdev.htm", 1))) {
            const char* login = FindString(query.c_str(), "Login=", 1);
            if (login) {
                size_t at = static_cast<size_t>(login - query.c_str());
                size_t end = query.find(';', at);
                query.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
            }
        }
        if (!query.empty() && !RequestMayAct(request->ControlBlock)) {
            query.clear();
            TzkWexoAppendString(&url, "&", &root, &request->MemoryGroup, tag, __LINE__);
            TzkWexoAppendString(&url, QueryLeftOutMarker, &root, &request->MemoryGroup, tag, __LINE__);
        }
        TzkWexoAppendEncoded(&url, query.c_str(), &root, &request->MemoryGroup, tag, __LINE__);
        if (DebugCategoryEnabled(DebugIsapi | DebugBasic))
            TzkWexoDebugPrint("ProcessHttpRequest[%d]: login redirect '%s'\n", request->Socket, url);
    } else if (TzkWexoDebugOutputOn()) {
        TzkWexoDebugPrint("ProcessHttpRequest[%d]: warning POST redirect '%s'\n", request->Socket, url);
    }
    return url ? url : "";
}

void SetPathTranslated(HTTPRequest* request) {
    const char* path = LookupServerVariable(request, "PATH_TRANSLATED");
    int root = RequestRoot(request);
    char* fresh = nullptr;
    TzkWexoSetStringMin(&fresh, path, ReplyPathSize, &root, &request->MemoryGroup, tag, __LINE__);
    FreeAndClear(&request->ControlBlock->lpszPathTranslated, tag, __LINE__);
    request->ControlBlock->lpszPathTranslated = fresh;
    char* reply = nullptr;
    TzkWexoSetStringMin(&reply, path, ReplyPathSize, &root, &request->MemoryGroup, tag, __LINE__);
    FreeAndClear(&request->ReplyPath, tag, __LINE__);
    request->ReplyPath = reply;
    SetReplyPage(request, nullptr, 0);
}

bool BadPost(HTTPRequest* request) {
    EXTENSION_CONTROL_BLOCK* ecb = request->ControlBlock;
    if (request->Method != MethodPost)
        return false;
    if (GetProcessOptionValues().ForceBadPostFailure)
        return true;
    uint32_t versions = request->ForwardingFlags & ~ForwardingFileRedirect;
    return ecb->cbTotalBytes > ecb->cbAvailable && (request->ForwardingFlags & ForwardingFileRedirect) &&
           versions <= 0x202FFF;
}

// The extension's entry point as it stands now (read under section 2,
// where a reload of the registry sets it).
PFN_HTTPEXTENSIONPROC EntryPoint(WEXOIsapiReference* extension) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    PFN_HTTPEXTENSIONPROC entry = extension->HttpExtensionProc;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return entry;
}

// An extension without its entry point (its library could not be loaded:
// no descriptor, no memory) is refused as a passing condition: 503 with
// the cause, never a call through nothing.
void RefuseUnloadedExtension(HTTPRequest* request, WEXOIsapiReference* extension) {
    request->StatusCode = 503;
    request->ContentLength = 0;
    request->ContentMode = ContentModeText;
    request->Extension = nullptr;
    std::string text = std::string("<p>The handler of this page could not be loaded now (") +
                       HtmlEscape(extension->Name) +
                       "); the server may be short of file descriptors or memory. Try again later.</p>";
    SetStatusForm(request, text.c_str());
    if (DebugCategoryEnabled(DebugIsapi | DebugHttp))
        TzkWexoDebugPrint("ProcessHttpRequest[%d]: '%s' has no entry point\n", request->Socket, extension->Name);
}

// Runs the chosen extension, under the access rules; the handling result.
uint32_t CallExtension(HTTPRequest* request, WEXOIsapiReference* extension) {
    EXTENSION_CONTROL_BLOCK* ecb = request->ControlBlock;
    request->Extension = extension;
    uint32_t result = 0;
    if (!TzkWexoRestrictAccess(request, &result))
        return result;
    if (DebugCategoryEnabled(DebugBasic)) {
        const unsigned char* ip = reinterpret_cast<const unsigned char*>(&request->ClientAddress);
        TzkWexoDebugPrint("ProcessHttpRequest[%d]: %d.%d.%d.%d USER%04X '%s' '%s' %s", request->Socket, ip[0], ip[1],
                          ip[2], ip[3], request->UserId & 0xFFFF, extension->Name, PathTranslated(request),
                          CurrentTimeText());
    }
    if (result == 0 && request->Error == static_cast<int>(HSE_STATUS_URL_TOO_LONG))
        result = static_cast<uint32_t>(TzkWexoSendTooLong(ecb));
    else if (result == 0 && request->FullUri && std::strstr(request->FullUri, ".."))
        result = static_cast<uint32_t>(TzkWexoSendForbidden(ecb));
    if (result == 0 && BadPost(request))
        result = static_cast<uint32_t>(TzkWexoSendBadPostResponse(ecb));
    if (result == 0) {
        TurnHeld turn(request);
        // Declared after the turn, so that an exception leaves the sections
        // the call still holds before the turn is given back (which enters
        // section 2).
        OSSectionsUnwound unwound(tag, __LINE__);
        PFN_HTTPEXTENSIONPROC entry = EntryPoint(extension);
        if (!entry) {
            RefuseUnloadedExtension(request, extension);
            return 0;
        }
        ConsoleTrace("Call    %9d:%04X '%s'\n", request->Socket, request->UserId, PathTranslated(request));
        {
            // The reply is kept whole while the extension makes it, and
            // leaves once the request gave its turn back: whatever the
            // extension holds meanwhile (the turn, a lock of its own) is not
            // held while the client reads slowly.
            ReplyGather whole(&request->Socket, request->Tls, ReplyGather::Whole);
            result = entry(ecb);
            GiveTurnBack(request);
        }
        ConsoleTrace("Return  %9d:%04X '%s'\n", request->Socket, request->UserId, PathTranslated(request));
    }
    return result;
}

// The request's temporary files, its template streams, its copies of
// archive entries, the form lock and its session, which every request
// gives back, whatever its method. The session goes last: its user cache
// holds the files until then.
void ReleaseRequestFiles(HTTPRequest* request) {
    for (FileNameEntry* entry = request->DeleteStack; entry; entry = entry->Next)
        if (entry->Path)
            unlink(entry->Path);
    request->DeleteStack = nullptr;
    SetReplyPage(request, nullptr, 0);
    ReleaseReplyFile(request);
    CloseRequestStreams(request);
    ReleaseExtractedEntries(request);
    if (request->FormLockHeld) {
        request->FormLockHeld = 0;
        OSEndCriticalSection(SectionFormSend, tag, __LINE__);
    }
    ReleaseRequestSession(request);
}

void CleanUp(HTTPRequest* request) {
    ReleaseRequestFiles(request);
    OSSleep(0);
    if (request->BodyUnread)
        CloseAfterUnreadInput(&request->Socket, request->Tls);
    CloseHTTP(&request->Socket);
}

}  // namespace

void SelectRequestLanguage(HTTPRequest* request, WEXOIsapiReference* extension) {
    WorkingSet* ws = request->ws;
    // The language names directories of the page search: a code of letters,
    // else the platform's default.
    const char* language = ValidLanguageCode(ws->DefaultLanguage) ? ws->DefaultLanguage : OSDefaultLanguage();
    std::string chosen = language;
    if (extension && (extension->Flags & IsapiFlagEnglishOnly)) {
        chosen = "ENG";
    } else {
        const char* all = LookupServerVariable(request, "ALL_HTTP");
        const char* at = FindString(all, "HTTP_ACCEPT_LANGUAGE:", 1);
        if (at) {
            at += std::strlen("HTTP_ACCEPT_LANGUAGE:");
            size_t end = std::strcspn(at, "\r\n");
            std::string value(at, end);
            const char* firstMatch = nullptr;
            bool keepDefault = false;
            size_t start = 0;
            while (start <= value.size() && !keepDefault) {
                size_t comma = value.find(',', start);
                std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                item = item.substr(0, item.find(';'));
                // Browsers put blanks after the commas ("de-ch, en"): a tag is matched without them.
                size_t first = item.find_first_not_of(" \t");
                item = first == std::string::npos ? "" : item.substr(first);
                while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
                    item.pop_back();
                for (const LanguageRow& row : languageTable) {
                    if (!SameTextIgnoringCase(item.c_str(), row.Tag))
                        continue;
                    if (!firstMatch)
                        firstMatch = row.Code;
                    if (strcasecmp(row.Code, language) == 0)
                        keepDefault = true;
                    break;
                }
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            if (!keepDefault && firstMatch)
                chosen = firstMatch;
        }
    }
    request->Language = CopyRequestText(request, chosen.c_str(), tag, __LINE__);
}

const char* SerializationKey(HTTPRequest* request) {
    if (!request->FullUri)
        return nullptr;
    WEXOIsapiReference* extension = FindIsapiByUrl(request->ws, request->FullUri);
    if (extension && (extension->Flags & IsapiFlagSerializeAll))
        return extension->Name;
    if (extension && (extension->Flags & IsapiFlagSerializePerUrl))
        return request->FullUri;
    if (request->ws->Flags & WsOptionUrlSynchronization)  // the option is off
        return nullptr;
    return request->FullUri;
}

namespace {

// CheckForActiveRequestBlock for a caller that holds section 2: the older
// request that blocks, or none.
HTTPRequest* ActiveRequestBlocks(HTTPRequest* request, const char* key, time_t deadline, bool verbose) {
    WorkingSet* ws = request->ws;
    bool traced = DebugCategoryEnabled(DebugExtensionCall) != 0;
    HTTPRequest* blocked = nullptr;
    bool older = false;
    for (ActiveHTTPRequest* entry = ws->ActiveRequests; entry && !blocked; entry = entry->Next) {
        if (entry->Request == request) {
            older = true;
            continue;
        }
        if (!older)
            continue;
        HTTPRequest* other = entry->Request;
        // Waiting ends at the deadline, also for a request still being read.
        if (time(nullptr) > deadline)
            break;
        // A connection that waits for its next request (its TLS handshake
        // included) runs none: a client that keeps it open and sends
        // nothing, as a benchmark's spare connections do, would hold every
        // request behind it until its idle time-out. Its request, once it
        // comes, takes its turn behind those that came before it
        // (CountAsNewestRequest).
        if (other->ReadPhase == ReadWaiting)
            continue;
        // Nor does a request whose body is still coming, or whose reply is
        // all that is left: its client would hold every request behind it
        // for as long as it sends or reads. It takes its turn once the body
        // is whole (BodyTurn, HttpParse.cpp) and gives it back once its
        // extension has returned (CallExtension).
        if (other->HoldsNoTurn)
            continue;
        const char* uri = other->FullUri;
        if (uri && strncasecmp(uri, key, std::strlen(key)) != 0)
            continue;
        blocked = other;
        if (verbose) {
            if (uri)
                TzkWexoDebugPrint("CheckForActiveRequestBlock[%d]: '%s' waiting on '%s'\n", request->Socket, key, uri);
            else
                TzkWexoDebugPrint("CheckForActiveRequestBlock[%d]: '%s' waiting on %d\n", request->Socket, key,
                                  other->SocketCopy);
            if (traced) {
                char line[1200];
                if (uri)
                    std::snprintf(line, sizeof line, "Block   %9d:%04X '%s' on '%s'\n", request->Socket,
                                  request->UserId & 0xFFFF, PathTranslated(request), uri);
                else
                    std::snprintf(line, sizeof line, "Block   %9d:%04X '%s' on %d\n", request->Socket,
                                  request->UserId & 0xFFFF, PathTranslated(request), other->SocketCopy);
                OSWriteConsoleBug(line);
            }
        }
    }
    if (!blocked && traced) {
        ConsoleTrace("NoBlock %9d:%04X '%s'\n", request->Socket, request->UserId, PathTranslated(request));
        for (ActiveHTTPRequest* entry = ws->ActiveRequests; entry; entry = entry->Next)
            ConsoleTrace("Active  %9d:%04X '%s'\n", entry->Request->SocketCopy, entry->Request->UserId,
                         entry->Request->FullUri ? entry->Request->FullUri : "");
    }
    return blocked;
}

}  // namespace

void CountAsNewestRequest(HTTPRequest* request) {
    ActiveHTTPRequest* entry = static_cast<ActiveHTTPRequest*>(request->ActiveEntry);
    WorkingSet* ws = request->ws;
    if (!entry || ws->ActiveRequests == entry)
        return;
    for (ActiveHTTPRequest** link = &ws->ActiveRequests; *link; link = &(*link)->Next)
        if (*link == entry) {
            *link = entry->Next;
            entry->Next = ws->ActiveRequests;
            ws->ActiveRequests = entry;
            return;
        }
}

bool CheckForActiveRequestBlock(HTTPRequest* request, const char* key, time_t deadline, bool verbose) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool blocked = ActiveRequestBlocks(request, key, deadline, verbose) != nullptr;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return blocked;
}

void GiveTurnBack(HTTPRequest* request) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    request->HoldsNoTurn = 1;
    HandTurnOn(request);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

void WaitForSerialization(HTTPRequest* request) {
    if (!request->Connection || request->Connection->Flags != 1)
        return;
    const char* key = SerializationKey(request);
    time_t deadline = time(nullptr) + SerializationWait;
    ConsoleTrace("Check   %9d:%04X '%s' '%s'\n", request->Socket, request->UserId, PathTranslated(request),
                 key ? key : "no block");
    if (!key)
        return;
    bool waited = false;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // A request that goes on to another extension holds its turn again.
    request->HoldsNoTurn = 0;
    for (bool first = true;; first = false) {
        TzkWexoUpdateRequestState(request, tag, __LINE__);
        HTTPRequest* blocker = ActiveRequestBlocks(request, key, deadline, first);
        if (!blocker)
            break;
        waited = true;
        // Past the deadline nothing blocks: the wait ends then at the latest.
        WaitForTurnHandOff(request, blocker, deadline + 1);
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (waited) {
        if (TzkWexoDebugOutputOn())
            TzkWexoDebugPrint("ProcessHttpMethod[%d]: releasing '%s'\n", request->Socket, key);
        ConsoleTrace("Release %9d:%04X '%s'\n", request->Socket, request->UserId, PathTranslated(request));
    }
}

namespace {

int ServeRequest(HTTPRequest* request) {
    WorkingSet* ws = request->ws;
    uint32_t method = request->Method;
    bool recognised = method != MethodNone;
    request->StatusCode = (method == MethodGet || method == MethodPost || method == MethodOptions ||
                           method == MethodMGet || method == MethodMPost)
                              ? 200
                              : 405;
    int root = RequestRoot(request);
    const RequestUpcalls& calls = RequestCalls();
    request->SteParameters = calls.makeSteParameters ? calls.makeSteParameters(request) : nullptr;
    request->ControlBlock = static_cast<EXTENSION_CONTROL_BLOCK*>(
        TzkWexoCallocMemory(&root, &request->MemoryGroup, 1, sizeof(EXTENSION_CONTROL_BLOCK), tag, __LINE__));

    bool ste = request->FullUri && IsSteRequest(request->FullUri);
    if (ste) {
        bool traced = DebugCategoryEnabled(DebugSSOSTE) != 0;
        if (calls.acceptSteRequest && calls.acceptSteRequest(request)) {
            if (traced)
                TzkWexoDebugPrint("STE request processed successfully.\n");
        } else {
            request->StatusCode = 403;
            request->ContentLength = 0;
            if (traced)
                TzkWexoDebugPrint("SSOSTE: Invalid STE request. Returning 403.\n");
        }
    }
    FillControlBlock(request);
    if (request->Connection && (request->Connection->Flags & 1) && !ste)
        TzkWexoUpdateUserToken(request);
    GrantLocalClientKeyUser(request);

    bool optionsStar = method == MethodOptions && request->FullUri && std::strcmp(request->FullUri, "*") == 0;
    bool optionsTrace = DebugCategoryEnabled(DebugHttp | DebugHttpSummary) != 0;
    bool accepted = false;
    uint32_t result = 0;
    WEXOIsapiReference* position = ws->Extensions;
    while (position) {
        WEXOIsapiReference* extension = nullptr;
        bool cimom = false;
        if (recognised && !optionsStar) {
            if ((cimom = RequestForCIMOM(request->FullUri)))
                extension = TzkWexoMapCIMOMNamespaceToExtension(request);
            if (!extension) {
                // With no CIM handler registered, the proxy class still
                // reaches this instance's built-in extension on its path.
                const char* pathInfo = cimom ? LookupServerVariable(request, "PATH_INFO") : nullptr;
                cimom = pathInfo && strcasecmp(pathInfo, CimProxyPathInfo) == 0;
                extension = FindIsapiByUrl(ws, request->FullUri);
            }
            if (method == MethodOptions || method == MethodMGet || method == MethodMPost) {
                if (extension && !(extension->Flags & IsapiFlagCimMethods)) {
                    request->StatusCode = 510;
                    request->ContentLength = 0;
                    if (optionsTrace)
                        TzkWexoDebugPrint("ProcessHttpRequest: 510 - Not Extended\n");
                    break;
                }
                if (extension && method == MethodOptions)
                    accepted = true;
            }
        } else if (optionsStar) {
            if (optionsTrace)
                TzkWexoDebugPrint("ProcessHttpRequest: OPTIONS * Request\n");
            OSCriticalSection(SectionWorkingSet, tag, __LINE__);
            for (WEXOIsapiReference* r = position; r && !extension; r = r->Next)
                if (r->Flags & IsapiFlagOptionsAny)
                    extension = r;
            if (extension && !extension->HttpExtensionProc) {
                if (optionsTrace)
                    TzkWexoDebugPrint("ProcessHttpRequest:Load isapi reference\n");
                LoadIsapiReference(ws, extension, nullptr, 0);
            }
            OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
            if (extension)
                accepted = true;
        } else {
            OSCriticalSection(SectionWorkingSet, tag, __LINE__);
            for (WEXOIsapiReference* r = position; r && !extension; r = r->Next)
                if (r->Flags & IsapiFlagUnknownMethods)
                    extension = r;
            OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        }
        if (!extension)
            break;
        position = extension->Next;

        if (DebugCategoryEnabled(DebugHttp | DebugIsapi | DebugHttpSummary))
            TzkWexoDebugPrint("ProcessHttpRequest[%d]: extension '%s'\n", request->Socket, extension->Name);
        SelectRequestLanguage(request, extension);
        if (cimom) {
            std::string path = std::string(extension->UrlBase) + "/CIMOM";
            TzkWexoPutServerVariable(request, "PATH_TRANSLATED", nullptr, path.c_str(), 1);
            // The namespace may have named another path for the extension.
            request->ControlBlock->lpszPathInfo =
                CopyRequestText(request, LookupServerVariable(request, "PATH_INFO"), tag, __LINE__);
            if (DebugCategoryEnabled(DebugCIMOMSupport))
                TzkWexoDebugPrint("ProcessHttpRequest[%d]: path translated '%s'\n", request->Socket, path.c_str());
        } else {
            TzkWexoMapUrlToPath(request, extension, nullptr, nullptr);
        }
        SetPathTranslated(request);

        if (!EntryPoint(extension) && extension->File[0]) {
            RefuseUnloadedExtension(request, extension);
        } else if (!EntryPoint(extension)) {
            request->StatusCode = 404;
            request->ContentLength = 0;
            request->Extension = nullptr;
        } else if (request->StatusCode == 200 || (!recognised && (extension->Flags & IsapiFlagUnknownMethods))) {
            result = CallExtension(request, extension);
            if (DebugCategoryEnabled(DebugExtensionCall))
                TzkWexoDebugPrint("ProcessHttpRequest[%d]: return %s\n", request->Socket, extension->Name);
            request->Error = static_cast<int>(result);
        } else {
            request->ContentLength = 0;
            request->Extension = nullptr;
        }

        if (result == HSE_STATUS_AUTHORIZATION) {
            std::string url = LoginRedirect(request);
            EXTENSION_CONTROL_BLOCK* ecb = request->ControlBlock;
            result = static_cast<uint32_t>(
                ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, &url[0], nullptr, nullptr));
        }
        if (!recognised) {
            if (result != HSE_STATUS_PASS_ON) {
                if (result == HSE_STATUS_SUCCESS_AND_KEEP_CONN)
                    request->KeepAlive = 1;
                break;
            }
            continue;
        }
        if (optionsStar)
            continue;
        break;
    }

    int sendResult = 0;
    bool sent = false;
    bool handled = request->Extension != nullptr;
    if (!optionsStar) {
        // No extension owns the path (an agent's prefix whose agent is not
        // registered, say): no file is named, so nothing can be sent, and
        // the browser gets the not-found page rather than an empty "Ok".
        if (!handled && request->StatusCode == 200 && (!request->ReplyPath || !*request->ReplyPath)) {
            request->StatusCode = 404;
            request->ContentLength = 0;
            request->ContentMode = ContentModeText;
        }
        if (!handled && request->StatusCode == 200)
            ProcessHttpFile(request);
        if (!handled && result == 0) {
            sendResult = SendHttpResponse(request);
            sent = true;
        }
    }
    if (method == MethodOptions) {
        if (!accepted) {
            if (optionsTrace)
                TzkWexoDebugPrint("ProcessHttpRequest:OPTIONS Method-Not Extended Error\n");
            request->StatusCode = 510;
            request->ContentLength = 0;
        }
        if (!(request->ReplyFlags & (ReplyForwardedRelayed | ReplyHeadSent)) && !sent) {
            sendResult = SendHttpResponse(request);
            sent = true;
        }
    }
    // A request whose method is not recognised leaves its connection to the
    // request thread.
    if (recognised)
        CleanUp(request);
    else
        ReleaseRequestFiles(request);
    // Role changes reach the request thread; otherwise the reply's result.
    if (result >= HSE_STATUS_SHUTDOWN_SERVER && result <= HSE_STATUS_RECONNECT)
        return static_cast<int>(result);
    return sent ? sendResult : 0;
}

}  // namespace

int ProcessHttpRequest(HTTPRequest* request) {
    // What the request thread holds before the request (the form-send
    // section is the request's own clean-up's to give back).
    unsigned kept = OSHeldCriticalSections() | (1u << SectionFormSend);
    try {
        return ServeRequest(request);
    } catch (const std::bad_alloc&) {
        OSLeaveCriticalSectionsBeyond(kept, tag, __LINE__);
        // A request that found no memory (under a limit of the address
        // space) ends with its connection, its files and locks given back;
        // the server goes on with the others.
        if (DebugCategoryEnabled(DebugHttp | DebugBasic))
            TzkWexoDebugPrint("ProcessHttpRequest[%d]: no memory is left for the request\n", request->Socket);
        request->KeepAlive = 0;
        try {
            CleanUp(request);
        } catch (const std::bad_alloc&) {
            CloseHTTP(&request->Socket);
        }
        return 0;
    }
}
