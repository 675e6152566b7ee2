// The template search: which file answers a requested page, among the
// server's home-page tree and the extension's own directory, each with the
// request's language directory, "ENG" and none, ".htm" before ".frm", and
// the stored entries of the extension's home-page archives.
#include "webserver/os/BuildDirectory.h"
#include "webserver/os/OSAbsentDirectories.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSPathRoot.h"
#include "webserver/os/OSText.h"
#include "webserver/core/PoolText.h"
#include "webserver/services/templates/PageTemplates.h"
#include "webserver/core/ServerSecrets.h"
#include "webserver/core/TempFiles.h"
#include "webserver/core/UserOptions.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/services/templates/TemplateMemo.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char* const tag = "search";

constexpr uint32_t LocalHeaderSignature = 0x04034B50;
constexpr int LocalHeaderSize = 30;
constexpr int ArchiveNameMost = 259;
constexpr size_t CopyPiece = 4096;

HTTPRequest* RequestOf(EXTENSION_CONTROL_BLOCK* ecb) { return ecb ? static_cast<HTTPRequest*>(ecb->ConnID) : nullptr; }

uint32_t Little32(const unsigned char* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return OSLittleEndianLong(value);
}
uint16_t Little16(const unsigned char* p) {
    uint16_t value;
    std::memcpy(&value, p, sizeof value);
    return OSLittleEndianShort(value);
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

bool ReadAll(int fd, void* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, static_cast<char*>(buffer) + done, size - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A plain file that is none of the server's secrets, whatever its name;
// its status goes to *information.
bool ServableFile(const WorkingSet* ws, const std::string& path, struct stat* information) {
    return path.size() <= static_cast<size_t>(TemplatePathMost) && stat(path.c_str(), information) == 0 &&
           S_ISREG(information->st_mode) && !IsServerSecretFile(ws, path.c_str(), *information);
}

// Extracted entries go to names in the user's directory that every request
// of the user shares, since the name tells the translations which page it
// is. A copy is written whole under a name of its own and renamed into
// place, so that no reader ever sees a partial or truncated copy. While a
// request still uses the copy in place, no other request replaces it (a
// reply opens only the very file its search found): later requests share
// it. The name is removed when the last request that took it ends.
std::mutex extractedLock;
std::map<std::string, std::set<const HTTPRequest*>> extractedUsers;

// Copies `size` bytes from the archive into a new file beside `path`; the
// new file's path, or an empty text when no whole copy could be made.
std::string CopyEntry(int from, const std::string& path, uint32_t size) {
    BuildDirectory(path.c_str());
    std::string copy;
    int to = CreateUniqueFile(path.substr(0, path.rfind('/')).c_str(), ".tmp", &copy);
    if (to < 0)
        return "";
    fchmod(to, 0664);
    char piece[CopyPiece];
    while (size > 0) {
        size_t want = std::min<size_t>(size, sizeof piece);
        ssize_t n = read(from, piece, want);
        if (n <= 0 || !WriteAll(to, piece, static_cast<size_t>(n)))
            break;
        size -= static_cast<uint32_t>(n);
    }
    if (close(to) != 0 || size > 0) {
        unlink(copy.c_str());
        return "";
    }
    return copy;
}

// The request shares the copy in place when another request still uses
// it; true when it does. (A copy only the request itself uses may be
// replaced: a later archive of its search wins, as it always has.)
bool ShareEntryInUse(HTTPRequest* request, const std::string& path) {
    auto users = extractedUsers.find(path);
    struct stat information;
    if (users == extractedUsers.end() ||
        std::none_of(users->second.begin(), users->second.end(),
                     [request](const HTTPRequest* user) { return user != request; }) ||
        stat(path.c_str(), &information) != 0)
        return false;
    users->second.insert(request);
    return true;
}

bool ShareEntry(HTTPRequest* request, const std::string& path) {
    std::lock_guard<std::mutex> hold(extractedLock);
    return ShareEntryInUse(request, path);
}

// Puts the request's whole copy in place under its shared name, unless a
// copy there is in use meanwhile; false when the request has none to read.
bool PlaceEntry(HTTPRequest* request, const std::string& copy, const std::string& path) {
    std::lock_guard<std::mutex> hold(extractedLock);
    if (ShareEntryInUse(request, path)) {
        if (!copy.empty())
            unlink(copy.c_str());
        return true;
    }
    if (copy.empty())
        return false;
    if (rename(copy.c_str(), path.c_str()) != 0) {
        unlink(copy.c_str());
        return false;
    }
    extractedUsers[path].insert(request);
    return true;
}

// The installer recorded the home-page copy and nobody changed it since.
bool UnchangedInstalledCopy(WorkingSet* ws, const std::string& path) {
    struct stat information;
    if (stat(path.c_str(), &information) != 0)
        return false;
    bool unchanged = false;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    for (SupersededFile* node = ws->SupersededFiles; node && !unchanged; node = node->Next)
        unchanged = node->Path && path == node->Path && node->ModificationTime >= information.st_mtime;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return unchanged;
}

// The root the path lies under and the part below it; false without one.
bool FindRoot(EXTENSION_CONTROL_BLOCK* ecb, const std::string& path, const std::string& fileDirectory,
              std::string* relative, bool* cache) {
    HTTPRequest* request = RequestOf(ecb);
    std::string portDirectory;
    UserPortDirectoryName(ecb, &portDirectory);
    const std::string roots[] = {fileDirectory, std::string(TemplateBaseDirectory(request)) + "/homepage",
                                 portDirectory};
    for (size_t n = 0; n < 3; ++n) {
        if (roots[n].empty())
            continue;
        const char* at = FindString(path.c_str(), roots[n].c_str(), 1);
        if (!at)
            continue;
        *relative = std::string(at + roots[n].size());
        *cache = n == 2;
        return true;
    }
    return false;
}

// One candidate of the search: its path, the root it must stay below and
// the result it may fill, with the status of the file found; whether it
// lies in a directory of the search that is missing.
struct Candidate {
    std::string path;
    const std::string* root;
    std::string* result;
    struct stat* status;
    bool inMissingDirectory;
};

// Whether one of the directories the search puts below a root (the
// language's, then the extension's below it) is missing, which leaves out
// every candidate in it. Nothing is looked at once the result is found.
bool InMissingDirectory(const std::string& result, const std::string& root, std::initializer_list<std::string> below) {
    if (!result.empty())
        return false;
    std::string directory = root;
    for (const std::string& part : below) {
        if (part.empty())
            continue;
        directory += part;
        if (OSDirectoryKnownMissing(directory, root))
            return true;
    }
    return false;
}

}  // namespace

void CheckFileBelow(HTTPRequest* request, const std::string& root, const std::string& candidate, std::string* result,
                    const char* wanted, const char* archiveName, struct stat* status) {
    if (!OSPathWithinRoot(candidate, root)) {
        if (DebugCategoryEnabled(DebugForm))
            TzkWexoDebugPrint("%s[%d]: '%s' leaves '%s'\n", "CheckFile", request->Socket, candidate.c_str(),
                              root.c_str());
        return;
    }
    CheckFile(request, candidate, result, wanted, archiveName, status);
}

std::vector<std::string> HomePageArchives(WorkingSet* ws, const std::string& extensionName) {
    std::vector<std::string> archives;
    OSSectionHold held(SectionWorkingSet, tag, __LINE__);
    for (HomePageFile* node = ws->HomePageFiles; node; node = node->Next)
        if (SameTextIgnoringCase(node->Directory, extensionName.c_str()))
            archives.push_back(node->FileName);
    return archives;
}

void CheckFile(HTTPRequest* request, const std::string& candidate, std::string* result, const char* wanted,
               const char* archiveName, struct stat* status) {
    if (!result->empty())
        return;
    // A form held in memory under this name is found in place of a file.
    if (IsTagText(request, candidate.c_str())) {
        *result = candidate;
        return;
    }
    struct stat information;
    if (!ServableFile(request->ws, candidate, &information))
        return;
    if (!wanted) {
        *result = candidate;
        if (status)
            *status = information;
        return;
    }
    std::string extracted;
    if (ExtractArchiveEntry(request, candidate.c_str(), wanted, archiveName, &extracted))
        *result = extracted;
}

void CheckTranslateFile(HTTPRequest* request, const std::string& candidate, std::string* found, const char* wanted,
                        const char* archiveName) {
    CheckFile(request, candidate, found, wanted, archiveName);
}

int ExtractArchiveEntry(HTTPRequest* request, const char* archive, const char* wanted, const char* archiveName,
                        std::string* out) {
    int fd = open(archive, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::string name = wanted[0] == '/' ? wanted + 1 : wanted;
    std::string alternative;
    if (EndsWithNoCase(name, ".htm"))
        alternative = name.substr(0, name.size() - 4) + ".frm";
    int found = 0;
    unsigned char header[LocalHeaderSize];
    while (!found && ReadAll(fd, header, sizeof header) && Little32(header) == LocalHeaderSignature &&
           Little16(header + 8) == 0) {
        uint32_t size = Little32(header + 22);
        uint16_t nameLength = Little16(header + 26), extraLength = Little16(header + 28);
        char entry[ArchiveNameMost + 1];
        if (nameLength > ArchiveNameMost || !ReadAll(fd, entry, nameLength))
            break;
        entry[nameLength] = '\0';
        if (lseek(fd, extraLength, SEEK_CUR) < 0)
            break;
        std::string entryName(entry, nameLength);
        bool match = SameTextIgnoringCase(entryName.c_str(), name.c_str()) ||
                     (!alternative.empty() && SameTextIgnoringCase(entryName.c_str(), alternative.c_str()));
        // An entry's name stays below the directory it is copied into.
        if (match && OSRelativePathStaysBelow(entryName)) {
            char directory[TemplatePathSize];
            GetUserDirectory(request->ControlBlock, directory);
            std::string path = directory;
            if (std::strlen(archiveName) > 1)
                path += std::string(archiveName) + "/";
            path += entryName;
            if (path.size() <= static_cast<size_t>(TemplatePathMost)) {
                if (ShareEntry(request, path) || PlaceEntry(request, CopyEntry(fd, path, size), path)) {
                    *out = path;
                    found = 1;
                }
            }
            break;
        }
        if (lseek(fd, size, SEEK_CUR) < 0)
            break;
    }
    close(fd);
    if (DebugCategoryEnabled(DebugForm))
        TzkWexoDebugPrint("%s[%d]: '%s' in '%s' %s\n", "ExtractArchiveEntry", request->Socket, wanted, archive,
                          found ? "found" : "not found");
    return found;
}

void ReleaseExtractedEntries(HTTPRequest* request) {
    std::lock_guard<std::mutex> hold(extractedLock);
    for (auto entry = extractedUsers.begin(); entry != extractedUsers.end();) {
        entry->second.erase(request);
        if (!entry->second.empty()) {
            ++entry;
            continue;
        }
        unlink(entry->first.c_str());
        entry = extractedUsers.erase(entry);
    }
}

int TzkWexoSearchHtmlForm(EXTENSION_CONTROL_BLOCK* ecb, WEXOIsapiReference* extension, std::string* path,
                          TemplateSearchResult* found) {
    HTTPRequest* request = RequestOf(ecb);
    if (!request || !path)
        return 0;
    std::replace(path->begin(), path->end(), '\\', '/');
    if (!extension && request->Memo) {
        auto known = request->Memo->found.find(*path);
        if (known != request->Memo->found.end()) {
            *path = known->second.first;
            *found = known->second.second;
            return 0;
        }
    }
    const std::string asked = *path;
    WEXOIsapiReference* owner = extension ? extension : request->Extension;
    found->ExtensionName = owner ? owner->Name : "";
    std::string fileDirectory = owner ? owner->UrlBase : "";
    if (!FindRoot(ecb, *path, fileDirectory, &found->Relative, &found->Cache))
        return 0;
    if (found->Cache)
        found->ExtensionName = "/";
    const std::string& relative = found->Relative;
    found->Htm = FindString(relative.c_str(), ".htm", 1) != nullptr;

    std::vector<std::string> languages;
    // The language is a directory's name: a code of letters, else "ENG".
    const char* language = ValidLanguageCode(request->Language) ? request->Language : "ENG";
    if (strncasecmp(language, "ENG", 3) != 0)
        languages.push_back(language);
    languages.push_back("ENG");
    languages.push_back("");

    std::string homePage = std::string(TemplateBaseDirectory(request)) + "/homepage";
    std::string e = found->ExtensionName == "/" ? "" : found->ExtensionName;
    std::string portDirectory;
    UserPortDirectoryName(ecb, &portDirectory);
    std::vector<std::string> archives = HomePageArchives(request->ws, found->ExtensionName);
    std::string home, own;  // H and X
    struct stat homeStatus = {};
    struct stat ownStatus = {};
    OSTakeDirectoryChanges({&homePage, &fileDirectory});
    for (size_t pass = 0; pass < languages.size() && (home.empty() || own.empty()); ++pass) {
        std::string l = languages[pass].empty() ? "" : "/" + languages[pass];
        bool last = pass + 1 == languages.size();
        bool homeMissing = InMissingDirectory(home, homePage, {l, e});
        bool ownMissing = !fileDirectory.empty() && InMissingDirectory(own, fileDirectory, {l});
        std::vector<Candidate> candidates = {{homePage + l + e + relative, &homePage, &home, &homeStatus, homeMissing}};
        if (!fileDirectory.empty())
            candidates.push_back({fileDirectory + l + relative, &fileDirectory, &own, &ownStatus, ownMissing});
        if (last && found->Cache)
            candidates.push_back({portDirectory + relative, &portDirectory, &own, &ownStatus, false});
        for (size_t n = 0, count = candidates.size(); found->Htm && n < count; ++n)
            if (EndsWithNoCase(candidates[n].path, ".htm"))
                candidates.push_back({candidates[n].path.substr(0, candidates[n].path.size() - 4) + ".frm",
                                      candidates[n].root, candidates[n].result, candidates[n].status,
                                      candidates[n].inMissingDirectory});
        // A form held in memory is found whatever the directories hold.
        for (const Candidate& candidate : candidates)
            if (!candidate.inMissingDirectory || IsTagText(request, candidate.path.c_str()))
                CheckFileBelow(request, *candidate.root, candidate.path, candidate.result, nullptr, nullptr,
                               candidate.status);
        for (size_t n = 0; n < archives.size() && (home.empty() || own.empty()); ++n) {
            if (!homeMissing)
                CheckFileBelow(request, homePage, homePage + l + e + "/" + archives[n], &home, relative.c_str(),
                               found->ExtensionName.c_str());
            if (!fileDirectory.empty() && !ownMissing)
                CheckFileBelow(request, fileDirectory, fileDirectory + l + "/" + archives[n], &own, relative.c_str(),
                               found->ExtensionName.c_str());
        }
    }

    const std::string* chosen = nullptr;
    if (!home.empty() && !own.empty()) {
        bool templateOverPage = FindString(home.c_str(), ".htm", 1) && FindString(own.c_str(), ".frm", 1);
        chosen = templateOverPage || UnchangedInstalledCopy(request->ws, home) ? &own : &home;
    } else if (!home.empty()) {
        chosen = &home;
    } else if (!own.empty()) {
        chosen = &own;
    }
    if (chosen) {
        found->Present = true;
        found->Status = chosen == &home ? homeStatus : ownStatus;
        *path = *chosen;
        size_t keep = std::min(relative.size(), path->size());
        found->Relative = path->substr(path->size() - keep);
    }
    if (DebugCategoryEnabled(DebugForm))
        TzkWexoDebugPrint("%s[%d]: '%s' relative '%s'\n", "TzkWexoSearchHtmlForm", request->Socket, path->c_str(),
                          found->Relative.c_str());
    if (!extension) {
        MemoOf(request)->found[asked] = {*path, *found};
    }
    return 0;
}
