// The floppy that a station's output prefix may lie on: mounted for the
// run and unmounted after a completed one.
#pragma once

#include <string>

namespace plancast {

// "/mnt/floppy/": an output prefix holding it lies on the floppy.
std::string GetPathToFloppy();
// Runs "mount /mnt/floppy" (the mount point under the system's root
// prefix) and gives the program's exit code (non-zero when it failed or
// could not run).
int MountFloppy();
// Runs "umount /mnt/floppy" the same way; always 1.
int UMountFloppy();

}  // namespace plancast
