#include "webserver/http/HttpReply.h"

#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HomePageFiles.h"
#include "webserver/http/HttpReceive.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/PlainViewNotice.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/core/LogWriteProblem.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/ServerSecrets.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSPaths.h"
#include "webserver/os/OSSockets.h"
#include "webserver/os/OSText.h"
#include "webserver/http/ReplySend.h"
#include "webserver/http/RequestText.h"
#include "webserver/core/SharedFileOpen.h"
#include "webserver/core/TempFiles.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const tag = "reply";

struct MimeType {
    const char* Extension;
    const char* Type;
    uint32_t Mode;
};
const MimeType mimeTypes[] = {
    {".txt", "text/plain", ContentModeText},
    {".htm", "text/html", ContentModeText},
    {".html", "text/html", ContentModeText},
    {".css", "text/css", ContentModeNone},
    {".js", "text/javascript", ContentModeNone},
    {".jar", "image/jar", ContentModeRaw},
    {".gif", "image/gif", ContentModeRaw},
    {".jpg", "image/jpeg", ContentModeRaw},
    {".idi", "application/x-survey-idi", ContentModeRaw},
    {".cgi", "application/octet-stream", ContentModeRaw},
    {".exe", "application/octet-stream", ContentModeRaw},
    {".dll", "application/octet-stream", ContentModeRaw},
    {".doc", "application/msword", ContentModeRaw},
    {".xls", "application/vnd.ms-excel", ContentModeRaw},
    {".ppt", "application/vnd.ms-powerpoint", ContentModeRaw},
    {".pdf", "application/pdf", ContentModeRaw},
};

const char* const dosDevices[] = {"CON",  "PRN",  "AUX",  "CLOCK$", "NUL",  "COM1", "COM2", "COM3",
                                  "COM4", "COM5", "COM6", "COM7",   "COM8", "COM9", "LPT1", "LPT2",
                                  "LPT3", "LPT4", "LPT5", "LPT6",   "LPT7", "LPT8", "LPT9"};

void ReleaseContentBuffer(HTTPRequest* request) { FreeAndClear(&request->ContentBuffer, tag, __LINE__); }

// The reply's Last-modified text of a file's (or a page's) time; true when
// the request's If-Modified-Since names that time, and the reply is then
// "304 Not Modified".
bool NotModifiedSince(HTTPRequest* request, time_t changed) {
    struct tm utc;
    gmtime_r(&changed, &utc);
    char date[64];
    FormatHttpDate(&utc, date, sizeof date);
    ReplaceRequestText(request, &request->LastModified, date, tag, __LINE__);
    if (!request->IfModifiedSince || strncasecmp(request->IfModifiedSince, date, std::strlen(date)) != 0)
        return false;
    request->StatusCode = 304;
    request->ContentLength = 0;
    return true;
}

void WriteRequestLog(HTTPRequest* request, int status) {
    WorkingSet* ws = request->ws;
    if (!(ws->Flags & WsOptionRequestLogging) || !ws->RequestLog || !*ws->RequestLog)
        return;
    std::string path = std::string(ws->RequestLog) + "/CONFIG.LOG";
    // One teller for the open and the write: a log that cannot be opened (a
    // read-only disk) loses its lines as one that cannot be written does.
    static LogWriteProblem problem("The request log", true);
    int fd = TzkWexoOpenSharedFileWithWait(&path[0], O_WRONLY | O_APPEND | O_CREAT, OSLockWrite, 0664, 3);
    if (fd < 0) {
        problem.After(false, path, errno);
        return;
    }
    char line[600];
    int length = std::snprintf(line, sizeof line, "%08X[%3d] %3d %s %s:%s %s ", request->ClientAddress, request->Socket,
                               status, request->Extension ? request->Extension->Name : "",
                               request->User ? request->User->UserName : "",
                               request->User ? request->User->UserGroup : "", request->UserGroup);
    std::string text(line, static_cast<size_t>(length < 0                               ? 0
                                               : length < static_cast<int>(sizeof line) ? length
                                                                                        : sizeof line - 1));
    text += request->RequestLine ? request->RequestLine : "";
    // The line is read in a terminal: what it would obey is written as
    // \xNN, as in the event log.
    text = EventSafeText(text, std::string::npos) + "\r\n";
    // Under the file's write lock: a line that cannot be written whole (a
    // full disk) is cut off again, so that the next line starts a line.
    struct stat before;
    bool sized = fstat(fd, &before) == 0;
    bool written = WriteAll(fd, text.data(), text.size());
    int error = errno;
    if (!written && sized)
        (void)ftruncate(fd, before.st_size);
    OSClose(fd);
    problem.After(written, path, error);
}

