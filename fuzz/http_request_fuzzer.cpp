// Feeds arbitrary bytes to the web server's request reader through a socket
// pair: request line, headers, body caching, request processing, the
// extension host's callbacks and the replies. The first byte chooses the
// instance's role (bit 0: agent), the peer (bit 1: another machine) and
// whether anonymous users need a login (bit 2).
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpParse.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/roles/LayerCalls.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One instance serves all inputs, so whatever an input changes in it is still there for the next.
WorkingSet* ws = nullptr;
std::string base;

// The size is taken by value and the callback gets the address of that copy, so a size it writes
// back is lost to the caller. The return value is dropped too: these calls are made for their
// effect on the server.
void Query(EXTENSION_CONTROL_BLOCK* ecb, uint32_t code, void* buffer, uint32_t size, void* data) {
    ecb->ServerSupportFunction(ecb->ConnID, code, buffer, &size, static_cast<uint32_t*>(data));
}

// Uses every callback, then answers by the path.
uint32_t FuzzExtension(EXTENSION_CONTROL_BLOCK* ecb) {
    char text[512];
    for (const char* name : {"ALL_HTTP", "QUERY_STRING", "HTTP_COOKIE", "CONTENT_LENGTH", "PATH_TRANSLATED", "nope"}) {
        // The claimed buffer size follows the path, from 0 to 511, so the input can ask for
        // buffers too small for the value. A path of 5 characters claims 5 bytes.
        uint32_t size = static_cast<uint32_t>(std::strlen(ecb->lpszPathInfo) % sizeof text);
        ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), text, &size);
    }
    // Reads the body to its end. The size is set anew each round because the call replaces it with
    // the number of bytes read.
    for (;;) {
        uint32_t size = sizeof text;
        if (!ecb->ReadClient(ecb->ConnID, text, &size) || size == 0)
            break;
    }
    uint32_t word = 0;
    char* pointer = nullptr;
    // These calls share one text buffer and one word, and a later call may overwrite what an
    // earlier one left. The query string serves as argument to several of them, which carries
    // bytes of the input into the callbacks.
    Query(ecb, HSE_REQ_USER_DIRECTORY, nullptr, sizeof text, text);
    Query(ecb, HSE_REQ_CHECK_SECURITY, ecb->lpszQueryString, 0, &word);
    Query(ecb, HSE_REQ_GET_COOKIE, &word, sizeof text, text);
    Query(ecb, HSE_REQ_CACHE_FILE, &word, sizeof text, text);
    Query(ecb, HSE_REQ_SET_FORM_TAG, const_cast<char*>("tag"), 0, ecb->lpszQueryString);
    Query(ecb, HSE_REQ_LANGUAGE, nullptr, 3, text);
    Query(ecb, HSE_REQ_GET_NAMESPACE, nullptr, 0, &word);
    Query(ecb, HSE_REQ_ADD_HTTP_HEADER, ecb->lpszQueryString, 0, nullptr);
    Query(ecb, HSE_REQ_SET_CONTENT_TYPE, ecb->lpszContentType, 0, nullptr);
    MultiFormRecord record = {};
    Query(ecb, HSE_REQ_PARSE_MULTIFORM, &record, sizeof text, text);
    Query(ecb, HSE_REQ_PARSE_METHOD, const_cast<char*>("+"), 0, &pointer);
    // The first matching word picks the reply, so "buffer" wins over "header" when a path holds
    // both.
    std::string path = ecb->lpszPathInfo;
    if (path.find("buffer") != std::string::npos) {
        uint32_t size = static_cast<uint32_t>(std::strlen(ecb->lpszQueryString));
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_BUFFER_FORM, nullptr, &size,
                                   reinterpret_cast<uint32_t*>(ecb->lpszQueryString));
    } else if (path.find("redirect") != std::string::npos) {
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, ecb->lpszQueryString, nullptr, nullptr);
    } else if (path.find("login") != std::string::npos) {
        // Returns at once, so "pass" has no effect on a login path.
        return HSE_STATUS_AUTHORIZATION;
    } else if (path.find("header") != std::string::npos) {
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, ecb->lpszQueryString, nullptr, nullptr);
        uint32_t bytes = static_cast<uint32_t>(std::strlen(ecb->lpszQueryString));
        ecb->WriteClient(ecb->ConnID, ecb->lpszQueryString, &bytes, 0);
    } else {
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_GENERIC_FILE, nullptr, nullptr, nullptr);
    }
    // Judged apart from the reply above: a path with both "header" and "pass" sends its header and
    // text first and then returns the pass-on status.
    return path.find("pass") != std::string::npos ? HSE_STATUS_PASS_ON : HSE_STATUS_SUCCESS;
}

// Needs `ws` and `base` to be set, as the extension is registered with the instance and its URL
// base is the html directory beneath `base`.
void Register(const char* name, uint32_t flags, PFN_HTTPEXTENSIONPROC proc) {
    WEXOIsapiExtension image = {};
    image.Size = sizeof image;
    image.Flags = flags;
    std::snprintf(image.Name, sizeof image.Name, "%s", name);
    std::snprintf(image.UrlBase, sizeof image.UrlBase, "%s/html", base.c_str());
    char propertyName[] = "Purge";
    WEXOIsapiProperty properties[2] = {{sizeof(WEXOIsapiProperty), propertyName, 0, nullptr, 2, 4}, {}};
    image.Properties = properties;
    image.PropertiesCount = 2;
    image.HttpExtensionProc = proc;
    WEXORegisterIsapiExtension(ws, &image);
}

