/*
 * The server's side of the extension interface. FillControlBlock puts the request's data and the
 * four callbacks into the control block, with the request itself as ConnID; each callback casts
 * its connection back to that request and works on its state. ServerSupportFunction chooses by
 * code, and the helpers above it send redirects, heads, files and buffers. Replies that start with
 * a head must first win ClaimReplyHead, which keeps a second head off the connection.
 * TzkWexoAddClientExtensionHeaders calls back through the filled block as an extension would.
 */
#include "webserver/http/IsapiHost.h"

#include "webserver/core/DebugFile.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpReply.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/core/PoolText.h"
#include "webserver/http/ReplySend.h"
#include "webserver/http/RequestProcessing.h"
#include "webserver/http/RequestSource.h"
#include "webserver/http/RequestText.h"
#include "webserver/http/RequestUpcalls.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"
#include "webserver/os/OSCriticalSections.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <openssl/rand.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

const char* const tag = "isapi";

struct CodeName {
    uint32_t Code;
    const char* Name;
};
// Names for the trace only. The numbers repeat the HSE_ constants, so a new code needs a row here
// to be named in the trace.
const CodeName codeNames[] = {
    {1, "HSE_REQ_SEND_URL_REDIRECT_RESP"},
    {2, "HSE_REQ_SEND_URL"},
    {3, "HSE_REQ_SEND_RESPONSE_HEADER"},
    {4, "HSE_REQ_DONE_WITH_SESSION"},
    {1001, "HSE_REQ_MAP_URL_TO_PATH"},
    {1002, "HSE_REQ_GET_SSPI_INFO"},
    {1003, "HSE_APPEND_LOG_PARAMETER"},
    {1004, "HSE_REQ_SEND_URL_EX"},
    {1005, "HSE_REQ_IO_COMPLETION"},
    {1006, "HSE_REQ_TRANSMIT_FILE"},
    {1007, "HSE_REQ_REFRESH_ISAPI_ACL"},
    {2000, "HSE_REQ_SEND_GENERIC_FILE"},
    {2001, "HSE_REQ_SEND_GENERIC_FORM"},
    {2002, "HSE_REQ_ISAPI_REGISTRATION"},
    {2003, "HSE_REQ_ISAPI_DEBUG"},
    {2004, "HSE_REQ_USER_DIRECTORY"},
    {2005, "HSE_REQ_CHECK_SECURITY"},
    {2006, "HSE_REQ_GET_COOKIE"},
    {2007, "HSE_REQ_PARSE_METHOD"},
    {2008, "HSE_REQ_GET_FORM_VALUE"},
    {2009, "HSE_REQ_GET_HTTP_HANDLE"},
    {2010, "HSE_REQ_CACHE_FILE"},
    {2011, "HSE_REQ_SET_CONTENT_TYPE"},
    {2012, "HSE_REQ_ADD_HTTP_HEADER"},
    {2013, "HSE_REQ_SEND_AS_FORM"},
    {2014, "HSE_REQ_PARSE_MULTIFORM"},
    {2015, "HSE_REQ_SEND_BUFFER_FORM"},
    {2016, "HSE_REQ_SET_FORM_TAG"},
    {2017, "HSE_REQ_CONFIGURATION_BASE"},
    {2018, "HSE_REQ_DEFAULT_LANGUAGE"},
    {2019, "HSE_REQ_LANGUAGE"},
    {2020, "HSE_REQ_GET_NAMESPACE"},
    {2021, "HSE_REQ_GET_CLIENT_ADDRESS"},
    {2022, "HSE_REQ_GIVE_TURN_BACK"},
};