// The status line alone, logged in the request log.
int SendStatusLine(HTTPRequest* request, int status) {
    WriteRequestLog(request, status);
    char phrase[80];
    GetHttpStatusText(status, phrase);
    if (DebugCategoryEnabled(DebugHttp))
        TzkWexoDebugPrint("SendHttpStatus[%d]: \"%s\" %s %s", request->Socket, phrase,
                          request->ReplyPath ? request->ReplyPath : "", CurrentTimeText());
    return TzkWexoSendHttpString(&request->Socket, request->Tls, "HTTP/%d.%d %3d %s", 1,
                                 static_cast<int>(ReplyMinorVersion(request)), status, phrase);
}

// An error status that a tag of the page set in the control block while
// the page was expanded becomes the reply's; the page stays its body.
void TakePageStatus(HTTPRequest* request) {
    uint32_t status = request->ControlBlock ? request->ControlBlock->dwHttpStatusCode : 0;
    if (request->StatusCode == 200 && status >= 400 && status <= 599)
        request->StatusCode = status;
}

}  // namespace

bool StatusHasNoBody(unsigned status) { return status < 200 || status == 204 || status == 304; }

unsigned ReplyMinorVersion(HTTPRequest* request) {
    if (request->Extension && (request->Extension->Flags & (IsapiFlagCimMethods | IsapiFlagOptionsAny)))
        return request->MinorVersion;
    return 0;
}

int TzkWexoSendHttp(int* socket, SSL* tls, const void* data, int length, int* sent) {
    if (sent)
        *sent = 0;
    if (DebugCategoryEnabled(DebugHttp | DebugSocket)) {
        char title[48];
        std::snprintf(title, sizeof title, "TzkWexoSendHttp[%d]", socket ? *socket : -1);
        DumpHttpData(title, data, length);
    }
    if (length <= 0)
        return 0;
    if (!socket || *socket == -1)
        return 1;
    int result = 0;
    if (GatherSend(socket, data, length, sent, &result))
        return result;
    iovec piece = {const_cast<void*>(data), static_cast<size_t>(length)};
    return SendPieces(socket, tls, &piece, 1, sent);
}

int TzkWexoSendHttpBytes(int* socket, SSL* tls, const void* data, int length, int* sent) {
    int result = TzkWexoSendHttp(socket, tls, data, length, sent);
    if (DebugCategoryEnabled(DebugHttp | DebugHttpSummary))
        TzkWexoDebugPrint("TzkWexoSendHttpBytes[%d]: %d bytes sent\n", socket ? *socket : -1, sent ? *sent : 0);
    return result;
}

