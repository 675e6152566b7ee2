// The built-in extension's status reports: the summary of the registered
// extensions and the detailed report with the server's own lines and each
// extension's root URL and state, sent with their own head.
#include "webserver/core/ConfigurationFile.h"
#include "webserver/core/ExtensionRegistry.h"
#include "webserver/services/pages/GenericProxyServer.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/core/WorkingSet.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds two plain key=value reports from the working set's linked list of extensions and sends
// each as one response. The summary needs only that list; the detailed report also calls
// FormatExtensionState for the listed extensions, which reads the configuration records afresh at
// each call and matches them by port and configuration id. Both reports gather the whole body in a
// string first, because SendReport has to state its length in the head before a byte of the body
// goes out.
constexpr uint32_t CookieTextMost = 200;
constexpr uint32_t ActiveRequestsMost = 3;

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, so a result longer than 1023 bytes is cut there. Text of unbounded
// length, such as names and root URLs, is therefore joined with + by the callers and not passed
// through here.
std::string Printed(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string SlashedName(const char* name) {
    std::string text = name;
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

// The head with the request's cookie, then the body.
void SendReport(EXTENSION_CONTROL_BLOCK* ecb, const std::string& body) {
    char cookie[CookieTextMost + 1] = "";
    uint32_t size = CookieTextMost;
    uint32_t needed = 0;
    // The size passed is 200 while the array has 201 bytes, all zero at the start, so a cookie
    // that fills the whole size still ends in a NUL when it is printed into the head.
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_GET_COOKIE, &needed, &size, reinterpret_cast<uint32_t*>(cookie));
    std::string header = Printed("Content-type: text/html\r\nContent-length: %d\r\nSet-Cookie: %s\r\n\r\n",
                                 static_cast<int>(body.size()), cookie);
    uint32_t headerSize = static_cast<uint32_t>(header.size());
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, nullptr, &headerSize,
                               reinterpret_cast<uint32_t*>(&header[0]));
    std::string text = body;
    uint32_t length = static_cast<uint32_t>(text.size());
    if (length)
        ecb->WriteClient(ecb->ConnID, &text[0], &length, 0);
}

// "ROOTUrl=" and the first link target of the description, or nothing.
std::string RootUrlLine(const char* description) {
    std::string upper = description;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t at = upper.find("A HREF=");
    if (at == std::string::npos)
        return "";
    std::string text = description;
    // Steps over the seven characters of "A HREF=", then over blanks before the value.
    at += 7;
    while (at < text.size() && text[at] == ' ')
        ++at;
    size_t end;
    if (at < text.size() && (text[at] == '\'' || text[at] == '"')) {
        char quote = text[at++];
        end = text.find(quote, at);
    } else {
        // A link without quotes ends at the first blank or '>'.
        end = text.find_first_of(" >", at);
    }
    // A link that is never closed runs to the end of the description.
    if (end == std::string::npos)
        end = text.size();
    return "ROOTUrl=" + text.substr(at, end - at) + "\r\n";
}

// Copies the records out before the configuration is closed again, so callers can go through them
// without holding it open. A missing configuration or buffer gives an empty list, and a record of
// size 0 ends the list early.
std::vector<WEXORecord> ServerRecords(WorkingSet* ws) {
    std::vector<WEXORecord> records;
    TzkWexoReadConfiguration(ws);
    const ConfigurationBuffer* buffer = ws->Configuration ? ws->Configuration->Buffer : nullptr;
    for (const ConfigurationRecordNode* node = buffer ? buffer->Records : nullptr; node && node->Record.Size != 0;
         node = node->Next)
        records.push_back(node->Record);
    CloseConfiguration(ws);
    return records;
}

// The record's texts are arrays of fixed size; strnlen keeps the read inside the array even if the
// text fills it without a NUL.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

