/*
 * Runs a wildcard search over one directory. The first call splits the path into directory and
 * pattern, stores the pattern in the caller's record and opens the directory; the open DIR
 * pointer, cast to an integer, is the handle. Later calls read on from there with the pattern in
 * the record, so the same record has to be passed along until the handle is closed.
 */
#include "webserver/os/OSFindFile.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>

namespace {

DIR* AsDirectory(OSSearchHandle handle) { return reinterpret_cast<DIR*>(handle); }

// Cuts twice: to `most` characters, then to what fits with the terminator. With room 4097 and most
// 256, a name of 300 characters keeps 256.
void CopyText(char* target, size_t room, const std::string& text, size_t most) {
    size_t n = text.size();
    if (n > most)
        n = most;
    if (n >= room)
        n = room - 1;
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

// Reads entries until one matches the kept pattern and fills the record.
bool NextMatch(DIR* directory, OSFileInfo* record) {
    while (struct dirent* entry = readdir(directory)) {
        if (fnmatch(record->Pattern, entry->d_name, FNM_PATHNAME | FNM_PERIOD) != 0)
            continue;
        record->EntryNumber = static_cast<uint32_t>(entry->d_ino);
        record->EntryOffset = static_cast<uint32_t>(entry->d_off);
        record->EntryLength = static_cast<int16_t>(entry->d_reclen);
        CopyText(record->Name, sizeof record->Name, entry->d_name, 256);
        struct stat information;
        // Flags of 0 follow a symbolic link, so size, times and mode are those of its target,
        // while the entry number above is the link's own.
        if (fstatat(dirfd(directory), entry->d_name, &information, 0) == 0) {
            record->Attributes = information.st_mode;
            record->CreationTime = static_cast<uint32_t>(information.st_ctime);
            record->AccessTime = static_cast<uint32_t>(information.st_atime);
            record->WriteTime = static_cast<int32_t>(information.st_mtime);
            record->Size = static_cast<uint32_t>(information.st_size);
        }
        return true;
    }
    return false;
}

}  // namespace

void OSClearFileInfo(OSFileInfo* record) { std::memset(record, 0, sizeof *record); }

OSSearchHandle OSFindFirstFile(const char* patternPath, OSFileInfo* record) {
    if (!patternPath || !record)
        return OSNoSearch;
    std::string text(patternPath);
    size_t slash = text.find_last_of('/');
    std::string directoryPath = slash == std::string::npos ? "." : text.substr(0, slash);
    if (directoryPath.empty())
        directoryPath = "/";
    std::string pattern = slash == std::string::npos ? text : text.substr(slash + 1);
    if (pattern == "*.*")
        pattern = "*";
    CopyText(record->Pattern, sizeof record->Pattern, pattern, sizeof record->Pattern - 1);

    DIR* directory = opendir(directoryPath.c_str());
    if (!directory)
        return OSNoSearch;
    if (!NextMatch(directory, record)) {
        // Without a match the caller gets no handle to close, so the directory is closed here.
        closedir(directory);
        return OSNoSearch;
    }
    return reinterpret_cast<OSSearchHandle>(directory);
}

int OSFindNextFile(OSSearchHandle handle, OSFileInfo* record) {
    if (handle <= 0 || !record)
        return -1;
    // Reaching the end does not close the directory; OSFindClose is still needed.
    return NextMatch(AsDirectory(handle), record) ? 0 : -1;
}

int OSFindClose(OSSearchHandle handle) {
    if (handle > 0)
        return closedir(AsDirectory(handle));
    return 0;
}