int TzkWexoSendHttpString(int* socket, SSL* tls, const char* format, ...) {
    int id = socket ? *socket : -1;
    bool traced = DebugCategoryEnabled(DebugHttp) != 0;
    if (!format) {
        if (traced)
            TzkWexoDebugPrint("TzkWexoSendHttpString[%d]: The caller's original FormatString was NULL\n", id);
        return 0;
    }
    for (const char* p = std::strchr(format, '%'); p; p = std::strchr(p + 1, '%')) {
        if (p[1] == 's' || p[1] == 'd')
            ++p;
        else if (p[1] == '3' && p[2] == 'd')
            p += 2;
        else {
            if (traced)
                TzkWexoDebugPrint("TzkWexoSendHttpString[%d]: FormatString had non-supported characters in it\n", id);
            return 0;
        }
    }
    // The line is put together and sent in one piece.
    std::string line;
    va_list args;
    va_start(args, format);
    bool ok = true;
    line.reserve(128);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            size_t run = std::strcspn(p, "%");
            line.append(p, run);
            p += run - 1;
            continue;
        }
        if (p[1] == 's') {
            const char* text = va_arg(args, const char*);
            if (!text || text == reinterpret_cast<const char*>(-1)) {
                if (traced)
                    TzkWexoDebugPrint("TzkWexoSendHttpString[%d]: Failed va_arg() call\n", id);
                ok = false;
                break;
            }
            line += text;
            ++p;
        } else {
            char number[24];
            int value = va_arg(args, int);
            char* end = std::to_chars(number, number + sizeof number, value).ptr;
            // "%3d": at least three characters, blanks in front.
            if (p[1] == '3' && end - number < 3)
                line.append(static_cast<size_t>(3 - (end - number)), ' ');
            line.append(number, end);
            p += p[1] == '3' ? 2 : 1;
        }
    }
    va_end(args);
    if (!ok)
        return 0;
    line += "\r\n";
    int sent = 0;
    if (TzkWexoSendHttp(socket, tls, line.data(), static_cast<int>(line.size()), &sent) != 0) {
        if (traced)
            TzkWexoDebugPrint("TzkWexoSendHttpString[%d]: Failed TzkWexoSendHttp() #4\n", id);
        return 0;
    }
    return 1;
}

void FormatHttpDate(const struct tm* time, char* buffer, int size) {
    if (!buffer || size <= 0)
        return;
    buffer[0] = '\0';
    // The names are English whatever the locale, as HTTP's dates are.
    static const char days[] = "SunMonTueWedThuFriSat";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    if (!time || time->tm_wday < 0 || time->tm_wday > 6 || time->tm_mon < 0 || time->tm_mon > 11 ||
        time->tm_year < -1900 || time->tm_year > 9999 - 1900)
        return;
    char text[32];
    auto two = [](char* at, int value) {
        at[0] = static_cast<char>('0' + value / 10 % 10);
        at[1] = static_cast<char>('0' + value % 10);
    };
    std::memcpy(text, days + 3 * time->tm_wday, 3);
    std::memcpy(text + 3, ", ", 2);
    two(text + 5, time->tm_mday);
    text[7] = ' ';
    std::memcpy(text + 8, months + 3 * time->tm_mon, 3);
    text[11] = ' ';
    int year = time->tm_year + 1900;
    two(text + 12, year / 100);
    two(text + 14, year % 100);
    text[16] = ' ';
    two(text + 17, time->tm_hour);
    text[19] = ':';
    two(text + 20, time->tm_min);
    text[22] = ':';
    two(text + 23, time->tm_sec);
    std::memcpy(text + 25, " GMT", 5);
    if (size > 29)
        std::memcpy(buffer, text, 30);
}

void FormatCurrentHttpDate(char* buffer, int size) {
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    FormatHttpDate(&utc, buffer, size);
}

void FormatLongDate(const struct tm* time, char* buffer, int size) {
    if (buffer && size > 0 &&
        (!time || strftime(buffer, static_cast<size_t>(size), "%B %d, %Y %I:%M:%S %p", time) == 0))
        buffer[0] = '\0';
}

int SendHttpStatus(HTTPRequest* request, int status) {
    int result = SendStatusLine(request, status);
    if (request->StatusCode != 200 && !StatusHasNoBody(request->StatusCode) &&
        !(request->ReplyFlags & ReplyPlainBody)) {
        // The page is a template in text mode, so that it is expanded and sent.
        int root = RequestRoot(request);
        ReleaseContentBuffer(request);
        request->ContentBuffer =
            TzkWexoDuplicateString(StatusPageTemplate(), &root, &request->MemoryGroup, tag, __LINE__);
        request->ContentLength = static_cast<uint32_t>(std::strlen(StatusPageTemplate()));
        request->ContentMode = ContentModeText;
        ReplaceRequestText(request, &request->ContentType, "text/html", tag, __LINE__);
    }
    return result;
}

