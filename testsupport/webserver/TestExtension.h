// An extension registered in-process at "/test" for tests and the
// benchmark server. It records what it saw and answers by the last part of
// the path:
//   "a"       headers and body through WriteClient, after looking at its
//             server variables;
//   "post"    reads the whole body (the loaded part, then ReadClient) and
//             answers its length and a checksum;
//   "buffer"  a generated page through code 2015;
//   "form"    the page "page.htm" through code 2001 (its template
//             "page.frm" when there is no page);
//   "login"   the result 1015;
//   "shutdown" answers "shutting down" with the result 1012, whatever its
//             method;
//   "slow"    waits 300 ms, counting how many run at once;
//   "turnback" gives the request's turn back (code 2022), then waits for
//             another such request to run beside it, up to 20 s: answers
//             "together" when one did, else "alone";
//   "nomemory" fails as an allocation does when no memory is left;
//   "nomemoryheld" fails the same way while it holds critical section 2;
//   "who"     the request's user, group and forwarding flags;
//   "upload"  stores the multipart body's file parts through code 2014 in
//             "uploads" beside its files, with the flags and field name of
//             its query "flags,field"; answers the status and stored path;
//   "echo"    its request line and headers as it got them, with three
//             session cookies set (expiry before path, path before expiry,
//             the header name in lower case);
//   "heads"   a head of its own through WriteClient and the head of code 3
//             as well, in the order its query names (OwnHeadOrders), then
//             "body" through WriteClient;
//   a name ending in ".htm": that page through code 2001;
//   a name beginning with "grow": the mapped file through code 2000, then
//             "grown" appended to the file (the reply sends the length the
//             file had);
//   anything else: the mapped file through code 2000.
// Pages go with the extension's tag table, TestExtensionTags: "Tag"
// writes "local tag", "Row=n" a table row of n, "Argument" its argument.
// A request with a method the server does not know (with flag 0x1) gets
// the answer "kept", and its connection stays open.
#pragma once

#include "webserver/http/HTTPRequest.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/services/templates/PageTemplates.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"
#include "webserver/os/OSCriticalSections.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

struct TestExtensionRecord {
    std::mutex lock;
    int calls = 0;
    std::string method, query, pathInfo, pathTranslated, contentType;
    uint32_t total = 0, available = 0, controlBlockSize = 0, version = 0;
    std::string protocol, allHttp;
    // QUERY_STRING through a 3-byte and a 4-byte buffer.
    int shortResult = -1, fitResult = -1;
    uint32_t shortSize = 0, fitSize = 0;
    std::string fitText;
    int lowerCaseFound = -1;
    uint32_t clientAddress = 0;
    uint32_t namespaces[3] = {};
    std::string language;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
};

inline TestExtensionRecord& TheTestExtensionRecord() {
    static TestExtensionRecord record;
    return record;
}

namespace test_extension {

inline std::string TagArgument(EXTENSION_CONTROL_BLOCK* ecb) {
    char* argument = nullptr;
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_GET_FORM_VALUE, nullptr, nullptr,
                               reinterpret_cast<uint32_t*>(&argument));
    return argument ? argument : "";
}

inline int LocalTag(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) { return writer(ecb, "%s", "local tag"), 1; }

// The row of a test table that nginx's include files hold too.
inline std::string RowText(const std::string& n) {
    return "<tr><td class=\"name\">Test " + n + "</td><td>passed</td><td>" + n + " of 20</td></tr>\n";
}

inline int Row(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return writer(ecb, "%s", RowText(TagArgument(ecb)).c_str()), 1;
}

inline int Argument(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return writer(ecb, "%s", TagArgument(ecb).c_str()), 1;
}

}  // namespace test_extension

inline const TagEntry TestExtensionTags[] = {
    {"Tag", test_extension::LocalTag},
    {"Row", test_extension::Row},
    {"Argument", test_extension::Argument},
    {nullptr, nullptr},
};

namespace test_extension {

inline std::string Variable(EXTENSION_CONTROL_BLOCK* ecb, const char* name) {
    char buffer[8192];
    uint32_t size = sizeof buffer;
    if (!ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), buffer, &size))
        return "";
    return buffer;
}

inline void Reply(EXTENSION_CONTROL_BLOCK* ecb, const std::string& body, const std::string& headers = "") {
    std::string header = "Content-type: text/plain\r\n" + headers + "Content-length: " + std::to_string(body.size()) +
                         "\r\n\r\n";
    uint32_t size = static_cast<uint32_t>(header.size());
    ecb->dwHttpStatusCode = 200;
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, nullptr, &size,
                               reinterpret_cast<uint32_t*>(&header[0]));
    uint32_t bytes = static_cast<uint32_t>(body.size());
    ecb->WriteClient(ecb->ConnID, const_cast<char*>(body.data()), &bytes, 0);
}

