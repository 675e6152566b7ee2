/*
 * Builds and fills a request's table of named values and keeps linked lists of headers. A table is
 * made first with its names set; the parsed head then goes through the one routine that writes
 * values, and lookups read them back. The tables end at an entry without a name, which stops the
 * walks. Table texts and the table itself are allocated with the request's memory group, while
 * header lists use the root and group the caller passes.
 */
#include "webserver/http/ServerVariables.h"

#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpText.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/http/RequestHead.h"
#include "webserver/core/WorkingSet.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

const char* const tag = "servervars";

// The order counts, because TzkWexoPutServerVariable takes the first entry that begins with the
// name it is given. With fewer names than ServerVariableCount the rest would be null, and a null
// name ends every walk of the table.
const char* const variableNames[ServerVariableCount] = {
    "ALL_HTTP",     "AUTH_TYPE",          "CONTENT_LENGTH", "CONTENT_TYPE",    "GATEWAY_INTERFACE",
    "HTTP_ACCEPT",  "HTTP_AUTHORIZATION", "LOGON_USER",     "PATH_INFO",       "PATH_TRANSLATED",
    "QUERY_STRING", "REMOTE_ADDR",        "REMOTE_HOST",    "REMOTE_USER",     "REQUEST_METHOD",
    "SCRIPT_NAME",  "SERVER_NAME",        "SERVER_PORT",    "SERVER_PROTOCOL", "SERVER_SOFTWARE",
    "URL",          "USER_AGENT",         "HTTP_COOKIE",    "HTTP_REFERER",
};

// The names begin alike, without regard to case: the cheap test before the
// whole comparison.
bool SameFirstLetter(const char* a, const char* b) {
    // An empty string yields its NUL here, which equals no first letter in the table, so a caller
    // that wants an empty name to match has to test for it beforehand.
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return fold(a[0]) == fold(b[0]);
}

// A header line as ALL_HTTP holds it: its name (up to the first colon, or
// the whole line without one) in upper case with "_" for "-".
std::string HeaderLineVariable(const char* line) {
    std::string text = line ? line : "";
    size_t colon = text.find(':');
    // Only the name changes: "Accept-Language: en-us" becomes "ACCEPT_LANGUAGE: en-us". The cast
    // to unsigned char is needed because toupper is undefined for negative values, which bytes
    // above 127 may have.
    for (size_t n = 0; n < text.size() && n < colon; ++n)
        text[n] = text[n] == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(text[n])));
    return text;
}

// What the head gives a variable: a text in place of the value, or lines
// joined by line feeds the way appending them one by one would.
struct GivenText {
    const char* Name;
    std::optional<std::string> RequestHead::*Text;
};
const GivenText givenTexts[] = {{"SERVER_PROTOCOL", &RequestHead::Protocol},
                                {"REQUEST_METHOD", &RequestHead::Method},
                                {"QUERY_STRING", &RequestHead::Query},
                                {"PATH_INFO", &RequestHead::PathInfo}};
struct GivenLines {
    const char* Name;
    std::vector<std::string> RequestHead::*Lines;
    const char* Prefix;  // "HTTP_": the lines are header lines
};
const GivenLines givenLines[] = {{"ALL_HTTP", &RequestHead::HeaderLines, "HTTP_"},
                                 {"CONTENT_LENGTH", &RequestHead::ContentLengths, nullptr},
                                 {"CONTENT_TYPE", &RequestHead::ContentTypes, nullptr},
                                 {"HTTP_COOKIE", &RequestHead::Cookies, nullptr},
                                 {"USER_AGENT", &RequestHead::UserAgents, nullptr}};

}  // namespace

ServerVariable* MakeServerVariableTable(HTTPRequest* request) {
    int root = request->ws->MemoryRoot;
    // The one entry beyond the count stays zeroed, and its null Name is the end mark the walks
    // rely on.
    ServerVariable* table =
        static_cast<ServerVariable*>(TzkWexoCallocMemory(&root, &request->MemoryGroup, ServerVariableCount + 1,
                                                         sizeof(ServerVariable), tag, __LINE__));
    for (int n = 0; n < ServerVariableCount; ++n)
        table[n].Name = variableNames[n];
    return table;
}