namespace {

// A page whose template can be neither written out nor held in memory to be
// expanded is not sent as its raw template: the reply becomes an error (503
// for a page that was to succeed) whose plain body names the cause. The
// message that the page was to carry (the request's Response text, as a
// handler set it) goes along without its template marks.
void AnswerUnwrittenForm(HTTPRequest* request, int error) {
    if (request->StatusCode == 200) {
        uint32_t status = request->ControlBlock ? request->ControlBlock->dwHttpStatusCode : 0;
        request->StatusCode = status >= 400 && status <= 599 ? status : 503;
    }
    char phrase[80];
    GetHttpStatusText(static_cast<int>(request->StatusCode), phrase);
    std::string message = request->Response ? request->Response : "";
    for (size_t at = message.find("<!"); at != std::string::npos; at = message.find("<!", at)) {
        size_t end = message.find('>', at);
        message.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
    }
    std::string page = "<html><body><h2>" + std::to_string(request->StatusCode) + " " + phrase + "</h2>\n" + message +
                       "\n<p>The page could not be made: the server could not write its working file (" +
                       std::strerror(error) + ").</p>\n</body></html>\n";
    int root = RequestRoot(request);
    ReleaseContentBuffer(request);
    request->ContentBuffer = TzkWexoDuplicateString(page.c_str(), &root, &request->MemoryGroup, tag, __LINE__);
    request->ContentLength = request->ContentBuffer ? static_cast<uint32_t>(page.size()) : 0;
    request->ContentMode = ContentModeText;
    request->ReplyFlags |= ReplyPlainBody;
    ReplaceRequestText(request, &request->ContentType, "text/html", tag, __LINE__);
    if (DebugCategoryEnabled(DebugForm | DebugHttp))
        TzkWexoDebugPrint("SendHttpForm[%d]: form not written, %s\n", request->Socket, std::strerror(error));
}

// Forms held in memory are numbered, so that no two share a name.
std::atomic<unsigned long long> formNumber{0};

// Writes the form into the user's directory, which is made for it: the
// way of a form when the request holds another template text already. The
// form's path, or an empty text when it could not be written.
std::string WriteFormFile(HTTPRequest* request, const char* formName, size_t length, int* error) {
    char directory[260] = "";
    GetUserDirectory(request->ControlBlock, directory);
    std::string formPath;
    int fd = -1;
    if (formName) {
        formPath = std::string(directory) + formName + ".frm";
        if (!request->FormLockHeld) {
            OSCriticalSection(SectionFormSend, tag, __LINE__);
            request->FormLockHeld = 1;
        }
        // Created afresh, never through a link or file planted under that name.
        fd = CreateExclusiveFile(formPath.c_str());
    } else {
        std::string dir(directory);
        if (!dir.empty() && dir.back() == '/')
            dir.pop_back();
        fd = CreateUniqueFile(dir.c_str(), ".frm", &formPath);
    }
    if (fd < 0) {
        *error = errno;
        return "";
    }
    bool written = WriteAll(fd, request->ContentBuffer, length);
    if (!written)
        *error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        *error = errno;
    }
    if (!written) {
        unlink(formPath.c_str());
        return "";
    }
    TzkWexoPushFileName(request, &request->DeleteStack, formPath.c_str(), 1, nullptr, nullptr, nullptr, nullptr);
    return formPath;
}

}  // namespace