// A CR or LF inside a text meant for one header line would end that line and begin another, so
// such texts are refused.
bool HasLineBreak(const char* text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

bool RecognisedMethod(uint32_t method) { return method != MethodNone; }

// The length of the head that the bytes begin with: a status line
// ("HTTP/1.1 200 ...") through the blank line after its fields; 0 when they
// begin with none. `whole` becomes false when they begin with a status line
// but the blank line is not among them.
size_t LeadingHeadLength(const char* text, size_t length, bool* whole) {
    static const char blank[] = "\r\n\r\n";
    auto digit = [text](size_t at) { return std::isdigit(static_cast<unsigned char>(text[at])) != 0; };
    // "HTTP/1.1 200" is 12 characters long; the length is tested first because the digit tests
    // read up to index 11.
    bool statusLine = length >= 12 && std::memcmp(text, "HTTP/", 5) == 0 && digit(5) && text[6] == '.' && digit(7) &&
                      text[8] == ' ' && digit(9) && digit(10) && digit(11);
    if (!statusLine)
        return 0;
    // The array also holds a terminating zero, so the search is given its first four characters
    // only.
    const char* end = std::search(text, text + length, blank, blank + 4);
    // Both this case and a text without a status line return 0; only `whole` tells them apart.
    if (end == text + length) {
        *whole = false;
        return 0;
    }
    // The four characters of the blank line belong to the head: in "HTTP/1.1 200 OK\r\n\r\nHi" the
    // search ends at 15 and the head is 19 long, which leaves "Hi".
    return static_cast<size_t>(end - text) + 4;
}

// The size protocol of codes 2004 and 2017 to 2019: copies the text when it
// fits; *size becomes its length + 1 either way.
void GiveText(const char* text, void* data, uint32_t* size) {
    // A size of 0 is left as it is, so a caller asking for the needed length must pass at least 1
    // and a buffer.
    if (!size || !*size || !data)
        return;
    uint32_t needed = static_cast<uint32_t>(std::strlen(text)) + 1;
    // A text that does not fit is not cut: the buffer stays unchanged and only the size tells what
    // is needed.
    if (*size >= needed)
        std::memcpy(data, text, needed);
    *size = needed;
}

// Codes 2006 and 2010: the text when the buffer is larger, else its length
// + 1 through the word.
void GiveTextOrLength(const char* text, void* buffer, uint32_t* size, uint32_t* data) {
    // The text is copied to data, while the length goes to the word at buffer. "abc" needs a size
    // of at least 4; with less, buffer receives 4. A missing text gives 0, and the size itself is
    // not changed.
    if (text && size && *size > std::strlen(text) && data) {
        std::memcpy(data, text, std::strlen(text) + 1);
    } else if (buffer) {
        *static_cast<uint32_t*>(buffer) = text ? static_cast<uint32_t>(std::strlen(text)) + 1 : 0;
    }
}

// The path arrives in data, and size only tells whether one was given; without it the translated
// path of the request is used. The buffer is the tag table.
int SendFile(HTTPRequest* request, uint32_t code, void* buffer, uint32_t* size, uint32_t* data) {
    EXTENSION_CONTROL_BLOCK* ecb = request->ControlBlock;
    const char* path = reinterpret_cast<const char*>(data);
    bool given = path && size && *size;
    std::string chosen = given ? path : (ecb->lpszPathTranslated ? ecb->lpszPathTranslated : "");
    bool traced = DebugCategoryEnabled(DebugForm | DebugIsapi) != 0;
    if (traced) {
        if (given)
            TzkWexoDebugPrint("ServerSupportFunction[%d]: form length %d name %s\n", request->Socket,
                              static_cast<int>(*size), chosen.c_str());
        else
            TzkWexoDebugPrint("ServerSupportFunction[%d]: form default %s\n", request->Socket, chosen.c_str());
        TzkWexoDebugPrint("ServerSupportFunction[%d]: %s %s\n", request->Socket,
                          code == HSE_REQ_SEND_GENERIC_FILE   ? "file"
                          : code == HSE_REQ_SEND_GENERIC_FORM ? "form"
                                                              : "send as form",
                          chosen.c_str());
    }
    int root = RequestRoot(request);
    // ReplyPath has to be set before ProcessHttpFile, which prepares the reply from it.
    TzkWexoSetStringMin(&request->ReplyPath, chosen.c_str(), ReplyPathSize, &root, &request->MemoryGroup, tag,
                        __LINE__);
    // The pointer is kept, not the table's contents, so the extension's table must stay in place
    // while the request can still use it.
    request->TagTable = static_cast<const TagEntry*>(buffer);
    int result = 0;
    TzkWexoProcessHtmlForm(ecb, code, 1, chosen.c_str(), request->TagTable, nullptr, &result, 0);
    ProcessHttpFile(request);
    // Success needs both: a send without error and a socket that is still open.
    return SendHttpResponse(request) == 0 && request->Socket != -1;
}

int Redirect(HTTPRequest* request, void* buffer, uint32_t* size, uint32_t* data) {
    const char* url = static_cast<const char*>(buffer);
    // The URL is tested before the head is claimed. In the other order a refused URL would use up
    // the request's only head, and no later reply could send one.
    if (HasLineBreak(url) || !ClaimReplyHead(request))
        return 0;
    request->ControlBlock->dwHttpStatusCode = 302;
    int* socket = &request->Socket;
    SSL* tls = request->Tls;
    {
        // The whole head in one send.
        ReplyGather gather(socket, tls);
        SendHttpStatus(request, 302);
        char date[64];
        FormatCurrentHttpDate(date, sizeof date);
        TzkWexoSendHttpString(socket, tls, "Date: %s", date);
        TzkWexoSendHttpString(socket, tls, "Server: %s/%d.%d", "TreskoHTTPServer", 5, 94);
        SendBrowserSafetyHeaders(socket, tls);
        if (request->SetCookieText && *request->SetCookieText)
            TzkWexoSendHttpString(socket, tls, "Set-Cookie: %s", request->SetCookieText);
        int sent = 0;
        if (url) {
            TzkWexoSendHttp(socket, tls, "Location: ", 10, &sent);
            TzkWexoSendHttp(socket, tls, url, static_cast<int>(std::strlen(url)), &sent);
            TzkWexoSendHttp(socket, tls, "\r\n", 2, &sent);
        }
        if (data) {
            const char* extra = reinterpret_cast<const char*>(data);
            // A missing or zero size means the extra text ends at its terminator; otherwise
            // exactly that many bytes are sent.
            int length = size && *size ? static_cast<int>(*size) : static_cast<int>(std::strlen(extra));
            // The extra lines must end with their own line break: the empty line sent after them
            // closes the head only when it starts on a new line.
            TzkWexoSendHttp(socket, tls, extra, length, &sent);
            if (size)
                *size = static_cast<uint32_t>(sent);
        }
        // An empty format sends just CR LF, the blank line that ends the head.
        TzkWexoSendHttpString(socket, tls, "");
    }
    return *socket != -1;
}

// The head text an extension sends (header lines ended by CR LF or LF, up
// to a blank line and whatever follows it) without its Set-Cookie lines.
std::string WithoutCookieLines(const char* text, size_t length) {
    static const char name[] = "Set-Cookie";
    std::string head(text, length);
    std::string kept;
    size_t at = 0;
    while (at < head.size()) {
        size_t end = head.find('\n', at);
        // The line keeps its LF, so the kept lines can be joined unchanged. A last line without LF
        // reaches to the end of the text.
        end = end == std::string::npos ? head.size() : end + 1;
        std::string line = head.substr(at, end - at);
        at = end;
        // The search stops here, so a body that happens to contain "Set-Cookie:" goes out
        // untouched.
        if (line == "\r\n" || line == "\n") {
            // The blank line ends the head: the rest is the body's.
            kept += line + head.substr(at);
            break;
        }
        // Starts right behind the 10 characters of the name and passes over blanks: "Set-Cookie :"
        // is dropped as well, while "Set-Cookie2:" stays because '2' is found instead of the
        // colon. For a line shorter than the name the result is npos.
        size_t colon = line.find_first_not_of(" \t", sizeof name - 1);
        bool cookie = strncasecmp(line.c_str(), name, sizeof name - 1) == 0 && colon != std::string::npos &&
                      line[colon] == ':';
        if (!cookie)
            kept += line;
    }
    return kept;
}

// The buffer holds the status text without the version, as in "404 Not Found", and data the header
// lines. As in Redirect, the text is tested before the head is claimed.
int ResponseHeader(HTTPRequest* request, void* buffer, uint32_t* size, uint32_t* data) {
    EXTENSION_CONTROL_BLOCK* ecb = request->ControlBlock;
    const char* status = static_cast<const char*>(buffer);
    if (HasLineBreak(status) || !ClaimReplyHead(request))
        return 0;
    // FillControlBlock sets the code to 0, so 0 here means that the extension chose none.
    if (ecb->dwHttpStatusCode == 0)
        ecb->dwHttpStatusCode = 200;
    int* socket = &request->Socket;
    SSL* tls = request->Tls;
    {
        // The whole head in one send.
        ReplyGather gather(socket, tls);
        // A given text goes into the status line as it is and does not change the control block's
        // code; the test for 200 below still goes by that code.
        if (status)
            TzkWexoSendHttpString(socket, tls, "HTTP/%d.%d %s", 1, static_cast<int>(ReplyMinorVersion(request)),
                                  status);
        else
            SendHttpStatus(request, static_cast<int>(ecb->dwHttpStatusCode));
        if (ecb->dwHttpStatusCode == 200) {
            char date[64];
            FormatCurrentHttpDate(date, sizeof date);
            TzkWexoSendHttpString(socket, tls, "Date: %s", date);
            TzkWexoSendHttpString(socket, tls, "Server: %s/%d.%d", "TreskoHTTPServer", 5, 94);
        }
        SendBrowserSafetyHeaders(socket, tls);
        // A given text has to bring the blank line that ends the head, and may carry the start of
        // the body behind it. Without one the blank line is sent here.
        if (data) {
            const char* text = reinterpret_cast<const char*>(data);
            int length = size && *size ? static_cast<int>(*size) : static_cast<int>(std::strlen(text));
            // An extension's own header lines set no cookie either where
            // the reply may set none, nor for a request that may not act.
            std::string kept;
            // The filtered copy is declared outside this block because text points into it until
            // the send below is done.
            if (!ReplyMaySetCookie(request) || !RequestMayAct(request->ControlBlock)) {
                kept = WithoutCookieLines(text, static_cast<size_t>(length));
                text = kept.c_str();
                length = static_cast<int>(kept.size());
            }
            int sent = 0;
            TzkWexoSendHttp(socket, tls, text, length, &sent);
            // Counts what was sent of the text after filtering, so it can be less than the
            // extension passed in even when the send succeeded.
            if (size)
                *size = static_cast<uint32_t>(sent);
        } else {
            TzkWexoSendHttpString(socket, tls, "");
        }
    }
    return *socket != -1;
}

// The rights start at 0 and stay 0 for a missing or unknown name; they are worked out only for a
// property that was found.
void CheckSecurity(HTTPRequest* request, const char* name, uint32_t* rights) {
    if (!rights)
        return;
    *rights = 0;
    if (!name)
        return;
    if (DebugCategoryEnabled(DebugIsapi))
        TzkWexoDebugPrint("ServerSupportFunction[%d]: '%s'\n", request->Socket, name);
    WorkingSet* ws = request->ws;
    const WEXOIsapiProperty* found = nullptr;
    // A leading ':' marks a full name, looked up in all extensions of the working set. Other names
    // are bare property names, looked up from the request's own extension onward in its list.
    if (name[0] == ':') {
        // The last property entry is not looked at: with a count of 3 only 0 and 1 are. Adding 1
        // to n, rather than taking 1 from the unsigned count, keeps a count of 0 from wrapping
        // round.
        for (WEXOIsapiReference* r = ws->Extensions; r && !found; r = r->Next)
            for (uint32_t n = 0; r->Properties && n + 1 < r->PropertiesCount && !found; ++n) {
                if (!r->Properties[n].Name)
                    continue;
                char text[600];
                // The host and port text and the extension's name are joined without a separator:
                // "x", "y" and the property "z" give ":xy/z".
                std::snprintf(text, sizeof text, ":%s%s/%s", r->HostInetPort, r->Name, r->Properties[n].Name);
                if (SameTextIgnoringCase(text, name))
                    found = &r->Properties[n];
            }
    } else {
        for (WEXOIsapiReference* r = request->Extension; r && !found; r = r->Next)
            for (uint32_t n = 0; r->Properties && n + 1 < r->PropertiesCount && !found; ++n)
                if (SameTextIgnoringCase(r->Properties[n].Name, name))
                    found = &r->Properties[n];
    }
    if (found)
        TzkWexoGetAccessRights(request, found, rights);
    if (DebugCategoryEnabled(DebugIsapi))
        TzkWexoDebugPrint("ServerSupportFunction[%d]: '%s' %08X\n", request->Socket, name, *rights);
}

int SendBuffer(HTTPRequest* request, void* buffer, uint32_t* size, uint32_t* data) {
    const char* text = reinterpret_cast<const char*>(data);
    // No text is not an error: nothing is sent and the call succeeds.
    if (!text)
        return 1;
    // With a size the text needs no terminator, but a zero byte before the size still ends it.
    size_t length = size ? strnlen(text, *size) : std::strlen(text);
    int root = RequestRoot(request);
    // The old buffer goes before the new text is copied, so the given text must not lie inside it.
    FreeAndClear(&request->ContentBuffer, tag, __LINE__);
    // One byte more than the text, zeroed by the allocation, serves as its terminator.
    request->ContentBuffer =
        static_cast<char*>(TzkWexoCallocMemory(&root, &request->MemoryGroup, 1, length + 1, tag, __LINE__));
    std::memcpy(request->ContentBuffer, text, length);
    request->ContentLength = static_cast<uint32_t>(length);
    // The mode, length and type must be set before SendHttpResponse, so that the reply is made
    // from this buffer and sent as HTML.
    request->ContentMode = ContentModeText;
    // Kept as a pointer, as in SendFile: the table must outlive its use by the request.
    request->TagTable = static_cast<const TagEntry*>(buffer);
    TzkWexoReplaceString(&request->ContentType, "text/html", &root, &request->MemoryGroup, tag, __LINE__);
    return SendHttpResponse(request) == 0 && request->Socket != -1;
}

}  // namespace