// The orders of "heads": the code-3 head, then the own head with the body
// in one write ("code3-own") or in two ("code3-own-split"); the own head
// first, then the code-3 head ("own-code3"); the code-3 head, the body,
// then a page through code 2000 ("code3-file") or the login result
// ("code3-login").
inline uint32_t SendHeads(EXTENSION_CONTROL_BLOCK* ecb, const std::string& order) {
    std::string fields = "Content-type: text/plain\r\nContent-length: 4\r\n\r\n";
    std::string own = "HTTP/1.0 200 OK\r\n" + fields;
    auto write = [ecb](std::string text) {
        uint32_t bytes = static_cast<uint32_t>(text.size());
        ecb->WriteClient(ecb->ConnID, &text[0], &bytes, 0);
    };
    auto header = [ecb, &fields] {
        uint32_t size = static_cast<uint32_t>(fields.size());
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, nullptr, &size,
                                   reinterpret_cast<uint32_t*>(&fields[0]));
    };
    if (order == "own-code3") {
        write(own);
        header();
        write("body");
        return HSE_STATUS_SUCCESS;
    }
    header();
    if (order == "code3-own") {
        write(own + "body");
    } else if (order == "code3-own-split") {
        write(own);
        write("body");
    } else {
        write("body");
    }
    if (order == "code3-file")
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_GENERIC_FILE, nullptr, nullptr, nullptr);
    if (order == "code3-login")
        return HSE_STATUS_AUTHORIZATION;
    return HSE_STATUS_SUCCESS;
}