int SendHttpForm(HTTPRequest* request) {
    if (!request->ContentBuffer || request->ContentMode != ContentModeText || (request->ReplyFlags & ReplyPlainBody))
        return 0;
    std::string formName;
    const char* mark = FindString(request->ContentBuffer, "<!.DOCFORM=", 1);
    if (mark) {
        const char* name = mark + std::strlen("<!.DOCFORM=");
        const char* end = std::strchr(name, '>');
        if (!end || end - name > 8 || end == name)
            return 0;
        formName.assign(name, static_cast<size_t>(end - name));
        // A page's form name never leads out of the user's directory.
        if (formName.find('/') != std::string::npos || formName.find("..") != std::string::npos)
            return 0;
    }
    bool named = mark != nullptr;
    size_t length = strnlen(request->ContentBuffer, request->ContentLength);
    // The form is expanded from memory under a name of the user's
    // directory, which is not made for it.
    char directory[260] = "";
    UserDirectoryText(request->ControlBlock, directory);
    std::string formPath = std::string(directory);
    if (named) {
        formPath += formName + ".frm";
    } else {
        char number[32];
        std::snprintf(number, sizeof number, "F%llX.frm", ++formNumber);
        formPath += number;
    }
    int error = 0;
    if (!*directory || !KeepFormText(request, formPath.c_str(), request->ContentBuffer, length))
        formPath = WriteFormFile(request, named ? formName.c_str() : nullptr, length, &error);
    if (DebugCategoryEnabled(DebugForm | DebugIsapiCalls))
        TzkWexoDebugPrint("SendHttpForm[%d]: form %s\n", request->Socket, formPath.c_str());
    if (formPath.empty()) {
        // Neither held in memory nor written out: told, never sent raw.
        AnswerUnwrittenForm(request, error ? error : ENOMEM);
        return 1;
    }
    std::string replyPath = formPath;
    RemoveSuffix(&replyPath[0], ".frm");
    replyPath = replyPath.c_str();
    replyPath += ".htm";
    int root = RequestRoot(request);
    TzkWexoSetStringMin(&request->ReplyPath, replyPath.c_str(), ReplyPathSize, &root, &request->MemoryGroup, tag,
                        __LINE__);
    ReleaseContentBuffer(request);
    int result = 0;
    TzkWexoProcessHtmlForm(request->ControlBlock, HSE_REQ_SEND_GENERIC_FORM, named ? 1 : 0, request->ReplyPath,
                           request->TagTable, nullptr, &result, 0);
    // A home-page template chosen in its place leaves the form unread.
    DropFormText(request, formPath.c_str());
    ProcessHttpFile(request);
    return 0;
}

namespace {

// The pages' addresses carry the page token in their queries: the
// browser names a page in a Referer only to this server.
const char* const browserSafetyHeaders[] = {
    "X-Content-Type-Options: nosniff",
    "X-Frame-Options: SAMEORIGIN",
    "Content-Security-Policy: frame-ancestors 'self'",
    "Cross-Origin-Opener-Policy: same-origin",
    "Referrer-Policy: same-origin",
};
// A page, a data file, a refusal: a user's data or settings, which the
// browser keeps nowhere (Back after a logout shows none of it).
constexpr const char* NotStoredHeader = "Cache-Control: no-store";

// The content types of the static files that a browser may keep: the
// pictures and the style sheets.
bool StorableType(const char* type) {
    if (!type)
        return false;
    std::string text = type;
    text = text.substr(0, text.find(';'));
    text.erase(text.find_last_not_of(" \t") + 1);
    return strncasecmp(text.c_str(), "image/", 6) == 0 || strcasecmp(text.c_str(), "text/css") == 0;
}

// A picture or a style sheet served as it is stored, a page of no user.
bool StorableReply(const HTTPRequest* request) {
    return (request->StatusCode == 200 || request->StatusCode == 304) && request->ReplyPath && *request->ReplyPath &&
           StorableType(request->ContentType);
}

}  // namespace

