// The per-user cache directories of a request ("<base>/cache/USER%04X/
// PORT%04X" and the extension's directory below it) and the cutting of a
// file-name suffix.
#include "webserver/os/BuildDirectory.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/services/users/HttpSessions.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"
#include "webserver/os/OSText.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>

namespace {

// Builds the cache paths of a request from the server's base directory, the user number, the port
// and the extension's name. The request is taken from the control block's ConnID.
// UserDirectoryName and UserPortDirectoryName only compose a path, while GetUserDirectory and
// UserPortDirectory also create it and mark the session for cleanup. The path functions return 0
// for success and 1 for failure; RemoveSuffix returns 1 when it cut.
HTTPRequest* RequestOf(EXTENSION_CONTROL_BLOCK* ecb) { return ecb ? static_cast<HTTPRequest*>(ecb->ConnID) : nullptr; }

// "<base>/cache/USER%04X/PORT%04X" of the request.
std::string PortDirectoryName(const HTTPRequest* request) {
    // User 001A on port 8080 gives "/cache/USER001A/PORT1F90". DeleteUserCache composes the same
    // "cache/USER" name itself, so the two must change together.
    char numbers[48] = "/cache/USER";
    char* end = OSPutHex(numbers + std::strlen(numbers), request->UserId, 4);
    std::memcpy(end, "/PORT", 5);
    *OSPutHex(end + 5, CurrentPort(request->ws), 4) = '\0';
    return std::string(TemplateBaseDirectory(request)) + numbers;
}

// Creates the request's directory (a path ending in "/") unless it is
// there; the session learns that its user cache is to be deleted.
void MakeDirectory(HTTPRequest* request, const std::string& directory) {
    // Comes before the existence test, so a directory that is already there is marked for deletion
    // too.
    UserCacheMade(request);
    struct stat information;
    if (stat(directory.c_str(), &information) != 0 || !S_ISDIR(information.st_mode))
        BuildDirectory(directory.c_str());
}

}  // namespace

// Gives an empty text, not null, when a link is missing, because PortDirectoryName builds a
// std::string from it.
const char* TemplateBaseDirectory(const HTTPRequest* request) {
    return request && request->ws && request->ws->StartupInfo ? request->ws->StartupInfo->WBEMDirectory : "";
}

int UserDirectoryName(EXTENSION_CONTROL_BLOCK* ecb, std::string* out) {
    out->clear();
    HTTPRequest* request = RequestOf(ecb);
    if (!request)
        return 1;
    // No slash is put between the two parts, so the extension's name has to bring its own leading
    // one.
    std::string directory = PortDirectoryName(request) + (request->Extension ? request->Extension->Name : "");
    if (directory.empty() || directory.back() != '/')
        directory += '/';
    // The closing slash counts towards the limit. UserDirectoryText copies without a size of its
    // own, so its caller's buffer needs TemplatePathMost + 1 bytes.
    if (directory.size() > static_cast<size_t>(TemplatePathMost))
        return 1;
    *out = directory;
    return 0;
}

int GetUserDirectory(EXTENSION_CONTROL_BLOCK* ecb, char* buffer) {
    // On failure nothing is created, and a buffer that was given holds an empty text.
    if (UserDirectoryText(ecb, buffer) != 0)
        return 1;
    MakeDirectory(RequestOf(ecb), buffer);
    return 0;
}

int UserDirectoryText(EXTENSION_CONTROL_BLOCK* ecb, char* buffer) {
    if (!buffer)
        return 1;
    buffer[0] = '\0';
    std::string directory;
    if (UserDirectoryName(ecb, &directory) != 0)
        return 1;
    std::memcpy(buffer, directory.c_str(), directory.size() + 1);
    return 0;
}

int UserPortDirectory(EXTENSION_CONTROL_BLOCK* ecb, std::string* out) {
    out->clear();
    HTTPRequest* request = RequestOf(ecb);
    if (!request)
        return 1;
    std::string directory = PortDirectoryName(request) + "/";
    if (directory.size() > static_cast<size_t>(TemplatePathMost))
        return 1;
    MakeDirectory(request, directory);
    *out = directory;
    return 0;
}

// Unlike UserPortDirectory, the path has no closing slash and no length limit, and nothing is
// created.
int UserPortDirectoryName(EXTENSION_CONTROL_BLOCK* ecb, std::string* out) {
    out->clear();
    HTTPRequest* request = RequestOf(ecb);
    if (!request)
        return 1;
    *out = PortDirectoryName(request);
    return 0;
}

int RemoveSuffix(char* text, const char* suffix) {
    if (!text || !suffix)
        return 0;
    size_t length = std::strlen(text), cut = std::strlen(suffix);
    // The length test must come first, or the pointer would start before the text. "page.HTM" with
    // ".htm" becomes "page"; an empty suffix returns 1 and leaves the text as it was.
    if (length < cut || strcasecmp(text + length - cut, suffix) != 0)
        return 0;
    text[length - cut] = '\0';
    return 1;
}
