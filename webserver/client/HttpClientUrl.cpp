// Client URLs: scheme, address, port and path.
#include "webserver/core/DebugLog.h"
#include "webserver/client/HttpClient.h"
#include "webserver/os/OSSockets.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <string>
#include <strings.h>

namespace {

// The resolver answers in a buffer of its own: one lookup at a time.
std::mutex resolverLock;

// Four dot-separated decimal numbers up to 255: the address bytes.
bool DottedAddress(const std::string& host, uint32_t* address) {
    unsigned char bytes[4];
    const char* at = host.c_str();
    for (int n = 0; n < 4; ++n) {
        // strtoul alone would accept leading blanks and a sign, so each number must begin with a
        // digit. At most three digits are allowed: "0001" is refused, and "010" is read as decimal
        // 10.
        if (!std::isdigit(static_cast<unsigned char>(*at)))
            return false;
        char* end = nullptr;
        unsigned long value = std::strtoul(at, &end, 10);
        if (value > 255 || end - at > 3)
            return false;
        bytes[n] = static_cast<unsigned char>(value);
        at = end;
        if (n < 3 && *at++ != '.')
            return false;
    }
    if (*at)
        return false;
    // The bytes are stored in the order written, which is network order. The output is touched
    // only once the whole text has fitted.
    std::memcpy(address, bytes, 4);
    return true;
}

}  // namespace

// Takes a URL without its scheme and returns 1 or 0. The outputs are written only after every
// check has passed, and the port only if the text names one, so callers set their default port
// beforehand.
int ParseUrlForAddress(const char* text, uint32_t* address, unsigned* port, const char** path) {
    if (!text)
        return 0;
    size_t hostLength = std::strcspn(text, ":/");
    std::string host(text, hostLength);
    const char* after = text + hostLength;
    unsigned givenPort = 0;
    bool portGiven = false;
    if (*after == ':') {
        const char* digits = after + 1;
        char* end = nullptr;
        unsigned long value = std::strtoul(digits, &end, 10);
        // A colon without a number, as in "host:/x", counts as no port given. The digit check
        // refuses "-1" and " 80", which strtoul would take.
        if (end != digits) {
            if (!std::isdigit(static_cast<unsigned char>(*digits)) || value == 0 || value > 65535)
                return 0;
            givenPort = static_cast<unsigned>(value);
            portGiven = true;
        }
    }
    uint32_t found = 0;
    if (!DottedAddress(host, &found)) {
        bool known = false;
        if (!host.empty()) {
            std::lock_guard<std::mutex> hold(resolverLock);
            const hostent* entry = OSGetHostByName(host.c_str());
            if (entry && entry->h_addrtype == AF_INET && entry->h_addr_list && entry->h_addr_list[0]) {
                std::memcpy(&found, entry->h_addr_list[0], 4);
                known = true;
            }
        }
        if (!known) {
            OSReportError("gethostbyname");
            if (DebugCategoryEnabled(DebugClient))
                TzkWexoDebugPrint("ParseUrlForAddress: failed to get host by name for <%s>\n", host.c_str());
            return 0;
        }
    }
    if (address)
        *address = found;
    if (port && portGiven)
        *port = givenPort;
    // The path points into the caller's text and lives no longer than it; without a slash it is
    // null.
    if (path)
        *path = std::strchr(text, '/');
    return 1;
}

// Returns 1 for http, 2 for https, 0 for a text that is no such URL, and -1 when the scheme is
// right but the host or port is not.
int ParseUrlScheme(const char* url, uint32_t* address, unsigned* port, const char** path) {
    if (!url)
        return 0;
    int scheme = 0;
    const char* rest = nullptr;
    if (strncasecmp(url, "http://", 7) == 0) {
        scheme = 1;
        rest = url + 7;
    } else if (strncasecmp(url, "https://", 8) == 0) {
        scheme = 2;
        rest = url + 8;
        if (!*rest)
            return 0;
    } else {
        return 0;
    }
    return ParseUrlForAddress(rest, address, port, path) ? scheme : -1;
}