int SendBrowserSafetyHeaders(int* socket, SSL* tls, ReplyStorage storage) {
    for (const char* line : browserSafetyHeaders)
        if (!TzkWexoSendHttpString(socket, tls, line))
            return 0;
    if (storage == ReplyStorage::NotStored && !TzkWexoSendHttpString(socket, tls, NotStoredHeader))
        return 0;
    return 1;
}

std::string BrowserSafetyHeaderText() {
    std::string text;
    for (const char* line : browserSafetyHeaders)
        text += std::string(line) + "\r\n";
    return text + NotStoredHeader + "\r\n";
}

int SendHttpHeaders(HTTPRequest* request) {
    if (request->Socket == -1 || request->MajorVersion != 1)
        return 0;
    int* socket = &request->Socket;
    SSL* tls = request->Tls;
    // A page goes out expanded, so that a status its tags set reaches the
    // status line; a reply that is an error already, or whose page could
    // not be expanded, carries the status page instead.
    bool expanded = false;
    if (request->StatusCode == 200) {
        SendHttpForm(request);
        expanded = request->StatusCode == 200;
    }
    if (expanded) {
        TakePageStatus(request);
        // A plain view's page says what it left out.
        AddQueryLeftOutNotice(request);
        SendStatusLine(request, static_cast<int>(request->StatusCode));
    } else {
        SendHttpStatus(request, static_cast<int>(request->StatusCode));
        SendHttpForm(request);
    }
    if (request->StatusCode == 401) {
        char realm[40];
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
        std::snprintf(realm, sizeof realm, "\"%s\"", request->ws ? request->ws->Realm : "Unknown");
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        TzkWexoSendHttpString(socket, tls, "WWW-Authenticate: Basic realm=%s", realm);
    }
    char date[64];
    FormatCurrentHttpDate(date, sizeof date);
    TzkWexoSendHttpString(socket, tls, "Date: %s", date);
    TzkWexoSendHttpString(socket, tls, "Server: %s/%d.%d", "TreskoHTTPServer", 5, 94);
    SendBrowserSafetyHeaders(socket, tls, StorableReply(request) ? ReplyStorage::Stored : ReplyStorage::NotStored);
    bool hasBody = request->ContentBuffer || (request->ReplyPath && *request->ReplyPath);
    if (request->StatusCode != 401 && hasBody) {
        if (request->ContentType && *request->ContentType)
            TzkWexoSendHttpString(socket, tls, "Content-type: %s", request->ContentType);
        if (request->ContentLength != 0)
            TzkWexoSendHttpString(socket, tls, "Content-length: %d", static_cast<int>(request->ContentLength));
        // File replies carry their date too, so that If-Modified-Since can
        // be used with them.
        if (request->StatusCode == 200 && request->LastModified && *request->LastModified)
            TzkWexoSendHttpString(socket, tls, "Last-modified: %s", request->LastModified);
    }
    if (request->SetCookieText && *request->SetCookieText)
        TzkWexoSendHttpString(socket, tls, "Set-Cookie: %s", request->SetCookieText);
    for (HeaderEntry* h = request->ReplyHeaders; h; h = h->Next)
        if (h->Name && h->Value)
            TzkWexoSendHttpString(socket, tls, "%s: %s", h->Name, SkipWhiteSpace(h->Value));
    TzkWexoSendHttpString(socket, tls, "");
    return 0;
}

bool ClaimReplyHead(HTTPRequest* request) {
    if (request->ReplyFlags & ReplyHeadSent)
        return false;
    request->ReplyFlags |= ReplyHeadSent;
    return true;
}

int SendHttpResponse(HTTPRequest* request) {
    // A whole reply after a head that went out already would be a second.
    if (!ClaimReplyHead(request))
        return 1;
    // The head goes out with the start of the body.
    ReplyGather gather(&request->Socket, request->Tls);
    SendHttpHeaders(request);
    if (request->Socket != -1 && request->MajorVersion == 1)
        return SendHttpContent(request);
    return 0;
}

