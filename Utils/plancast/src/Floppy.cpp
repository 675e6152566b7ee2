// Mounting and unmounting the floppy through the outside programs `mount`
// and `umount`, found by PATH and given their arguments without a shell.
#include "Utils/plancast/src/Floppy.h"

#include "platform/outside/FixedPath.h"
#include "platform/outside/OutsideProgram.h"

namespace plancast {

namespace {

const char* const floppyPath = "/mnt/floppy/";
const char* const mountPoint = "/mnt/floppy";
// A drive that does not answer must not hold the station for ever.
constexpr int mountTimeoutMs = 60 * 1000;

}  // namespace

std::string GetPathToFloppy() { return floppyPath; }

int MountFloppy() {
    OutsideProgramResult result = RunOutsideProgram({"mount", FixedPath(mountPoint)}, mountTimeoutMs);
    return result.started && result.exitCode >= 0 ? result.exitCode : 1;
}

int UMountFloppy() {
    RunOutsideProgram({"umount", FixedPath(mountPoint)}, mountTimeoutMs);
    return 1;
}

}  // namespace plancast