// An unknown code gives an empty text, not null, so the result can go straight into a trace
// format.
const char* GetSupportRequestName(uint32_t code) {
    for (const CodeName& row : codeNames)
        if (row.Code == code)
            return row.Name;
    return "";
}

// Numbers used as header prefixes. The first of a request is random from 10 to 99, and each later
// one is one higher: 57 is followed by 58.
uint16_t NextNamespaceNumber(HTTPRequest* request) {
    if (request->NamespaceCounter == 0) {
        uint32_t value = 0;
        // Draws again while the value has a single digit, so that the series starts with two.
        do {
            uint32_t random = 0;
            RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof random);
            value = (static_cast<uint32_t>(time(nullptr)) + random) % 100;
        } while (value < 10);
        // 0 stands for a counter not yet started, so it is never left stored: after 65535 the
        // increment gives 0 and the counter goes on at 10.
        request->NamespaceCounter = static_cast<uint16_t>(value);
    } else if (++request->NamespaceCounter == 0) {
        request->NamespaceCounter = 10;
    }
    return request->NamespaceCounter;
}

// The server variables must be filled before this is called, since the texts are looked up there.
// They are copied for the request; the body data is only pointed to.
void FillControlBlock(HTTPRequest* request) {
    EXTENSION_CONTROL_BLOCK* ecb = request->ControlBlock;
    ecb->cbSize = sizeof(EXTENSION_CONTROL_BLOCK);
    ecb->dwVersion = HSE_VERSION;
    // This is what the extension passes back as the connection in each callback.
    ecb->ConnID = request;
    ecb->dwHttpStatusCode = 0;
    ecb->lpszMethod = CopyRequestText(request, LookupServerVariable(request, "REQUEST_METHOD"), tag, __LINE__);
    ecb->lpszQueryString = CopyRequestText(request, LookupServerVariable(request, "QUERY_STRING"), tag, __LINE__);
    ecb->lpszPathInfo = CopyRequestText(request, LookupServerVariable(request, "PATH_INFO"), tag, __LINE__);
    ecb->lpszPathTranslated =
        CopyRequestText(request, LookupServerVariable(request, "PATH_TRANSLATED"), tag, __LINE__, ReplyPathSize);
    // With a recognised method the total is the announced Content-Length and can exceed the bytes
    // available now. Otherwise both numbers are the bytes received, and the data is the input
    // buffer itself.
    if (RecognisedMethod(request->Method)) {
        ecb->cbTotalBytes =
            static_cast<uint32_t>(std::strtoul(LookupServerVariable(request, "CONTENT_LENGTH"), nullptr, 10));
        ecb->cbAvailable = request->LastLength;
        ecb->lpbData = reinterpret_cast<unsigned char*>(request->Request);
    } else {
        ecb->cbTotalBytes = ecb->cbAvailable = static_cast<uint32_t>(request->BytesReceived);
        ecb->lpbData = reinterpret_cast<unsigned char*>(request->DataInBuffer);
    }
    ecb->lpszContentType = CopyRequestText(request, LookupServerVariable(request, "CONTENT_TYPE"), tag, __LINE__);
    ecb->GetServerVariable = GetServerVariable;
    ecb->WriteClient = WriteClient;
    ecb->ReadClient = ReadClient;
    ecb->ServerSupportFunction = ServerSupportFunction;
}