void FormatExtensionState(const WEXOIsapiReference* entry, WorkingSet* ws, std::string* out) {
    // Stays 0 when HostInetPort does not start with a number, and then only a record with port 0
    // can match.
    unsigned port = 0;
    std::sscanf(entry->HostInetPort, "%u", &port);
    // Tested before the configuration is read: with three active requests the records are still
    // read, with four the extension gets no State line at all.
    if (ws->ActiveRequestCount > ActiveRequestsMost)
        return;
    for (const WEXORecord& record : ServerRecords(ws)) {
        // The port alone is not enough: the extension must also be in the configuration that the
        // record names. The first record that meets both gives the answer, and the rest are not
        // looked at.
        if (record.Port != port || !IsapiInConfigurationFile(ws, record.ConfigurationId, entry))
            continue;
        std::string version = Field(record.WEXOVersion, sizeof record.WEXOVersion);
        // A version of one character or none leaves out its whole line, not just the value.
        std::string versionLine = version.size() > 1 ? "WEXOVersion=" + version + "\r\n" : "";
        *out += Printed(
            "State=Running\r\nWEXOName=%s\r\n%sWEXOType=%d\r\nCIMOM=%d\r\nHTTPServer=Tresko HTTP Server "
            "%d.%d.%d %s\r\n",
            Field(record.WEXOName, sizeof record.WEXOName).c_str(), versionLine.c_str(),
            static_cast<int>(record.WEXOType), (entry->Flags & IsapiFlagCimom) ? 1 : 0,
            static_cast<int>(record.MajorVersion), static_cast<int>(record.MinorVersion),
            static_cast<int>(record.Revision), record.FinalRelease ? "" : "(Pre-Release)");
        return;
    }
    *out += "State=Registered\r\n";
}

void SendStatusSummary(EXTENSION_CONTROL_BLOCK* ecb) {
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    std::string body;
    int count = 0;
    // The count goes up for each entry, also for those whose name is too short to be listed: with
    // three entries, one of them named "/", two are listed and ExtensionCount is 3.
    for (const WEXOIsapiReference* entry = request->ws->Extensions; entry; entry = entry->Next, ++count)
        if (std::strlen(entry->Name) > 1)
            body += "ISAPIExtension=" + SlashedName(entry->Name) + "\r\n" +
                    ((entry->Flags & IsapiFlagHidden) ? "Hidden=yes\r\n" : "");
    body += Printed("ExtensionCount=%d\r\n", count);
    SendReport(ecb, body);
}

void SendStatusDetail(EXTENSION_CONTROL_BLOCK* ecb) {
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    WorkingSet* ws = request->ws;
    // The first block describes the server itself in the same keys as an extension, under the
    // fixed name /Proxy; its version line follows from the working set, not from a configuration
    // record.
    std::string body =
        "SSO=1\r\nSTE=1\r\nCommonHomePage=1\r\n"
        "ISAPIExtension=/Proxy\r\nHidden=no\r\nProxy=No\r\nROOTUrl=/\r\nState=Running\r\n"
        "WEXOName=Marketingname: HTTP Server\r\nWEXOType=0\r\nCIMOM=1\r\n";
    body += Printed("HTTPServer=Tresko HTTP Server %d.%d.%d%s\r\n", static_cast<int>(ws->MajorVersion),
                    static_cast<int>(ws->MinorVersion), static_cast<int>(ws->Revision),
                    ws->ReleaseFinal ? "" : " (Pre-Release)");
    for (const WEXOIsapiReference* entry = ws->Extensions; entry; entry = entry->Next) {
        if (std::strlen(entry->Name) <= 1)
            continue;
        body += "ISAPIExtension=" + SlashedName(entry->Name) + "\r\n" +
                ((entry->Flags & IsapiFlagHidden) ? "Hidden=yes\r\n" : "") +
                (std::strcmp(entry->HostInetPort, "2301") == 0 ? "Proxy=Yes" : "Proxy=No") + "\r\n";
        // The root URL line appears only when there is a description with text, and RootUrlLine
        // adds nothing if that text has no link.
        if (entry->DescriptionCount && entry->Description && entry->Description->Content)
            body += RootUrlLine(entry->Description->Content);
        FormatExtensionState(entry, ws, &body);
    }
    SendReport(ecb, body);
}
