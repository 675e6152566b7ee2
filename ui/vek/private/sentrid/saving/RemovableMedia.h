// Removable media: the diskette, or else a USB key found through the
// kernel's SCSI list and the SCSI generic tools, mounted on "/mnt/floppy"
// (behind the root prefix), and the start of the profile translator. Every
// outside program runs from an argument vector: "mount" and "umount" by
// PATH, "./sg_scan", "./sg_map" and "./plancast" from the program's
// directory (the working directory).
#pragma once

#include <string>

// "/mnt/floppy/": the path names of the diskette start with it.
std::string GetPathToFloppy();
// 0 when the diskette, or else the USB key, is mounted on the mount point;
// otherwise not 0.
int MountFloppy();
// The same mount; empty when mounted, else what is missing: the mount
// point and the first line "mount" wrote on its error output (or how it
// ended).
std::string MountFloppyFailure();
// The exit status of mounting the USB key found through "/proc/scsi/scsi",
// "./sg_scan" and "./sg_map" (0 = mounted). A device that is not a whole
// "/dev/sd[a-z]+[0-9]*" is never mounted: the result is then 1.
int MountUsbKey();
// Unmounts the mount point; always 1.
int UMountFloppy();

// Mounts the diskette for a save under its path and unmounts it on every
// way out, so that a failed save does not leave it mounted (a mount that
// failed is unmounted too). Does nothing for a save elsewhere.
class DisketteMount {
public:
    explicit DisketteMount(bool onDiskette) : mounted(onDiskette) {
        if (mounted)
            failure = MountFloppyFailure();
    }
    ~DisketteMount() {
        if (mounted)
            UMountFloppy();
    }
    DisketteMount(const DisketteMount&) = delete;
    DisketteMount& operator=(const DisketteMount&) = delete;

    // Empty when mounted or not asked to mount; else what MountFloppyFailure
    // said is missing.
    const std::string& Failure() const { return failure; }

private:
    bool mounted;
    std::string failure;
};

// Runs "./plancast" with the profile file name as its one argument and
// waits for it; always 1.
int RunProfileTranslator(const std::string& profile);

// Where a saved file's name points: names on the diskette path are put
// behind the root prefix, any other name is used as it is.
std::string RemovableMediaFilePath(const std::string& name);

// The pieces of the USB search, each from one program's output: the SCSI
// host of the last "Host:" line up to the first line naming "USB" (none
// when no line names it); the
// generic device ("/dev/sgN") of the last sg_scan line naming the host; the
// block device at the end of the last sg_map line naming the generic device
// (none for an empty host or generic device).
std::string UsbHostName(const std::string& scsiList);
std::string GenericDevice(const std::string& sgScan, const std::string& host);
std::string BlockDevice(const std::string& sgMap, const std::string& generic);
// True for a whole "/dev/sd[a-z]+[0-9]*".
bool IsUsbBlockDevice(const std::string& device);