// The size is the buffer's room on entry and the value's length + 1 on return, also when the value
// did not fit. For "GET" a size of 3 returns 0 and sets 4; a second call with 4 succeeds. For an
// unknown name the size stays unchanged.
int GetServerVariable(void* connection, char* name, void* buffer, uint32_t* size) {
    // An extension may catch what is thrown here: the sections taken on
    // the way are left before it does.
    OSSectionsUnwound unwound("upcall", __LINE__);
    HTTPRequest* request = static_cast<HTTPRequest*>(connection);
    if (!request)
        return 0;
    if (DebugCategoryEnabled(DebugIsapiCalls))
        TzkWexoDebugPrint("GetServerVariable[%d]: '%s' (%d bytes, %08X)\n", request->Socket, name ? name : "",
                          size ? static_cast<int>(*size) : 0,
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)));
    if (!name || !buffer || !size)
        return 0;
    // The table ends at the entry without a name. An entry without a value is passed over, so a
    // later one of the same name can still answer.
    for (ServerVariable* entry = request->ServerVariables; entry && entry->Name; ++entry) {
        if (!entry->Value || !SameTextIgnoringCase(entry->Name, name))
            continue;
        uint32_t length = static_cast<uint32_t>(std::strlen(entry->Value));
        bool fits = length < *size;
        if (fits)
            std::memcpy(buffer, entry->Value, length + 1);
        *size = length + 1;
        // A secret variable is hidden by its name. Other values are masked line by line, because a
        // value can itself consist of header lines.
        if (DebugCategoryEnabled(DebugIsapi))
            TzkWexoDebugPrint("GetServerVariable[%d]: '%s' (%d bytes)\n'%s'\n", request->Socket, name,
                              static_cast<int>(length),
                              IsSecretHeaderName(entry->Name) ? "*****" : MaskedForTrace(entry->Value).c_str());
        return fits ? 1 : 0;
    }
    if (DebugCategoryEnabled(DebugIsapi))
        TzkWexoDebugPrint("GetServerVariable[%d]: '%s' NOT FOUND\n", request->Socket, name);
    return 0;
}

