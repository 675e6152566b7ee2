/*
 * Deletes cached files below the base directory: user caches by age, one named subdirectory of the
 * user caches, the whole base directory, or leftover temporary files. Names are collected by
 * pattern first and then handled one by one. In the user caches, directories are checked with
 * lstat before their contents go, as following a link could delete files elsewhere. The tick purge
 * works out a period and hands it to the age purge.
 */
#include "webserver/roles/CachePurges.h"

#include "webserver/core/DebugLog.h"
#include "webserver/os/OSFindFile.h"
#include "webserver/core/TempFiles.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Empty when there is no working set or startup information. Callers must stop on that, or a path
// such as /cache would start at the root.
std::string BaseOf(const WorkingSet* ws) { return ws && ws->StartupInfo ? ws->StartupInfo->WBEMDirectory : ""; }

// A real directory, not a link to one.
bool IsDirectory(const std::string& path) {
    struct stat information;
    return lstat(path.c_str(), &information) == 0 && S_ISDIR(information.st_mode);
}

// The names of the directory's entries that match the pattern.
std::vector<std::string> Matches(const std::string& directory, const char* pattern) {
    std::vector<std::string> names;
    std::unique_ptr<OSFileInfo> record(new OSFileInfo());
    OSClearFileInfo(record.get());
    OSSearchHandle search = OSFindFirstFile((directory + "/" + pattern).c_str(), record.get());
    // When no search was opened the loop is skipped. The list is complete before a caller deletes
    // anything, so no deletion disturbs a running search.
    for (int more = search == OSNoSearch ? -1 : 0; more == 0; more = OSFindNextFile(search, record.get()))
        names.emplace_back(record->Name);
    OSFindClose(search);
    return names;
}

// Empties the directory (subdirectories included) and removes it, unless a
// file in it is newer than the limit.
void PurgeWhenOlder(WorkingSet* ws, const std::string& directory, time_t limit) {
    if (!IsDirectory(directory))
        return;
    std::string pattern = directory + "/*";
    if (!TzkWexoVerifyFiles(ws, &ws->MemoryGroup, pattern.c_str(), limit, 1))
        return;
    TzkWexoDeleteFiles(ws, &ws->MemoryGroup, pattern.c_str(), DeleteIntoSubdirectories);
    rmdir(directory.c_str());
}

// A name that stays inside the directory it is taken in: relative, no ".."
// component, no empty component.
bool StaysInside(const char* name) {
    if (!*name || name[0] == '/')
        return false;
    for (const char* part = name; *part;) {
        size_t length = std::strcspn(part, "/");
        if (length == 0 || (length == 2 && part[0] == '.' && part[1] == '.') || (length == 1 && part[0] == '.'))
            return false;
        part += length;
        if (*part == '/')
            ++part;
    }
    // The loop steps over a final slash and then ends, so a/ gets through it and is turned down
    // here; a//b and a/../b already failed inside.
    return name[std::strlen(name) - 1] != '/';
}

// The name's path below the directory when every step is a real directory.
bool RealDirectoryBelow(const std::string& directory, const char* name, std::string* path) {
    *path = directory;
    // For a/b this checks directory/a and then directory/a/b, so a link at either step stops it.
    // On false the path holds the step that failed.
    for (const char* part = name; *part;) {
        size_t length = std::strcspn(part, "/");
        *path += "/" + std::string(part, length);
        if (!IsDirectory(*path))
            return false;
        part += length;
        if (*part == '/')
            ++part;
    }
    return true;
}

}  // namespace

void PurgeUserCache(WorkingSet* ws, time_t age) {
    std::string base = BaseOf(ws);
    if (base.empty())
        return;
    time_t now = time(nullptr);
    if (age != 0) {
        std::string cache = base + "/cache";
        // With an age of 3600 the limit lies an hour back, and one newer file keeps its whole user
        // cache.
        for (const std::string& name : Matches(cache, "USER????"))
            PurgeWhenOlder(ws, cache + "/" + name, now - age);
    } else {
        for (const std::string& name : Matches(base, "cache*"))
            PurgeWhenOlder(ws, base + "/" + name, now);
    }
}

bool PurgeExtensionCache(WorkingSet* ws, const char* name) {
    std::string base = BaseOf(ws);
    if (name) {
        if (base.empty() || !StaysInside(name))
            return false;
        std::string cache = base + "/cache";
        for (const std::string& user : Matches(cache, "USER????")) {
            std::string path;
            if (!IsDirectory(cache + "/" + user) || !RealDirectoryBelow(cache + "/" + user, name, &path))
                continue;
            TzkWexoDeleteFiles(ws, &ws->MemoryGroup, (path + "/*").c_str(), DeleteIntoSubdirectories);
            rmdir(path.c_str());
        }
        // True says the name was accepted; it comes even when no user cache had such a
        // subdirectory.
        return true;
    }
    // Resolving first catches a base such as /usr/.., which is the root under another name, and
    // the deletion below uses the very path that was compared.
    char resolved[PATH_MAX];
    if (base.empty() || !realpath(base.c_str(), resolved) || std::strcmp(resolved, "/") == 0) {
        TzkWexoDebugPrint("PurgeExtensionCache: base directory '%s' refused\n", base.c_str());
        return false;
    }
    TzkWexoDeleteFiles(ws, &ws->MemoryGroup, (std::string(resolved) + "/*").c_str(),
                       DeleteReadOnlyFiles | DeleteIntoSubdirectories);
    rmdir(resolved);
    return true;
}

bool PurgeUserCachesOnTick(WorkingSet* ws, unsigned tick) {
    ProcessOptionValues options = GetProcessOptionValues();
    // 5 PurgeMinutes give 300, so ticks 0, 300 and 600 purge and 301 does not; 2 UserExpiration
    // days give 172800. The number is both the ticks between purges and the age in seconds.
    long period = options.PurgeMinutes > 0 ? options.PurgeMinutes * 60L : options.UserExpiration * 86400L;
    // No period: no purge (an age of 0 would empty every cache).
    if (period <= 0 || tick % static_cast<unsigned long>(period) != 0)
        return false;
    PurgeUserCache(ws, static_cast<time_t>(period));
    return true;
}

int RemoveOrphanedCacheFiles(const char* cache) {
    if (!cache || !*cache)
        return 0;
    time_t dayAgo = time(nullptr) - 86400;
    int removed = 0;
    for (const std::string& name : Matches(cache, "*.tmp")) {
        std::string path = std::string(cache) + "/" + name;
        struct stat information;
        if (lstat(path.c_str(), &information) != 0 || !S_ISREG(information.st_mode))
            continue;
        long owner = OwnerOfFileName(name.c_str());
        // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH counts as
        // gone: a refusal for lack of rights means it lives, and its file stays. An owner of 0
        // must not reach kill, where it means the caller's process group.
        bool orphaned = owner ? kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH
                              : information.st_mtime < dayAgo;
        if (orphaned && unlink(path.c_str()) == 0)
            ++removed;
    }
    if (removed && DebugCategoryEnabled(DebugStartup))
        TzkWexoDebugPrint("RemoveOrphanedCacheFiles: %d files of ended processes removed from %s\n", removed, cache);
    return removed;
}
