#include "BuildDirectory.h"

#include "OSCriticalSections.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

int TzkWexoUnsafeBuildDirectoryEx(const char* path, int /*flags*/) {
    if (!path || !*path)
        return 0;
    std::string text(path);
    size_t last = text.find_last_of('/');
    if (last == std::string::npos || last == 0)
        return 1;
    for (size_t slash = text.find('/', 1); slash != std::string::npos && slash <= last;
         slash = text.find('/', slash + 1)) {
        std::string directory = text.substr(0, slash);
        if (mkdir(directory.c_str(), 0775) == 0)
            chmod(directory.c_str(), 0775);
        else if (errno != EEXIST)
            return 0;
    }
    struct stat info;
    return stat(text.substr(0, last).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int BuildDirectory(const char* path) {
    OSCriticalSection(SectionSharedFiles, "builddir", __LINE__);
    int result = TzkWexoUnsafeBuildDirectoryEx(path, 0);
    OSEndCriticalSection(SectionSharedFiles, "builddir", __LINE__);
    return result;
}
