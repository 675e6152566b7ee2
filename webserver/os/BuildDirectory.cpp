/*
 * Makes the directories of a path by calling mkdir on each longer prefix in turn, taking one that
 * already exists as success; the locked entry point only wraps this walk.
 */
#include "webserver/os/BuildDirectory.h"

#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSDebugOutput.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

int TzkWexoUnsafeBuildDirectoryEx(const char* path, int trace) {
    if (!path || !*path)
        return 0;
    std::string text(path);
    size_t last = text.find_last_of('/');
    // With no slash, or only the leading one, there is nothing to make, and this counts as
    // success.
    if (last == std::string::npos || last == 0)
        return 1;
    // Each component is traced as it is entered, and as it is made first
    // when it is missing; the process's current directory stays as it is.
    bool traced = trace && OSDebugEnabled(OSDebugIsapi);
    size_t start = 1;
    // For "/a/b/c.log", last is 4, so the prefixes are "/a" and "/a/b"; "c.log" is never made.
    for (size_t slash = text.find('/', 1); slash != std::string::npos && slash <= last;
         start = slash + 1, slash = text.find('/', slash + 1)) {
        std::string directory = text.substr(0, slash);
        std::string component = text.substr(start, slash - start);
        if (component.empty())
            continue;
        if (traced)
            OSDebugPrint("%s: _chdir '%s'\n", "TzkWexoUnsafeBuildDirectoryEx", component.c_str());
        if (mkdir(directory.c_str(), 0775) == 0) {
            // The umask can take bits from mkdir's mode; chmod sets them regardless.
            chmod(directory.c_str(), 0775);
            if (traced) {
                OSDebugPrint("%s: _mkdir '%s'\n", "TzkWexoUnsafeBuildDirectoryEx", component.c_str());
                OSDebugPrint("%s: _chdir '%s'\n", "TzkWexoUnsafeBuildDirectoryEx", component.c_str());
            }
        } else if (errno != EEXIST) {
            return 0;
        }
    }
    // EEXIST is also given for a plain file, so the last prefix must prove to be a directory.
    struct stat info;
    return stat(text.substr(0, last).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int BuildDirectory(const char* path) {
    OSCriticalSection(SectionSharedFiles, "builddir", __LINE__);
    int result = TzkWexoUnsafeBuildDirectoryEx(path, 1);
    OSEndCriticalSection(SectionSharedFiles, "builddir", __LINE__);
    return result;
}
