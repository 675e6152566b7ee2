/*
 * Decides which installed home-page files are out of date against the extension's own copies, and
 * keeps a list of home-page archives. The examination takes names and rule bits one at a time,
 * turns each into a source and a destination path, and weighs existence, modification time and the
 * version mark inside the files. An existing destination that should give way is put on the
 * working set's superseded list; the files' contents are only read here. Both lists live in the
 * working set, take their memory from its pool and are changed inside SectionWorkingSet, while
 * version reads hold SectionSharedFiles.
 */
#include "webserver/http/HomePageFiles.h"

#include "webserver/core/DebugLog.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFindFile.h"
#include "webserver/os/OSFiles.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/SharedFileOpen.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const tag = "homepage";
constexpr size_t VersionScanSize = 8192;

struct DocumentVersion {
    int major = 0;
    int minor = 0;
};

// The "<!DOCVERSION" mark within the first 8192 bytes; 0.0 without one.
DocumentVersion ReadVersion(int fd) {
    // Starts at 0.0, which an empty file, a failed read or a malformed mark also yields, so any
    // marked version above 0.0 beats them.
    DocumentVersion version;
    // The extra byte leaves room for the terminator after a full read, which the string searches
    // below depend on.
    char buffer[VersionScanSize + 1];
    ssize_t count = read(fd, buffer, VersionScanSize);
    if (count <= 0)
        return version;
    buffer[count] = '\0';
    const char* mark = "<!DOCVERSION";
    const char* found = nullptr;
    // The buffer may hold NUL bytes: search each zero-terminated stretch.
    for (ssize_t at = 0; at < count && !found; at += static_cast<ssize_t>(std::strlen(buffer + at)) + 1)
        found = std::strstr(buffer + at, mark);
    if (!found)
        return version;
    const char* text = found + std::strlen(mark);
    while (*text == ' ' || *text == '\t')
        ++text;
    int major = 0, minor = 0;
    // Both numbers must convert before either is kept: "2.10" in quotes gives major 2 and minor
    // 10, while "2" alone leaves 0.0.
    if (std::sscanf(text, "\"%d.%d\"", &major, &minor) == 2) {
        version.major = major;
        version.minor = minor;
    }
    return version;
}

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// Keeps the final slash so that a bare name can be appended: "/a/b*.htm" gives "/a/", and a path
// without a slash gives an empty string.
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// Shortens the caller's buffer from its end, so "/a/\" becomes "/a" and a lone "/" becomes empty.
// Null gives false.
bool StripTrailingSlashes(char* path) {
    if (!path)
        return false;
    size_t length = std::strlen(path);
    bool removed = false;
    while (length > 0 && (path[length - 1] == '/' || path[length - 1] == '\\')) {
        path[--length] = '\0';
        removed = true;
    }
    return removed;
}

int CheckHomePageVersion(int* /*rootWord*/, int* /*groupWord*/, const char* source, const char* destination, int tie) {
    if (!source || !destination)
        return 0;
    if (DebugCategoryEnabled(DebugStartup))
        TzkWexoDebugPrint("%s: '%s' to '%s'\n", "CheckHomePageVersion", source, destination);
    std::string sourcePath(source), destinationPath(destination);
    // Held until both descriptors are closed; a return added in between would leave the section
    // entered.
    OSCriticalSection(SectionSharedFiles, tag, __LINE__);
    int from = TzkWexoOpenSharedFileWithWait(&sourcePath[0], O_RDONLY, OSLockUnlock, 0664, 3);
    int to = TzkWexoOpenSharedFileWithWait(&destinationPath[0], O_RDONLY, OSLockUnlock, 0664, 3);
    int answer = 0;
    if (from >= 0 && to >= 0) {
        DocumentVersion newer = ReadVersion(from);
        DocumentVersion older = ReadVersion(to);
        // Parts are compared as numbers, major first, so 2.10 is above 2.9 and 3.0 is above 2.10.
        // The tie value counts only when both parts are equal.
        if (newer.major != older.major)
            answer = newer.major > older.major ? 1 : 0;
        else if (newer.minor != older.minor)
            answer = newer.minor > older.minor ? 1 : 0;
        else
            answer = tie;
    } else if (from >= 0) {
        // A source that opens beats a destination that does not; when the source cannot be opened
        // the answer stays 0.
        answer = 1;
    }
    if (from >= 0)
        OSClose(from);
    if (to >= 0)
        OSClose(to);
    OSEndCriticalSection(SectionSharedFiles, tag, __LINE__);
    if (DebugCategoryEnabled(DebugStartup))
        TzkWexoDebugPrint("%s: '%s' %snewer version\n", "CheckHomePageVersion", source, answer ? "" : "not ");
    return answer;
}

