// Form data of a request: the decoding of "%XX" (and "+"), the form text
// of the request's method, and the lookup of one parameter in it.
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/RequestText.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/http/WebServicesRequests.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

const char* const tag = "formdata";

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

void UrlDecode(char* text, const char* set) {
    if (!text)
        return;
    bool plus = set && std::strchr(set, '+');
    char* out = text;
    for (const char* in = text; *in; ++in) {
        if (*in == '%' && IsHex(in[1]) && IsHex(in[2])) {
            *out++ = static_cast<char>(HexValue(in[1]) * 16 + HexValue(in[2]));
            in += 2;
        } else if (*in == '+' && plus) {
            *out++ = ' ';
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
}

char* ParseMethodData(EXTENSION_CONTROL_BLOCK* ecb, const char* set) {
    if (!ecb || !ecb->lpszMethod)
        return nullptr;
    char* text = nullptr;
    if (std::strcmp(ecb->lpszMethod, "GET") == 0)
        text = ecb->lpszQueryString;
    else if (std::strcmp(ecb->lpszMethod, "POST") == 0)
        text = reinterpret_cast<char*>(ecb->lpbData);
    if (!text)
        return nullptr;
    // The text is decoded in place. The text as received is kept, so that a
    // later call decodes that again instead of decoding the decoded text.
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    if (request) {
        if (request->FormDataText == text && request->RawFormData)
            std::memcpy(text, request->RawFormData, std::strlen(request->RawFormData) + 1);
        else {
            request->RawFormData = CopyRequestText(request, text, tag, __LINE__);
            request->FormDataText = text;
        }
    }
    UrlDecode(text, set);
    return text;
}

char* GetFormData(EXTENSION_CONTROL_BLOCK* ecb) { return ParseMethodData(ecb, "+"); }

char* LookupParameter(EXTENSION_CONTROL_BLOCK* ecb, const char* key) {
    char* data = GetFormData(ecb);
    if (!data || !key)
        return nullptr;
    size_t keyLength = std::strlen(key);
    char* found = nullptr;
    for (char* item = data;; ++item) {
        size_t itemLength = std::strcspn(item, "&\r\n");
        if (itemLength >= keyLength && strncasecmp(item, key, keyLength) == 0)
            found = item + keyLength;
        item = std::strchr(item, '&');
        if (!item)
            break;
    }
    return found;
}