ServerVariable* TzkWexoPutServerVariable(HTTPRequest* request, const char* name, const char* prefix, const char* value,
                                         int replace) {
    if (!request || !request->ServerVariables || !name)
        return nullptr;
    ServerVariable* entry = request->ServerVariables;
    size_t nameLength = std::strlen(name);
    // The given name need only be the beginning of an entry's name: "SERVER_P" reaches
    // SERVER_PORT, which stands before SERVER_PROTOCOL, and an empty name takes the first entry.
    // LookupServerVariable compares whole names instead.
    while (entry->Name && !(nameLength == 0 ||
                            (SameFirstLetter(entry->Name, name) && strncasecmp(entry->Name, name, nameLength) == 0)))
        ++entry;
    if (!entry->Name)
        return entry;
    std::string part = prefix && std::strcmp(prefix, "HTTP_") == 0 ? HeaderLineVariable(value) : value ? value : "";
    std::string text;
    // An empty old value adds no line feed, so appending "b" to "a" gives "a", a line feed and
    // "b", but appending it to nothing gives just "b".
    if (!replace && entry->Value && *entry->Value)
        text = std::string(entry->Value) + "\n";
    text += (prefix ? prefix : "") + part;
    // A null result therefore also means that the same text already stood there, and a caller
    // cannot take it for a failure.
    if (replace && entry->Value && text == entry->Value)
        return nullptr;
    int root = request->ws->MemoryRoot;
    TzkWexoReplaceString(&entry->Value, text.c_str(), &root, &request->MemoryGroup, tag, __LINE__);
    // One variable such as ALL_HTTP carries many headers, so the test of its name does not cover
    // what is inside; the value goes through MaskedForTrace as well.
    if (DebugCategoryEnabled(DebugHttp))
        TzkWexoDebugPrint("TzkWexoPutServerVariable[%d]: %s = %s\n", request->Socket, entry->Name,
                          IsSecretHeaderName(entry->Name) ? "*****" : MaskedForTrace(entry->Value).c_str());
    return entry;
}

void FillServerVariables(HTTPRequest* request, const RequestHead& head) {
    // A text that is absent leaves the old value, while one that is present but empty replaces it.
    for (const GivenText& given : givenTexts)
        if (const std::optional<std::string>& text = head.*given.Text)
            TzkWexoPutServerVariable(request, given.Name, nullptr, text->c_str(), 1);
    for (const GivenLines& given : givenLines) {
        const std::vector<std::string>& lines = head.*given.Lines;
        if (lines.empty())
            continue;
        std::string text;
        for (const std::string& line : lines) {
            // Tests the text so far rather than the position, as appending would: an empty first
            // line followed by "a" gives "a" without a line feed before it.
            if (!text.empty())
                text += '\n';
            text += given.Prefix ? given.Prefix + HeaderLineVariable(line.c_str()) : line;
        }
        // The prefix is already in each line, so none is passed here; replacing keeps a second
        // filling from piling up on the first.
        TzkWexoPutServerVariable(request, given.Name, nullptr, text.c_str(), 1);
    }
}

// The pointer leads to the table's own text, not a copy, so it should not be kept across a later
// change of that variable.
const char* LookupServerVariable(HTTPRequest* request, const char* name) {
    if (!request || !request->ServerVariables || !name)
        return "";
    for (ServerVariable* entry = request->ServerVariables; entry->Name; ++entry)
        if (SameFirstLetter(entry->Name, name) && strcasecmp(entry->Name, name) == 0)
            return entry->Value ? entry->Value : "";
    return "";
}

HeaderEntry* TzkWexoAddHeaderToTable(int socket, int* root, int* group, HeaderEntry** list, const char* name,
                                     const char* text) {
    if (!list || !text)
        return nullptr;
    std::string headerName, value;
    if (name) {
        headerName = name;
        value = text;
    } else {
        // The first colon divides the text: "Host: a:80" gives the name "Host" and the value "
        // a:80", with its leading blank kept.
        const char* colon = std::strchr(text, ':');
        if (!colon)
            return nullptr;
        headerName.assign(text, static_cast<size_t>(colon - text));
        value = colon + 1;
    }
    HeaderEntry* node =
        static_cast<HeaderEntry*>(TzkWexoCallocMemory(root, group, 1, sizeof(HeaderEntry), "headertable", __LINE__));
    node->Name = TzkWexoDuplicateString(headerName.c_str(), root, group, "headertable", __LINE__);
    node->Value = TzkWexoDuplicateString(value.c_str(), root, group, "headertable", __LINE__);
    // Walking the links rather than the nodes lets an empty list take the same path. Adding at the
    // end keeps the order of arrival, on which FindHeaderValue depends to return the first of
    // several equal names.
    HeaderEntry** link = list;
    while (*link)
        link = &(*link)->Next;
    *link = node;
    if (DebugCategoryEnabled(DebugHttp))
        TzkWexoDebugPrint("TzkWexoAddHeaderToTable[%d]: %s = %s\n", socket, node->Name,
                          IsSecretHeaderName(node->Name) ? "*****" : node->Value);
    return node;
}

// Unlike LookupServerVariable this gives null when nothing matches, so callers have to test the
// result.
const char* FindHeaderValue(const HeaderEntry* list, const char* name) {
    for (; list && name; list = list->Next)
        if (list->Name && strcasecmp(list->Name, name) == 0)
            return list->Value;
    return nullptr;
}
