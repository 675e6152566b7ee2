// The user cache files: deleting the files of a pattern, asking whether
// any of them changed since a time, and deleting a user's cache directory.
// The walks work on open directory descriptors and never follow a symbolic
// link below the pattern's directory: a link is removed or passed over as a
// link.
#include "webserver/core/WebServicesSeam.h"

#include "webserver/core/WorkingSet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsDotOrDotDot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

bool Hidden(const char* name) { return name[0] == '.'; }

// The entry names of the open directory (without "." and ".."); the
// descriptor stays open.
std::vector<std::string> EntryNames(int directory) {
    std::vector<std::string> names;
    int copy = dup(directory);
    if (copy < 0)
        return names;
    DIR* listing = fdopendir(copy);
    if (!listing) {
        close(copy);
        return names;
    }
    while (struct dirent* entry = readdir(listing))
        if (!IsDotOrDotDot(entry->d_name))
            names.emplace_back(entry->d_name);
    closedir(listing);
    return names;
}

// A subdirectory of the open directory, never through a link; -1 when none.
int OpenSubdirectory(int directory, const char* name) {
    return openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The pattern's directory (opened, following a link only there) and its
// name pattern.
int OpenPatternDirectory(const char* pattern, std::string* namePattern) {
    std::string text = pattern;
    size_t slash = text.find_last_of('/');
    std::string directory = slash == std::string::npos ? "." : text.substr(0, slash);
    if (directory.empty())
        directory = "/";
    *namePattern = slash == std::string::npos ? text : text.substr(slash + 1);
    if (*namePattern == "*.*")
        *namePattern = "*";
    return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int DeleteIn(int directory, const std::string& pattern, unsigned mode) {
    int deleted = 0;
    for (const std::string& name : EntryNames(directory)) {
        struct stat information;
        if (fstatat(directory, name.c_str(), &information, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (Hidden(name.c_str()) && !(mode & DeleteHiddenFiles))
            continue;
        if (S_ISDIR(information.st_mode)) {
            if (!(mode & DeleteIntoSubdirectories))
                continue;
            int sub = OpenSubdirectory(directory, name.c_str());
            if (sub < 0)
                continue;
            deleted += DeleteIn(sub, pattern, mode);
            close(sub);
            // Emptied subdirectories go too; one that kept an entry stays.
            unlinkat(directory, name.c_str(), AT_REMOVEDIR);
            continue;
        }
        if (fnmatch(pattern.c_str(), name.c_str(), 0) != 0)
            continue;
        bool plain = S_ISREG(information.st_mode) || S_ISLNK(information.st_mode);
        if (!plain && !(mode & DeleteSystemFiles))
            continue;
        // Unlinking needs no write permission on the file itself.
        bool readOnly = S_ISREG(information.st_mode) && !(information.st_mode & S_IWUSR);
        if (readOnly && !(mode & DeleteReadOnlyFiles))
            continue;
        if (unlinkat(directory, name.c_str(), 0) == 0)
            ++deleted;
    }
    return deleted;
}

bool AnyNewerIn(int directory, const std::string& pattern, time_t limit) {
    for (const std::string& name : EntryNames(directory)) {
        struct stat information;
        if (fstatat(directory, name.c_str(), &information, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(information.st_mode)) {
            int sub = OpenSubdirectory(directory, name.c_str());
            if (sub < 0)
                continue;
            bool newer = AnyNewerIn(sub, pattern, limit);
            close(sub);
            if (newer)
                return true;
        } else if (S_ISREG(information.st_mode) && fnmatch(pattern.c_str(), name.c_str(), 0) == 0 &&
                   information.st_mtime > limit) {
            return true;
        }
    }
    return false;
}

}  // namespace

int TzkWexoDeleteFiles(WorkingSet*, int*, const char* pattern, unsigned mode) {
    if (!pattern || !*pattern)
        return 0;
    std::string names;
    int directory = OpenPatternDirectory(pattern, &names);
    if (directory < 0)
        return 0;
    int deleted = DeleteIn(directory, names, mode);
    close(directory);
    return deleted;
}

int TzkWexoVerifyFiles(WorkingSet*, int*, const char* pattern, time_t limit, int start) {
    if (!pattern || !*pattern)
        return start;
    std::string names;
    int directory = OpenPatternDirectory(pattern, &names);
    if (directory < 0)
        return start;
    bool newer = AnyNewerIn(directory, names, limit);
    close(directory);
    return newer ? 0 : start;
}

void DeleteUserCache(WorkingSet* ws, uint32_t userNumber) {
    if (!ws || !ws->StartupInfo || !ws->StartupInfo->WBEMDirectory[0])
        return;
    char directory[300];
    std::snprintf(directory, sizeof directory, "%s/cache/USER%04X", ws->StartupInfo->WBEMDirectory,
                  userNumber & 0xFFFF);
    // Most sessions never had a cache directory, and an empty one goes at
    // once: only one that holds entries is walked.
    if (rmdir(directory) == 0 || errno == ENOENT)
        return;
    std::string pattern = std::string(directory) + "/*.*";
    TzkWexoDeleteFiles(ws, nullptr, pattern.c_str(),
                       DeleteReadOnlyFiles | DeleteHiddenFiles | DeleteSystemFiles | DeleteIntoSubdirectories);
    rmdir(directory);
}