inline uint32_t Proc(EXTENSION_CONTROL_BLOCK* ecb) {
    TestExtensionRecord& record = TheTestExtensionRecord();
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    std::string path = ecb->lpszPathInfo ? ecb->lpszPathInfo : "";
    std::string last = path.substr(path.find_last_of('/') + 1);
    {
        std::lock_guard<std::mutex> hold(record.lock);
        ++record.calls;
        record.method = ecb->lpszMethod;
        record.query = ecb->lpszQueryString;
        record.pathInfo = ecb->lpszPathInfo;
        record.pathTranslated = ecb->lpszPathTranslated;
        record.contentType = ecb->lpszContentType;
        record.total = ecb->cbTotalBytes;
        record.available = ecb->cbAvailable;
        record.controlBlockSize = ecb->cbSize;
        record.version = ecb->dwVersion;
        record.language = request->Language ? request->Language : "";
    }
    // (A request with an unknown method has no path info: its request line
    // names the path.)
    if (last == "shutdown" || (request->RequestLine && std::strstr(request->RequestLine, " /test/shutdown "))) {
        Reply(ecb, "shutting down");
        return HSE_STATUS_SHUTDOWN_SERVER;
    }
    if (request->Method == MethodNone) {
        Reply(ecb, "kept");
        return HSE_STATUS_SUCCESS_AND_KEEP_CONN;
    }
    if (last == "a") {
        std::lock_guard<std::mutex> hold(record.lock);
        record.protocol = Variable(ecb, "SERVER_PROTOCOL");
        record.allHttp = Variable(ecb, "ALL_HTTP");
        char small[8] = "";
        record.shortSize = 3;
        record.shortResult =
            ecb->GetServerVariable(ecb->ConnID, const_cast<char*>("QUERY_STRING"), small, &record.shortSize);
        record.fitSize = 4;
        record.fitResult =
            ecb->GetServerVariable(ecb->ConnID, const_cast<char*>("QUERY_STRING"), small, &record.fitSize);
        record.fitText = record.fitResult ? small : "";
        char lower[64];
        uint32_t lowerSize = sizeof lower;
        record.lowerCaseFound =
            ecb->GetServerVariable(ecb->ConnID, const_cast<char*>("query_string"), lower, &lowerSize);
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_GET_CLIENT_ADDRESS, nullptr, nullptr, &record.clientAddress);
        for (uint32_t& n : record.namespaces)
            ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_GET_NAMESPACE, nullptr, nullptr, &n);
        Reply(ecb, "extension a");
        return HSE_STATUS_SUCCESS;
    }
    if (last == "post") {
        std::string body(reinterpret_cast<const char*>(ecb->lpbData), ecb->cbAvailable);
        char piece[7000];
        for (;;) {
            uint32_t size = sizeof piece;
            if (!ecb->ReadClient(ecb->ConnID, piece, &size) || size == 0)
                break;
            body.append(piece, size);
        }
        unsigned long sum = 0;
        for (unsigned char c : body)
            sum = sum * 31 + c;
        Reply(ecb, std::to_string(body.size()) + " " + std::to_string(sum));
        return HSE_STATUS_SUCCESS;
    }
    if (last == "buffer") {
        const char page[] = "<html><body>generated page</body></html>";
        uint32_t size = sizeof page - 1;
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_BUFFER_FORM, nullptr, &size,
                                   reinterpret_cast<uint32_t*>(const_cast<char*>(page)));
        return HSE_STATUS_SUCCESS;
    }
    if (last == "form" || (last.size() > 4 && last.compare(last.size() - 4, 4, ".htm") == 0)) {
        std::string page = std::string(ecb->lpszPathTranslated);
        if (last == "form")
            page = page.substr(0, page.find_last_of('/') + 1) + "page.htm";
        uint32_t size = static_cast<uint32_t>(page.size());
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_GENERIC_FORM, const_cast<TagEntry*>(TestExtensionTags),
                                   &size, reinterpret_cast<uint32_t*>(&page[0]));
        return HSE_STATUS_SUCCESS;
    }
    if (last == "login")
        return HSE_STATUS_AUTHORIZATION;
    if (last == "slow") {
        int now = ++record.running;
        int most = record.mostAtOnce.load();
        while (now > most && !record.mostAtOnce.compare_exchange_weak(most, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        --record.running;
        Reply(ecb, "slow");
        return HSE_STATUS_SUCCESS;
    }
    if (last == "turnback") {
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_GIVE_TURN_BACK, nullptr, nullptr, nullptr);
        ++record.running;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool together = false;
        while (!(together = record.running.load() > 1) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The other one may still be looking: the count falls a moment
        // later.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        --record.running;
        Reply(ecb, together ? "together" : "alone");
        return HSE_STATUS_SUCCESS;
    }
    if (last == "nomemory")
        throw std::bad_alloc();
    if (last == "nomemoryheld") {
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        throw std::bad_alloc();
    }
    if (last == "upload") {
        std::string query = ecb->lpszQueryString ? ecb->lpszQueryString : "";
        std::string field = query.substr(query.find(',') + 1);
        std::string files = std::string(ecb->lpszPathTranslated);
        std::string target = files.substr(0, files.find_last_of('/')) + "/uploads";
        MultiFormRecord upload = {static_cast<uint32_t>(std::atoi(query.c_str())), field.c_str(), target.c_str(), 99};
        char stored[260] = "";
        uint32_t size = sizeof stored;
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_PARSE_MULTIFORM, &upload, &size,
                                   reinterpret_cast<uint32_t*>(stored));
        Reply(ecb, std::to_string(upload.Status) + " " + stored);
        return HSE_STATUS_SUCCESS;
    }
    if (last == "echo") {
        std::string body = std::string(request->RequestLine ? request->RequestLine : "") + "\n";
        for (const HeaderEntry* h = request->Headers; h; h = h->Next)
            body += std::string(h->Name ? h->Name : "") + ": " + (h->Value ? h->Value : "") + "\n";
        Reply(ecb, body,
              "Set-Cookie: Tresko-WEXD=AB12; expires=Wed, 01 Jan 2031 00:00:00 GMT; path=/test\r\n"
              "Set-Cookie: Tresko-WEXD=CD34; path=/; expires=Wed, 01 Jan 2031 00:00:00 GMT\r\n"
              "set-cookie: Tresko-WEXD=EF56; expires=Wed, 01 Jan 2031 00:00:00 GMT; path=/\r\n");
        return HSE_STATUS_SUCCESS;
    }
    if (last == "heads")
        return SendHeads(ecb, ecb->lpszQueryString ? ecb->lpszQueryString : "");
    if (last == "who") {
        std::string text = std::string(request->User ? request->User->UserName : "-") + " " +
                           (request->User ? request->User->UserGroup : "-") + " " +
                           std::to_string(request->ForwardingFlags) + " " + Variable(ecb, "SERVER_PROTOCOL");
        Reply(ecb, text);
        return HSE_STATUS_SUCCESS;
    }
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_GENERIC_FILE, nullptr, nullptr, nullptr);
    if (last.rfind("grow", 0) == 0) {
        if (std::FILE* file = std::fopen(ecb->lpszPathTranslated, "ab")) {
            std::fputs("grown", file);
            std::fclose(file);
        }
    }
    return HSE_STATUS_SUCCESS;
}

}  // namespace test_extension

// Registers the extension at "/test" with its files in `directory`; flag
// 0x8 serialises its requests per URL, flag 0x1 takes methods the server
// does not know.
inline WEXOIsapiReference* RegisterTestExtension(WorkingSet* ws, const std::string& directory, uint32_t flags = 0x8) {
    WEXOIsapiExtension image = {};
    image.Size = sizeof image;
    image.Flags = flags;
    std::snprintf(image.Name, sizeof image.Name, "%s", "/test");
    std::snprintf(image.UrlBase, sizeof image.UrlBase, "%s", directory.c_str());
    image.HttpExtensionProc = test_extension::Proc;
    if (WEXORegisterIsapiExtension(ws, &image) != 0)
        return nullptr;
    return FindIsapiByUrl(ws, "/test");
}