int WriteClient(void* connection, void* buffer, uint32_t* bytes, uint32_t reserved) {
    // An extension may catch what is thrown here: the sections taken on
    // the way are left before it does.
    OSSectionsUnwound unwound("upcall", __LINE__);
    HTTPRequest* request = static_cast<HTTPRequest*>(connection);
    if (!request)
        return 0;
    if (DebugCategoryEnabled(DebugIsapiCalls))
        TzkWexoDebugPrint("WriteClient[%d]: Buffer %08X, BytesToWrite %08X, Reserved %08X\n", request->Socket,
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)), bytes ? *bytes : 0, reserved);
    // A null buffer is accepted only for a write of no bytes.
    if (reserved > 1 || !bytes || (!buffer && *bytes))
        return 0;
    const char* text = static_cast<const char*>(buffer);
    uint32_t skipped = 0;
    // Only the first write that has bytes is examined. The flag is set at once, so later writes go
    // out as they are, and an empty write does not use up this step.
    if (*bytes && !(request->ReplyFlags & ReplyWritten)) {
        request->ReplyFlags |= ReplyWritten;
        // The extension's first bytes carry its own head, unless the server
        // sent one already: a head they begin with is then a second one and
        // stays out (the whole write, when that head does not end in it).
        bool whole = true;
        // When the claim succeeds nothing is cut and the extension's head goes out with its data.
        // When it fails, a head at the start of this write is measured so that it can be skipped.
        size_t head = ClaimReplyHead(request) ? 0 : LeadingHeadLength(text, *bytes, &whole);
        // Part of a head cannot be skipped here, since its remainder would come in a later write
        // that is not examined.
        if (!whole) {
            *bytes = 0;
            return 0;
        }
        skipped = static_cast<uint32_t>(head);
    }
    int sent = 0;
    // The skipped head is added to the reported count afterwards, so that the extension sees its
    // write as taken in full: of 119 bytes with a head of 19, 100 are sent and 119 reported.
    int error =
        TzkWexoSendHttp(&request->Socket, request->Tls, text + skipped, static_cast<int>(*bytes - skipped), &sent);
    *bytes = static_cast<uint32_t>(sent) + skipped;
    if (DebugCategoryEnabled(DebugHttp))
        TzkWexoDebugPrint("WriteClient[%d]: %d bytes sent\n", request->Socket, sent);
    return error == 0;
}