// Builds the instance in steps that lean on each other: directories first, then the memory and
// settings of the instance, and the extensions last.
void MakeInstance() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/httpfuzzXXXXXX";
    base = mkdtemp(pattern);
    // "/html" stands before "/html/sub" because mkdir does not create missing parents.
    for (const char* sub : {"/cache", "/log", "/certs", "/html", "/html/sub"})
        mkdir((base + sub).c_str(), 0755);
    std::FILE* file = std::fopen((base + "/html/index.htm").c_str(), "w");
    std::fputs("<html>index</html>", file);
    std::fclose(file);
    OSSetBaseDirectory(base.c_str());
    // Both go to the allocator by address and are read back into the instance below. The startup
    // record is then allocated with the same pair, so it shares the instance's group.
    int root = 0, group = MemoryGroupNew;
    ws = static_cast<WorkingSet*>(TzkWexoCallocMemory(&root, &group, 1, sizeof(WorkingSet), "fuzz", __LINE__));
    ws->MemoryRoot = root;
    ws->MemoryGroup = group;
    std::strcpy(ws->Name, "TreskoHTTPServer");
    std::strcpy(ws->HostName, "fuzzhost");
    std::strcpy(ws->Realm, "TreskoWEXDRealm");
    ws->WBEMPort = 2301;
    ws->StartupInfo =
        static_cast<WEXOStartupInfo*>(TzkWexoCallocMemory(&root, &group, 1, sizeof(WEXOStartupInfo), "fuzz", __LINE__));
    std::snprintf(ws->StartupInfo->WBEMDirectory, sizeof ws->StartupInfo->WBEMDirectory, "%s", base.c_str());
    ws->ClientCache = strdup((base + "/cache").c_str());
    ws->RequestLog = strdup((base + "/log").c_str());
    std::memset(ws->ForwardingSecret, '0', 64);
    ResetUserOptions(ws);
    // Follows the reset, which could otherwise undo the setting.
    TzkWexoConfigureUserOptions(ws, "RequestLogging", "on");
    SetupAgentConfiguration(ws);
    ws->Port = 2301;
    Register("/", 0x41, TzkWexoGenericProxyServer);
    // Both paths lead to the same extension and differ only in name and flags.
    Register("/fz", 0x8, FuzzExtension);
    Register("/cim", 0x31, FuzzExtension);
}

}  // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    HandDownLayerCalls();
    MakeInstance();
    return 0;
}

// Treats one input as one client connection: sets the role, queues the bytes, lets the server read
// up to eight requests from them, then frees what belonged to the connection.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    uint8_t mode = data[0];
    ws->Port = (mode & 1) ? 49400 : 2301;
    // Set or cleared explicitly each time, since the flag would otherwise carry over from the
    // previous input. A first byte of 5 gives port 49400, the local peer and anonymous access.
    if (mode & 4)
        ws->Flags |= WsOptionAnonymousAccess;
    else
        ws->Flags &= ~WsOptionAnonymousAccess;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    // Nobody reads the replies, so they pile up in the socket pair. Asking for 1 MiB of room keeps
    // a long reply from blocking the only thread here.
    int capacity = 1 << 20;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &capacity, sizeof capacity);
    setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &capacity, sizeof capacity);
    if (size > 1 && write(pair[1], data + 1, size - 1) < 0) {
        close(pair[0]);
        close(pair[1]);
        return 0;
    }
    // Gives the server an end of file after the last byte instead of a wait for more. The
    // descriptor itself stays open so that replies still have a peer.
    shutdown(pair[1], SHUT_WR);

    // A new group under the instance's root, so that the request can be cleared at the end without
    // touching the instance.
    int root = ws->MemoryRoot, group = MemoryGroupNew;
    HTTPRequest* request =
        static_cast<HTTPRequest*>(TzkWexoCallocMemory(&root, &group, 1, sizeof(HTTPRequest), "fuzz", __LINE__));
    request->Size = sizeof(HTTPRequest);
    request->MemoryGroup = group;
    request->Socket = request->SocketCopy = pair[0];
    request->ClientAddress = (mode & 2) ? inet_addr("192.0.2.7") : inet_addr("127.0.0.1");
    request->ws = ws;
    // Zero is a valid descriptor, so a zeroed field would look like an open cache file and the
    // loop below would close descriptor 0.
    request->CacheDescriptor = -1;
    // This record and the active entry live on the stack, while the request and the instance point
    // to them; those pointers must not be used after the return.
    ConnectionData connection = {};
    request->Connection = &connection;
    ActiveHTTPRequest active = {};
    active.Request = request;
    request->ActiveEntry = &active;
    ws->ActiveRequests = &active;

    // Further rounds serve a connection that is kept alive; the limit bounds the time spent on one
    // input.
    for (int n = 0; n < 8; ++n) {
        TzkWexoParseHttp(request, &request->DataInBuffer, &request->DataInSize, &request->BytesReceived,
                         &request->BytesParsed);
        // Closes and deletes the cached body after each request, so that descriptors and files do
        // not pile up over many inputs.
        if (request->CacheDescriptor >= 0)
            close(request->CacheDescriptor);
        request->CacheDescriptor = -1;
        if (request->CacheFile && *request->CacheFile)
            unlink(request->CacheFile);
        // The buffer is kept for the next request, but its counters start again from zero.
        request->BytesReceived = request->BytesParsed = 0;
        if (!request->KeepAlive || request->Socket == -1)
            break;
    }
    // The instance outlives this call, but the entry it points to does not.
    ws->ActiveRequests = nullptr;
    // The server may have closed the socket already and set -1. This has to be read before the
    // pool is cleared, as the request lies in that pool.
    if (request->Socket != -1)
        close(request->Socket);
    close(pair[1]);
    TzkWexoFreeMemory(connection.Url, "fuzz", __LINE__);
    TzkWexoClearPool(root, group, "fuzz", __LINE__);
    return 0;
}
