/*
 * Gives the process its debug output at startup and clears away the files that earlier runs left
 * behind. TzkWexoOpenDebugFile picks the output mode from the debug options, creates a ".bug" file
 * in the cache directory at most once, starts the output on it and then applies
 * homepage/debug.ini. The output has to start first, because the ini lines report each toggle by
 * printing. The file's path is the shared state, kept under debugPathLock. DeleteOldDebugFiles
 * works apart from this and needs only a working set with its startup information.
 */
#include "webserver/core/DebugFile.h"

#include "webserver/os/BuildDirectory.h"
#include "webserver/core/DebugLog.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSFindFile.h"
#include "webserver/os/OSText.h"
#include "webserver/core/SharedFileOpen.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/core/WexoStartupInfo.h"
#include "webserver/core/WorkingSet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int DebugFileTries = 100;
// Eight hours, measured from a file's last write.
constexpr long OldDebugFileSeconds = 28800;

std::mutex debugPathLock;
std::string debugFilePath;

std::string BaseDirectory() {
    char base[DebugPathMax + 1];
    return OSGetBaseDirectory(base, sizeof base);
}

bool FileExists(const std::string& path) {
    struct stat information;
    return stat(path.c_str(), &information) == 0;
}

// Creates a new ".bug" file exclusively; empty when none could be made.
std::string MakeDebugFile(const std::string& base) {
    std::string directory = base + "/cache/";
    BuildDirectory(directory.c_str());
    for (int attempt = 0; attempt < DebugFileTries; ++attempt) {
        char name[16];
        std::string path = directory + UniqueName(name) + ".bug";
        // O_EXCL makes creating the file the test for a free name, so two processes that draw the
        // same name cannot both get it.
        int fd = TzkWexoOpenSharedFileWithWait(&path[0], O_CREAT | O_EXCL | O_TRUNC | O_RDWR, OSLockWrite, 0664, 0);
        if (fd < 0) {
            // Saved at once, because printf and fflush may change errno before it is tested.
            int error = errno;
            std::printf("%s file in use %s", path.c_str(), CurrentTimeText());
            std::fflush(stdout);
            // Only a name that is taken is worth drawing again.
            if (error != EEXIST && error != EAGAIN && error != EACCES)
                return std::string();
            continue;
        }
        char line[DebugPathMax + 64];
        int length =
            std::snprintf(line, sizeof line, "TzkWexoOpenDebugFile: %s opened at %s", path.c_str(), CurrentTimeText());
        std::fputs(line, stdout);
        std::fflush(stdout);
        // strlen is used because snprintf returns the untruncated length, which could exceed the
        // buffer.
        if (length > 0 && write(fd, line, std::strlen(line)) < 0)
            length = 0;
        // The descriptor serves to claim the name and write the first line; StartDebugOutput is
        // later given the path.
        OSClose(fd);
        return path;
    }
    return std::string();
}

}  // namespace

std::string TzkWexoDebugFilePath() {
    std::lock_guard<std::mutex> hold(debugPathLock);
    // Returns a copy made under the lock, so the caller holds no reference to a string another
    // thread may be setting.
    return debugFilePath;
}

// The buffer receives the base directory whether or not a form is found; TzkWexoOpenDebugFile
// relies on this.
int DebugFormPresent(char* buffer, int size) {
    std::string base = BaseDirectory();
    if (buffer && size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), "%s", base.c_str());
    return FileExists(base + "/homepage/debug.frm") || FileExists(base + "/homepage/debug.zip") ? 1 : 0;
}

