/*
 * Opens a file under a share lock and tries again about once a second while the failure may still
 * pass. Each failed open is sorted by its errno: a missing file, an existing one and a lasting
 * error return at once, and the rest is waited out until the caller's seconds are used up. No
 * state is kept between calls.
 */
#include "webserver/core/SharedFileOpen.h"

#include "webserver/core/DebugLog.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSText.h"
#include "webserver/os/OSThreads.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iterator>

namespace {

// Errors that no wait mends: the file's disk or place refuses the open
// itself. A lock another holder keeps (EAGAIN, EACCES) is waited for.
const int lastingErrors[] = {EROFS, EISDIR, ENOTDIR, ELOOP, ENAMETOOLONG, ENOSPC, EDQUOT};

bool Lasting(int error) {
    return std::find(std::begin(lastingErrors), std::end(lastingErrors), error) != std::end(lastingErrors);
}

}  // namespace

int TzkWexoOpenSharedFileWithWait(char* path, int flags, int lockType, int mode, int waitSeconds) {
    if (!path)
        return -1;
    // Changes the caller's buffer in place, so the path must be writable memory and not a literal.
    OSFixPath(path);
    time_t start = time(nullptr);
    int lastError = 0;
    for (;;) {
        int fd = sopen(path, flags, lockType, mode);
        if (fd >= 0)
            return fd;
        // Taken at once, because the debug output may change errno; the early returns put it back
        // for the caller.
        int error = errno;
        if (error == ENOENT) {
            if (DebugCategoryEnabled(DebugInformation))
                TzkWexoDebugPrint("TzkWexoOpenSharedFileWithWait: %s file not found\n", path);
            errno = error;
            return -1;
        }
        if (error == EEXIST) {
            if (DebugCategoryEnabled(DebugInformation))
                TzkWexoDebugPrint("TzkWexoOpenSharedFileWithWait: %s file already exists\n", path);
            errno = error;
            return -1;
        }
        if (Lasting(error)) {
            if (DebugCategoryEnabled(DebugInformation))
                TzkWexoDebugPrint("TzkWexoOpenSharedFileWithWait: %s cannot be opened, error %d\n", path, error);
            errno = error;
            return -1;
        }
        // Told only when the error differs from the last one, so a long wait on one lock gives one
        // line.
        if (error != lastError && DebugCategoryEnabled(DebugInformation | DebugThreads))
            TzkWexoDebugPrint("TzkWexoOpenSharedFileWithWait: %s file blocked, error %08X\n", path,
                              static_cast<unsigned>(error));
        lastError = error;
        // Checked after the open, so the file is tried at least once even with 0 seconds. With 3
        // seconds and a start at 100, a failure at 102 naps and tries again, and one at 103 gives
        // up.
        if (waitSeconds == 0 || time(nullptr) - start >= waitSeconds)
            return -1;
        // A short nap rather than a spin: the lock holder gets the processor.
        OSSleep(1);
    }
}