// Reads from the request's cache file, continuing where the last call stopped. The end shows as a
// success with a size of 0, so callers loop until they get that.
int ReadClient(void* connection, void* buffer, uint32_t* size) {
    // An extension may catch what is thrown here: the sections taken on
    // the way are left before it does.
    OSSectionsUnwound unwound("upcall", __LINE__);
    HTTPRequest* request = static_cast<HTTPRequest*>(connection);
    if (!request)
        return 0;
    if (DebugCategoryEnabled(DebugIsapiCalls))
        TzkWexoDebugPrint("ReadClient[%d]: Buffer %08X, BufferSize %08X\n", request->Socket,
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)), size ? *size : 0);
    if (!buffer || !size)
        return 0;
    // Opened at the first read and kept in the request for the following ones. O_NOFOLLOW makes
    // the open fail when the last part of the path is a symbolic link.
    if (request->CacheDescriptor < 0 && request->CacheFile && *request->CacheFile)
        request->CacheDescriptor = open(request->CacheFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // No cache file, or one that cannot be opened, reads as empty data. The terminator is written
    // only when the buffer has room for it.
    if (request->CacheDescriptor < 0) {
        if (*size)
            static_cast<char*>(buffer)[0] = '\0';
        *size = 0;
        return 1;
    }
    // pread takes the position from ReadOffset and leaves the descriptor's own position alone, so
    // the request's offset alone decides what comes next.
    ssize_t n = pread(request->CacheDescriptor, buffer, *size, request->ReadOffset);
    // A failed read also returns 1 with a size of 0; the reason is kept in CacheError. Setting n
    // to 0 keeps -1 out of the offset and the size.
    if (n < 0) {
        request->CacheError = errno;
        n = 0;
    }
    request->ReadOffset += static_cast<uint32_t>(n);
    *size = static_cast<uint32_t>(n);
    return 1;
}

