// The floppy that a station's output prefix may lie on: mounted for the
// run and unmounted on every way out of it, so that a diskette taken out
// after a failed run is not left mounted with files half on it.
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

// Mounts the floppy when the prefix lies on it and unmounts it when the
// object goes.
class FloppyMount {
public:
    explicit FloppyMount(const std::string& outputPrefix);
    ~FloppyMount();
    FloppyMount(const FloppyMount&) = delete;
    FloppyMount& operator=(const FloppyMount&) = delete;

private:
    bool mounted = false;
};

}  // namespace plancast