void TzkWexoOpenDebugFile(WEXOStartupInfo* info) {
    if (!info)
        return;
    char baseBuffer[DebugPathMax + 1];
    bool formPresent = DebugFormPresent(baseBuffer, sizeof baseBuffer) != 0;
    std::string base = baseBuffer;
    // Stored in the caller's structure, so an installation with a debug form and no options
    // behaves as if "<i>" had been given.
    if (!info->DebugOptions[0] && formPresent)
        std::snprintf(info->DebugOptions, sizeof info->DebugOptions, "%s", "<i>");
    int mode = 1;
    if (info->DebugOptions[0]) {
        if (info->DebugOptions[0] == '<') {
            const char* close = std::strchr(info->DebugOptions, '>');
            const char* i = std::strchr(info->DebugOptions, 'i');
            // The letter counts only inside the leading brackets: "<i>" gives -1, while "<o>i"
            // keeps 1. Without a closing '>' an 'i' anywhere counts.
            if (i && (!close || i < close))
                mode = -1;
        }
        // Held over both test and creation, so concurrent calls make one file. It must be released
        // at the end of this block, because TzkWexoDebugFilePath takes the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> hold(debugPathLock);
        if (debugFilePath.empty())
            debugFilePath = MakeDebugFile(base);
    }
    std::string path = TzkWexoDebugFilePath();
    // Without options or a form no file was made, and debug output is not started.
    if (path.empty())
        return;
    StartDebugOutput(nullptr, path.c_str(), mode);
    RunDebugIni(base.c_str());
}

void RunDebugIni(const char* baseDirectory) {
    if (!baseDirectory)
        return;
    std::string path = std::string(baseDirectory) + "/homepage/debug.ini";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return;
    char line[80];
    while (std::fgets(line, sizeof line, file)) {
        size_t length = std::strlen(line);
        // Trailing blanks would be compared as part of the name and spoil the match; leading ones
        // are kept.
        while (length > 0 && (line[length - 1] == ' ' || line[length - 1] == '\t' || line[length - 1] == '\n' ||
                              line[length - 1] == '\r'))
            line[--length] = '\0';
        if (length == 0)
            continue;
        if (OSStrnicmp(line, "EnablePrinterOutput", 19) == 0) {
            EnableDebugPrinter();
        } else {
            // The toggle drops the line's last character, its line end.
            std::string text = std::string(line) + "\n";
            ToggleDebugCategory(text.c_str());
        }
    }
    std::fclose(file);
    DebugShowCategories();
    // Opens the console here, with the ini settings in force, when step mode and the console are
    // on.
    DebugLabel("debugfile", __LINE__, "RunDebugIni\n");
}

void DeleteOldDebugFiles(WorkingSet* ws) {
    if (!ws || !ws->StartupInfo)
        return;
    std::string directory = std::string(ws->StartupInfo->WBEMDirectory) + "/cache";
    std::string pattern = directory + "/*.bug";
    time_t limit = time(nullptr) - OldDebugFileSeconds;
    bool traced = DebugCategoryEnabled(DebugConfiguration) != 0;
    if (traced)
        TzkWexoDebugPrint("%s[%dw]: %s\n", ws->Name, CurrentPort(ws), pattern.c_str());
    OSFileInfo* match = new OSFileInfo;
    OSClearFileInfo(match);
    OSSearchHandle search = OSFindFirstFile(pattern.c_str(), match);
    // A failed search starts at -1 and skips the loop; otherwise it runs while OSFindNextFile
    // returns 0.
    for (int more = search == OSNoSearch ? -1 : 0; more == 0; more = OSFindNextFile(search, match)) {
        bool old = match->WriteTime < limit;
        mode_t mode = match->Attributes;
        // The age comes from the last write, so a file still being written stays however long ago
        // it was created. Directories that match the pattern are left alone.
        if (old && S_ISREG(mode))
            unlink((directory + "/" + match->Name).c_str());
        // The five columns are a fixed dash, then H for a leading dot, D for a directory, R for
        // not writable by the owner and A for a regular file; an ordinary file shows as "----A".
        if (traced)
            TzkWexoDebugPrint("%s[%dw]: %c%c%c%c%c %s %s\n", ws->Name, CurrentPort(ws), '-',
                              match->Name[0] == '.' ? 'H' : '-', S_ISDIR(mode) ? 'D' : '-',
                              (mode & S_IWUSR) ? '-' : 'R', S_ISREG(mode) ? 'A' : '-', match->Name,
                              old ? "" : " newer");
    }
    OSFindClose(search);
    delete match;
}