// The meaning of buffer, size and data depends on the code. Sending codes return whether the reply
// went out; most others return 1 and answer through the pointers.
int ServerSupportFunction(void* connection, uint32_t code, void* buffer, uint32_t* size, uint32_t* data) {
    // An extension may catch what is thrown here: the sections taken on
    // the way are left before it does.
    OSSectionsUnwound unwound("upcall", __LINE__);
    HTTPRequest* request = static_cast<HTTPRequest*>(connection);
    if (!request)
        return 0;
    // Copied because a failed send closes the socket: the later trace lines still show the number
    // the call began with.
    int socket = request->Socket;
    if (DebugCategoryEnabled(DebugIsapiCalls))
        TzkWexoDebugPrint("ServerSupportFunction[%d] (%d, %08X, %08X, %08X);\n", socket, static_cast<int>(code),
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)),
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(size)),
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(data)));
    // On a closed connection, or for a request whose major version is not 1, nothing is done and
    // success is returned.
    if (request->Socket == -1 || request->MajorVersion != 1)
        return 1;
    bool traced = DebugCategoryEnabled(DebugIsapi) != 0;
    if (traced)
        TzkWexoDebugPrint("ServerSupportFunction[%d]: %s\n", socket, GetSupportRequestName(code));
    WorkingSet* ws = request->ws;
    int root = RequestRoot(request);
    int result = 1;
    char* out = reinterpret_cast<char*>(data);
    switch (code) {
    case HSE_REQ_SEND_URL_REDIRECT_RESP: result = Redirect(request, buffer, size, data); break;
    case HSE_REQ_SEND_RESPONSE_HEADER: result = ResponseHeader(request, buffer, size, data); break;
    case HSE_REQ_SEND_GENERIC_FILE:
    case HSE_REQ_SEND_GENERIC_FORM:
    case HSE_REQ_SEND_AS_FORM: result = SendFile(request, code, buffer, size, data); break;
    case HSE_REQ_ISAPI_REGISTRATION:
        // This upcall is optional; without it the code does nothing and still succeeds.
        if (RequestCalls().configureServer)
            RequestCalls().configureServer(ws, 0, nullptr);
        break;
    case HSE_REQ_ISAPI_DEBUG:
        // The debug file is opened on demand, so that there is a path to give. The path is cut
        // when it exceeds the caller's size.
        if (TzkWexoDebugFilePath().empty())
            TzkWexoOpenDebugFile(ws->StartupInfo);
        if (out && size && *size) {
            std::snprintf(out, *size, "%s", TzkWexoDebugFilePath().c_str());
            if (traced)
                TzkWexoDebugPrint("ServerSupportFunction[%d]: debugFile '%s'\n", socket, out);
        }
        break;
    case HSE_REQ_USER_DIRECTORY:
        if (out && size && *size) {
            char directory[260];
            // Fetched into a local buffer first, so that GiveText can apply its size rule and the
            // trace can show the directory even when it did not fit.
            GetUserDirectory(request->ControlBlock, directory);
            GiveText(directory, out, size);
            if (traced)
                TzkWexoDebugPrint("ServerSupportFunction[%d]: dir '%s'\n", socket, directory);
        }
        break;
    case HSE_REQ_CHECK_SECURITY: CheckSecurity(request, static_cast<const char*>(buffer), data); break;
    case HSE_REQ_GET_COOKIE:
        GiveTextOrLength(request->SetCookieText, buffer, size, data);
        // The trace tells that there is a cookie without showing its value.
        if (traced && request->SetCookieText)
            TzkWexoDebugPrint("ServerSupportFunction[%d]: cookie '%s'\n", socket, "*****");
        break;
    case HSE_REQ_PARSE_METHOD:
        // The pointer itself is stored through data, so the caller must pass the address of a
        // pointer variable; a 32-bit word would be too small on a 64-bit system.
        if (data) {
            char* args = ParseMethodData(request->ControlBlock, static_cast<const char*>(buffer));
            *reinterpret_cast<char**>(data) = args;
            if (traced)
                TzkWexoDebugPrint("ServerSupportFunction[%d]: args '%s'\n", socket, args ? args : "");
        }
        break;
    case HSE_REQ_GET_FORM_VALUE:
        // Hands out the request's own text, not a copy, so the caller must not free it.
        if (data) {
            *reinterpret_cast<char**>(data) = request->TagArgument;
            if (traced)
                TzkWexoDebugPrint("ServerSupportFunction[%d]: value '%s'\n", socket,
                                  request->TagArgument ? request->TagArgument : "");
        }
        break;
    case HSE_REQ_GET_HTTP_HANDLE:
        if (data)
            *reinterpret_cast<WorkingSet**>(data) = ws;
        break;
    case HSE_REQ_CACHE_FILE:
        GiveTextOrLength(request->CacheFile, buffer, size, data);
        if (traced)
            TzkWexoDebugPrint("ServerSupportFunction[%d]: cachefile '%s'\n", socket,
                              request->CacheFile ? request->CacheFile : "");
        break;
    case HSE_REQ_SET_CONTENT_TYPE:
        // Refused texts leave the former content type in place and make the call return 0. A null
        // buffer changes nothing and succeeds.
        if (HasLineBreak(static_cast<const char*>(buffer)))
            result = 0;
        else if (buffer)
            TzkWexoReplaceString(&request->ContentType, static_cast<const char*>(buffer), &root, &request->MemoryGroup,
                                 tag, __LINE__);
        break;
    case HSE_REQ_ADD_HTTP_HEADER:
        // One call adds one header line; a text with a line break could add several.
        if (HasLineBreak(static_cast<const char*>(buffer)))
            result = 0;
        else if (buffer)
            TzkWexoAddHeaderToTable(socket, &root, &request->MemoryGroup, &request->ReplyHeaders, nullptr,
                                    static_cast<const char*>(buffer));
        break;
    // The outcome is reported in the record's Status, while the call itself returns 1 even when
    // the form was not processed.
    case HSE_REQ_PARSE_MULTIFORM: {
        MultiFormRecord* record = static_cast<MultiFormRecord*>(buffer);
        if (!record)
            break;
        const char* type = LookupServerVariable(request, "CONTENT_TYPE");
        // Found without regard to case; the 9 characters of "boundary=" are stepped over when it
        // is passed on.
        const char* boundary = FindString(type, "boundary=", 1);
        // Only a POST with a multipart type and a boundary is processed; anything else gets status
        // 11 before any data is touched.
        if (request->Method != MethodPost || strncasecmp(type, "multipart/form-data;", 20) != 0 || !boundary) {
            record->Status = 11;
            break;
        }
        char stored[260] = "";
        uint32_t status = 0;
        ProcessMultiFormData(request->ControlBlock, boundary + 9, record->Flags, record->First, record->Second, &status,
                             stored);
        record->Status = status;
        // Processing without error that stored no file also gives 11, so a status of 0 means there
        // is a stored name. It is copied only when out has room for it and its terminator.
        if (status == 0 && !*stored)
            record->Status = 11;
        else if (status == 0 && out && size && std::strlen(stored) < *size) {
            std::memcpy(out, stored, std::strlen(stored) + 1);
            if (traced)
                TzkWexoDebugPrint("ServerSupportFunction[%d]: uploaded '%s'\n", socket, stored);
        }
        break;
    }
    case HSE_REQ_SEND_BUFFER_FORM: result = SendBuffer(request, buffer, size, data); break;
    case HSE_REQ_SET_FORM_TAG:
        SetFormTag(request, &request->FormTags, static_cast<const char*>(buffer), reinterpret_cast<const char*>(data));
        break;
    case HSE_REQ_CONFIGURATION_BASE:
    case HSE_REQ_DEFAULT_LANGUAGE:
    case HSE_REQ_LANGUAGE: {
        // A missing value becomes an empty text, for which GiveText reports a size of 1.
        const char* text = code == HSE_REQ_CONFIGURATION_BASE ? (ws->StartupInfo ? ws->StartupInfo->WBEMDirectory : "")
                           : code == HSE_REQ_DEFAULT_LANGUAGE ? (ws->DefaultLanguage ? ws->DefaultLanguage : "")
                                                              : (request->Language ? request->Language : "");
        GiveText(text, out, size);
        if (traced)
            TzkWexoDebugPrint(code == HSE_REQ_CONFIGURATION_BASE ? "ServerSupportFunction[%d]: base '%s'\n"
                              : code == HSE_REQ_DEFAULT_LANGUAGE ? "ServerSupportFunction[%d]: defaultLanguage '%s'\n"
                                                                 : "ServerSupportFunction[%d]: language '%s'\n",
                              socket, text);
        break;
    }
    case HSE_REQ_GET_NAMESPACE:
        // Each call uses up a number, so two calls in one request give different prefixes.
        if (data)
            *data = NextNamespaceNumber(request);
        break;
    case HSE_REQ_GET_CLIENT_ADDRESS:
        if (data)
            *data = request->ClientAddress;
        break;
    case HSE_REQ_GIVE_TURN_BACK: GiveTurnBack(request); break;
    // Codes without a case, such as HSE_REQ_SEND_URL, do nothing and report success.
    default: break;
    }
    if (traced)
        TzkWexoDebugPrint("ServerSupportFunction[%d]: %s#%d\n", socket, GetSupportRequestName(code), result);
    return result;
}