void ExamineHomePageFile(WorkingSet* ws, const char* sourcePattern, const char* destination, unsigned rules) {
    if (!ws || !sourcePattern || !destination)
        return;
    OSFileInfo* match = new OSFileInfo;
    OSClearFileInfo(match);
    OSSearchHandle search = OSFindFirstFile(sourcePattern, match);
    std::string sourceDirectory = DirectoryOf(sourcePattern);
    // A pattern maps each match to the same name in the destination's directory.
    bool mapNames = HasWildcard(sourcePattern);
    for (int more = search == OSNoSearch ? -1 : 0; more == 0; more = OSFindNextFile(search, match)) {
        std::string source = sourceDirectory + match->Name;
        std::string target = mapNames ? DirectoryOf(destination) + match->Name : std::string(destination);
        struct stat sourceInfo, targetInfo;
        if (stat(source.c_str(), &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode))
            continue;
        bool targetExists = stat(target.c_str(), &targetInfo) == 0;
        bool copy = !targetExists || (rules & HomePageCopyAlways);
        bool sourceNewer = false;
        if (!copy) {
            // Stays false when the copy is already decided, and later serves as the tie value of
            // the version check.
            sourceNewer = targetInfo.st_mtime < sourceInfo.st_mtime;
            copy = sourceNewer && (rules & HomePageCopyNewer);
        }
        // Comes last because it opens and reads both files. With equal versions the later
        // modification time decides: a newer source supersedes the target even when
        // HomePageCopyNewer is not set.
        if (!copy && (rules & HomePageCopyVersion))
            copy = CheckHomePageVersion(&ws->MemoryRoot, &ws->MemoryGroup, source.c_str(), target.c_str(),
                                        sourceNewer ? 1 : 0) != 0;
        // Only a target that exists can be superseded; a missing one is not listed.
        if (copy && targetExists) {
            SupersededFile* node = static_cast<SupersededFile*>(
                TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(SupersededFile), tag, __LINE__));
            node->Path = TzkWexoDuplicateString(target.c_str(), &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
            node->Length = static_cast<uint32_t>(target.size());
            node->ModificationTime = targetInfo.st_mtime;
            // The node is filled before the section is entered, so the lock covers just the
            // linking at the head of the list.
            OSCriticalSection(SectionWorkingSet, tag, __LINE__);
            node->Next = ws->SupersededFiles;
            ws->SupersededFiles = node;
            OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        } else if (DebugCategoryEnabled(DebugStartup)) {
            TzkWexoDebugPrint("%s: %s exists\n", "ExamineHomePageFile", target.c_str());
        }
    }
    OSFindClose(search);
    delete match;
}

void ExamineHomePageFiles(WorkingSet* ws) {
    if (!ws || !ws->StartupInfo)
        return;
    unsigned long position = 0;
    int length = 0;
    unsigned rules = 0;
    char name[260];
    // The position carries the walk from one call to the next. A zero length ends it, whereas an
    // empty name with a length is only skipped.
    for (;;) {
        ApplyHomePageFiles(ws, &position, &length, name, sizeof name, &rules);
        if (length == 0)
            break;
        if (!name[0])
            continue;
        std::string source = std::string(ws->StartupInfo->ExtensionBase) + "/" + name;
        std::string destination = std::string(ws->StartupInfo->WBEMDirectory) + "/homepage/" + name;
        ExamineHomePageFile(ws, source.c_str(), destination.c_str(), rules);
    }
}

int AddHomePageFile(WorkingSet* ws, const char* directory, const char* fileName) {
    if (!ws || !directory || !fileName)
        return 1;
    int result = 0;
    // Search and insertion share one stay in the section; otherwise two threads could both miss a
    // pair and add it twice.
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool listed = false;
    // Case is ignored in both parts, so "/A" with "x.zip" matches "/a" with "X.ZIP".
    for (HomePageFile* node = ws->HomePageFiles; node && !listed; node = node->Next)
        listed = SameTextIgnoringCase(node->Directory, directory) && SameTextIgnoringCase(node->FileName, fileName);
    if (!listed) {
        HomePageFile* node = static_cast<HomePageFile*>(
            TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(HomePageFile), tag, __LINE__));
        node->Directory = TzkWexoDuplicateString(directory, &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
        node->FileName = TzkWexoDuplicateString(fileName, &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
        // The node is linked only once both strings exist, so a walk of the list finds no entry
        // with a null part.
        if (!node->Directory || !node->FileName) {
            result = 1;
        } else {
            node->Next = ws->HomePageFiles;
            ws->HomePageFiles = node;
        }
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return result;
}