int SendHttpContent(HTTPRequest* request) {
    // Every reply but one to HEAD carries the body that its headers announce.
    if (request->Socket == -1 || request->Method == MethodHead || StatusHasNoBody(request->StatusCode))
        return 0;
    if (request->ContentBuffer) {
        if (request->ContentMode != ContentModeText)
            return 232;
        int length = static_cast<int>(std::strlen(request->ContentBuffer));
        if (DebugCategoryEnabled(DebugHttp | DebugHttpSummary))
            TzkWexoDebugPrint("SendHttpContent[%d]: %d bytes, buffer\n", request->Socket, length);
        int sent = 0;
        int result = TzkWexoSendHttp(&request->Socket, request->Tls, request->ContentBuffer, length, &sent);
        return result ? result : FlushGatheredPart(&request->Socket);
    }
    if (request->ReplyPage) {
        if (DebugCategoryEnabled(DebugHttp | DebugHttpSummary))
            TzkWexoDebugPrint("SendHttpContent[%d]: %u bytes, page\n", request->Socket, request->ReplyPageLength);
        int sent = 0;
        uint32_t length = std::min(request->ReplyPageLength, request->ContentLength);
        int result =
            TzkWexoSendHttp(&request->Socket, request->Tls, request->ReplyPage, static_cast<int>(length), &sent);
        return result ? result : FlushGatheredPart(&request->Socket);
    }
    if (!request->ReplyPath || !*request->ReplyPath)
        return 0;
    // The file ProcessHttpFile opened and checked, else the path's.
    int fd = request->ReplyFileHeld ? request->ReplyFile : open(request->ReplyPath, O_RDONLY | O_CLOEXEC);
    request->ReplyFileHeld = 0;
    if (fd < 0)
        return 0;
    ReleaseContentBuffer(request);
    // The body announced by the length is sent, not more.
    long total = 0;
    int result = SendFileBody(&request->Socket, request->Tls, fd, request->ReplyOffset, request->ContentLength, &total);
    if (DebugCategoryEnabled(DebugHttp | DebugHttpSummary))
        TzkWexoDebugPrint("SendHttpContent[%d]: %ld total bytes, file\n", request->Socket, total);
    close(fd);
    if (result == 0)
        result = FlushGatheredPart(&request->Socket);
    return result;
}

bool IsDosDeviceName(const char* name) {
    if (!name || std::strlen(name) > 6)
        return false;
    for (const char* device : dosDevices)
        if (strcasecmp(name, device) == 0)
            return true;
    return false;
}

void RecordCheckedReplyFile(HTTPRequest* request, const char* path, const struct stat& status) {
    if (!path || std::strlen(path) >= sizeof request->ReplyCheckedPath)
        return;
    std::memcpy(request->ReplyCheckedPath, path, std::strlen(path) + 1);
    request->ReplyChecked = status;
}

namespace {

void CloseReplyFile(HTTPRequest* request) {
    if (request->ReplyFileHeld)
        close(request->ReplyFile);
    request->ReplyFileHeld = 0;
}

// The status of the reply's file: the one the page search took of the same
// path, else one taken now. False when the path names nothing.
bool ReplyFileStatus(HTTPRequest* request, struct stat* status) {
    bool searched = request->ReplyCheckedPath[0] && std::strcmp(request->ReplyCheckedPath, request->ReplyPath) == 0;
    request->ReplyCheckedPath[0] = '\0';
    if (searched) {
        *status = request->ReplyChecked;
        return true;
    }
    return stat(request->ReplyPath, status) == 0;
}

// Opens the reply's file, which must be a plain file that is none of the
// server's secrets: the one checked, or one renamed into its name since (a
// page's new copy) that passes the same checks by its own identity, so that
// a link to a secret put in its place is never sent. The status becomes the
// open file's; -1 when the file may not be sent.
int OpenCheckedFile(const WorkingSet* ws, const char* path, struct stat* status) {
    // Never waits for a writer, should a pipe have taken the name.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat opened;
    bool sendable =
        fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ((opened.st_dev == status->st_dev && opened.st_ino == status->st_ino) || !IsServerSecretFile(ws, path, opened));
    if (!sendable) {
        close(fd);
        return -1;
    }
    *status = opened;
    return fd;
}

}  // namespace