// Gives the namespace prefixes of extension headers new numbers. A header with the value "uri;
// ns=16" goes out with, say, "ns=57", and a later header "16-Name" follows it as "57-Name".
// Headers without "ns=" whose name matches no earlier prefix are not added.
void TzkWexoAddClientExtensionHeaders(const HeaderEntry* responseHeaders, HTTPRequest* request) {
    EXTENSION_CONTROL_BLOCK* ecb = request ? request->ControlBlock : nullptr;
    if (!ecb)
        return;
    bool traced = DebugCategoryEnabled(DebugHttp | DebugHttpSummary) != 0;
    for (const HeaderEntry* h = responseHeaders; h; h = h->Next) {
        const char* ns = h->Value ? std::strstr(h->Value, "ns=") : nullptr;
        if (!ns)
            continue;
        // All that follows "ns=" to the end of the value is the old prefix.
        std::string oldPrefix = ns + 3;
        uint32_t number = 0;
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_GET_NAMESPACE, nullptr, nullptr, &number);
        if (traced)
            TzkWexoDebugPrint("TzkWexoAddClientExtensionHeaders:New NameSpace-%d\n", static_cast<int>(number));
        // Keeps the value up to and including "ns=" and puts the new number in place of the old
        // one.
        std::string line = std::string(h->Name) + ":" + std::string(h->Value, static_cast<size_t>(ns + 3 - h->Value)) +
                           std::to_string(number);
        if (traced)
            TzkWexoDebugPrint("TzkWexoAddClientExtensionHeaders:Header - %s\n", line.c_str());
        // The callback takes a writable pointer, so the string's own buffer is passed instead of
        // c_str().
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_ADD_HTTP_HEADER, &line[0], nullptr, nullptr);
        // Only headers behind the declaring one are searched, so a prefix has to be declared
        // before it is used.
        for (const HeaderEntry* later = h->Next; later; later = later->Next) {
            // An empty prefix is ruled out because strstr finds an empty text in every name, which
            // would renumber all later headers.
            if (!later->Name || oldPrefix.empty() || !std::strstr(later->Name, oldPrefix.c_str()))
                continue;
            // The name is kept from its first dash on, which drops the old number; a name without
            // a dash follows the new number whole.
            const char* dash = std::strchr(later->Name, '-');
            std::string numbered = std::to_string(number) + (dash ? dash : later->Name) + ":" +
                                   (later->Value ? later->Value : "");
            if (traced)
                TzkWexoDebugPrint("TzkWexoAddClientExtensionHeaders:Header- %s\n", numbered.c_str());
            ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_ADD_HTTP_HEADER, &numbered[0], nullptr, nullptr);
        }
    }
}
