/*
 * Turns a numeric status into the text for a status line: a search of a fixed table gives the
 * phrase, and a code without a row gets a generated text that names its class.
 */
#include "webserver/http/HttpReply.h"

#include "webserver/core/PoolText.h"

#include <cstdio>

namespace {

struct StatusText {
    int Code;
    const char* Text;
};

const StatusText statusTexts[] = {
    {100, "Continue"},
    {101, "Switching Protocol"},
    {200, "Ok"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    // 410 to 415 carry HTTP/1.1's own phrases, not texts shifted one code down.
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {450, "Vek Login Required"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service unavailable"},
    {504, "Gateway Timeout"},
    {505, "Version Not Supported"},
    {510, "Not Extended"},
};

// Indexed by the hundreds digit of the code; index 0 also serves the codes outside 0 to 5.
const char* const classNames[] = {"Reserved",    "Informational", "Success",
                                  "Redirection", "Client Error",  "Server Error"};

}  // namespace

char* GetHttpStatusText(int code, char* buffer) {
    // Used when no buffer is given: the returned text holds until this thread's next such call, so
    // a caller who keeps it must copy it.
    thread_local char own[80];
    if (!buffer)
        buffer = own;
    for (const StatusText& row : statusTexts)
        if (row.Code == code) {
            return CopyCut(buffer, row.Text, 80);
        }
    // 418 has no row: 418 / 100 is 4, giving "Status Code Class, Client Error, Code 418". With 700
    // the index would be 7, past the table, so it becomes "Reserved".
    int kind = code / 100;
    const char* name = kind >= 0 && kind <= 5 ? classNames[kind] : "Reserved";
    std::snprintf(buffer, 80, "Status Code Class, %s, Code %d", name, code);
    return buffer;
}
