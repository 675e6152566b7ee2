// The same-origin check of the diagnostics requests.
#include "ui/vek/private/sentrid/extension/RequestOrigin.h"

#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/LocalClientKeyCheck.h"
#include "xml/TextHelpers.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

const char* const actingFields[] = {"xmlCommand", "testMode", "advancedMode", "killDiags", "saveAs"};

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string ServerVariable(EXTENSION_CONTROL_BLOCK* ecb, const char* name) {
    if (!ecb->GetServerVariable)
        return "";
    std::vector<char> buffer(8192);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    if (!ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), buffer.data(), &size)) {
        if (size <= buffer.size() || size > (1u << 20))
            return "";
        buffer.resize(size);
        if (!ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), buffer.data(), &size))
            return "";
    }
    return std::string(buffer.data());
}

// The values of one header in the server's ALL_HTTP text, whose lines are
// "HTTP_NAME: value".
std::vector<std::string> HeaderValues(const std::string& all, const std::string& variable) {
    std::vector<std::string> values;
    std::string::size_type at = 0;
    while (at < all.size()) {
        std::string::size_type end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(at, end - at);
        at = end + 1;
        std::string::size_type colon = line.find(':');
        if (colon == std::string::npos || compare_nocase(line.substr(0, colon), variable) != 0)
            continue;
        std::string value = line.substr(colon + 1);
        std::string::size_type first = value.find_first_not_of(" \t");
        std::string::size_type last = value.find_last_not_of(" \t\r");
        values.push_back(first == std::string::npos ? std::string() : value.substr(first, last - first + 1));
    }
    return values;
}

bool ReadPort(const std::string& text, unsigned& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    return port > 0 && port < 65536;
}

// "host[:port]" with the scheme's default port.
bool ReadHostAndPort(const std::string& text, const std::string& scheme, UrlOrigin& origin) {
    std::string host = text;
    std::string port;
    if (!host.empty() && host[0] == '[') {
        std::string::size_type close = host.find(']');
        if (close == std::string::npos)
            return false;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':')
                return false;
            port = host.substr(close + 2);
        }
        host.erase(close + 1);
    } else {
        std::string::size_type colon = host.find(':');
        if (colon != std::string::npos) {
            port = host.substr(colon + 1);
            host.erase(colon);
        }
    }
    if (host.empty())
        return false;
    origin.scheme = scheme;
    origin.host = Lower(host);
    if (port.empty()) {
        origin.port = scheme == "https" ? 443 : 80;
        return true;
    }
    return ReadPort(port, origin.port);
}

}  // namespace

bool ReadUrlOrigin(const std::string& url, UrlOrigin& origin) {
    std::string::size_type separator = url.find("://");
    if (separator == std::string::npos)
        return false;
    std::string scheme = Lower(url.substr(0, separator));
    if (scheme != "http" && scheme != "https")
        return false;
    std::string rest = url.substr(separator + 3);
    std::string::size_type end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    if (authority.find('@') != std::string::npos)
        return false;
    return ReadHostAndPort(authority, scheme, origin);
}

bool RequestMayAct(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!ecb)
        return true;
    // The local command-line program with the daemon's key.
    if (ControlBlockHasLocalClientKey(ecb))
        return true;
    std::string all = ServerVariable(ecb, "ALL_HTTP");
    std::vector<std::string> hosts = HeaderValues(all, "HTTP_HOST");
    std::string scheme = compare_nocase(ServerVariable(ecb, "SERVER_PROTOCOL"), "HTTPS") == 0 ? "https" : "http";
    UrlOrigin own;
    if (hosts.size() != 1 || !ReadHostAndPort(hosts[0], scheme, own))
        return false;
    std::vector<std::string> origins = HeaderValues(all, "HTTP_ORIGIN");
    if (origins.empty())
        origins = HeaderValues(all, "HTTP_REFERER");
    UrlOrigin claimed;
    return origins.size() == 1 && ReadUrlOrigin(origins[0], claimed) && claimed == own;
}

void RequireRequestMayAct(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!RequestMayAct(ecb))
        throw CrossSiteRequest();
}

bool RequestWouldAct(const std::string& method, const std::string& form) {
    if (compare_nocase(method, "POST") == 0)
        return true;
    bool acts = false;
    ForEachFormField(form, [&acts](const std::string& name, const std::string&) {
        for (const char* field : actingFields)
            if (compare_nocase(name, field) == 0)
                acts = true;
    });
    return acts;
}

bool RequestIsLocalAdministrator(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!ecb)
        return false;
    if (ControlBlockHasLocalClientKey(ecb))
        return true;
    uint32_t address = 0;
    if (!ecb->ServerSupportFunction ||
        !ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_GET_CLIENT_ADDRESS, nullptr, nullptr, &address))
        return false;
    return address == htonl(INADDR_LOOPBACK) && ControlBlockHasAdministratorRights(ecb);
}