void ReleaseReplyFile(HTTPRequest* request) {
    CloseReplyFile(request);
    request->ReplyCheckedPath[0] = '\0';
}

int ProcessHttpFile(HTTPRequest* request) {
    CloseReplyFile(request);
    if (!request->ReplyPath || !*request->ReplyPath)
        return 0;
    if (request->ContentType && *request->ContentType) {
        request->ContentMode = ContentModeText;
    } else {
        char extension[64] = "";
        int size = sizeof extension;
        OSSplitPath(request->ReplyPath, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, extension, &size);
        const char* type = "text/html";
        uint32_t mode = ContentModeNone;
        for (const MimeType& row : mimeTypes)
            if (*extension && strncasecmp(extension, row.Extension, std::strlen(row.Extension)) == 0) {
                type = row.Type;
                mode = row.Mode;
                break;
            }
        ReplaceRequestText(request, &request->ContentType, type, tag, __LINE__);
        request->ContentMode = mode;
    }
    if (DebugCategoryEnabled(DebugHttp | DebugHttpSummary))
        TzkWexoDebugPrint("ProcessHttpFile[%d]: '%s'\n", request->Socket, request->ReplyPath);
    const char* mapped = request->MappedName && *request->MappedName ? request->MappedName : request->ReplyPath;
    const char* last = std::strrchr(mapped, '/');
    last = last ? last + 1 : mapped;
    if (IsDosDeviceName(last)) {
        if (DebugCategoryEnabled(DebugHttp | DebugHttpSummary))
            TzkWexoDebugPrint("ProcessHttpFile[%d]: '%s' DOS device name not allowed!\n", request->Socket, last);
        request->StatusCode = 403;
        request->ContentLength = 0;
        request->ContentMode = ContentModeText;
        return 0;
    }
    if (request->ReplyPage) {
        // A page made now, as its file would have been.
        if (NotModifiedSince(request, time(nullptr)))
            return 0;
        request->ReplyOffset = 0;
        request->ContentLength = request->ReplyPageLength;
        ReleaseContentBuffer(request);
        return 0;
    }
    OSFixPath(request->ReplyPath);
    struct stat information;
    // Only a plain file is sent: a directory, pipe or device is not found,
    // and neither is any of the server's secrets, whatever led here; the
    // file opened is the one checked.
    int fd = -1;
    if (!ReplyFileStatus(request, &information) || !S_ISREG(information.st_mode) ||
        IsServerSecretFile(request->ws, request->ReplyPath, information) ||
        (fd = OpenCheckedFile(request->ws, request->ReplyPath, &information)) < 0) {
        request->StatusCode = 404;
        request->ContentLength = 0;
        request->ContentMode = ContentModeText;
        return 0;
    }
    if (NotModifiedSince(request, information.st_mtime)) {
        close(fd);
        return 0;
    }
    request->ReplyFile = fd;
    request->ReplyFileHeld = 1;
    request->ReplyOffset = 0;
    request->ContentLength = static_cast<uint32_t>(information.st_size);
    ReleaseContentBuffer(request);
    return 0;
}

void SetReplyPage(HTTPRequest* request, const char* page, size_t length) {
    FreeAndClear(&request->ReplyPage, tag, __LINE__);
    request->ReplyPageLength = 0;
    if (!page)
        return;
    int root = RequestRoot(request);
    request->ReplyPage =
        static_cast<char*>(TzkWexoCallocMemory(&root, &request->MemoryGroup, 1, length + 1, tag, __LINE__));
    if (!request->ReplyPage)
        return;
    std::memcpy(request->ReplyPage, page, length);
    request->ReplyPageLength = static_cast<uint32_t>(length);
}
