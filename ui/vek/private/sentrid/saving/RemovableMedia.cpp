// The diskette and USB-key mounts and the profile translator's start.
#include "ui/vek/private/sentrid/saving/RemovableMedia.h"

#include "xml/DebugOutput.h"
#include "platform/outside/FixedPath.h"
#include "platform/outside/OutsideProgram.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

// The trailing slash matters to RemovableMediaFilePath, which compares whole prefixes; mountPoint
// names the same directory without it, the form given to mount and umount.
const char* const floppyPath = "/mnt/floppy/";
const char* const mountPoint = "/mnt/floppy";
const char* const scsiList = "/proc/scsi/scsi";
constexpr int mountTimeoutMs = 60 * 1000;
constexpr int toolTimeoutMs = 30 * 1000;
constexpr int translatorTimeoutMs = 10 * 60 * 1000;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // getline splits at the line feed only, so text with CR LF endings would otherwise keep a
        // carriage return on each line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tool's listing; empty, with the cause in the debug output, when it
// could not be read whole (a listing cut short may name the wrong device)
// or the tool failed (what it printed before is no answer).
std::string ToolOutput(const char* tool) {
    std::string output;
    OutsideProgramResult result = RunOutsideProgramOutput({tool}, toolTimeoutMs, output);
    if (!result.started || result.outputLost || result.timedOut || result.exitCode != 0) {
        dbgprintf("%s %s\n", tool, OutsideProgramFailure(result).c_str());
        // With an empty listing GenericDevice or BlockDevice finds nothing, and MountUsbKey then
        // returns 1 instead of mounting.
        output.clear();
    }
    return output;
}

// Gives 0 only for a program that started and ended with exit code 0; a failed start or a negative
// code becomes 1.
int ExitStatus(const OutsideProgramResult& result) {
    if (!result.started || result.exitCode < 0)
        return 1;
    return result.exitCode;
}

}  // namespace

std::string GetPathToFloppy() { return floppyPath; }

std::string RemovableMediaFilePath(const std::string& name) {
    // The search may match at position 0 only: "/mnt/floppy/a.html" gets the root prefix,
    // "/mnt/floppy2/a.html" stays as it is.
    return name.rfind(floppyPath, 0) == 0 ? FixedPath(name) : name;
}

int MountFloppy() { return MountFloppyFailure().empty() ? 0 : 1; }

std::string MountFloppyFailure() {
    std::string target = FixedPath(mountPoint);
    // Given the mount point alone, mount takes the device from the system's fstab.
    OutsideProgramOutput floppy = RunOutsideProgramWithText({"mount", target}, "", mountTimeoutMs);
    // The USB key is tried only after the diskette failed, and the cause reported below is still
    // that of the diskette attempt.
    if (ExitStatus(floppy.result) == 0 || MountUsbKey() == 0)
        return "";
    std::string why;
    if (!floppy.result.started)
        why = "\"mount\" could not be started";
    else if (floppy.result.outputLost)
        why = "\"mount\" " + OutsideProgramFailure(floppy.result);
    else if (floppy.result.timedOut)
        why = "\"mount\" did not end";
    else {
        std::vector<std::string> lines = Lines(floppy.err);
        why = lines.empty() || lines.front().empty()
                  ? "\"mount\" ended with status " + std::to_string(floppy.result.exitCode)
                  : lines.front();
    }
    return "No diskette and no USB storage device could be mounted on " + target + " (" + why + ")";
}

std::string UsbHostName(const std::string& list) {
    std::string host;
    for (const std::string& line : Lines(list)) {
        // The host is remembered until a later line names USB: "Host: scsi2 Channel: 00" yields
        // "scsi2", the five characters from position 6.
        if (line.find("Host:") != std::string::npos)
            host = line.size() > 6 ? line.substr(6, 5) : "";
        // Only a listed USB device names a host: without one the last host
        // would be a fixed disk, which must never be mounted here.
        if (line.find("USB") != std::string::npos)
            return host;
    }
    return "";
}

std::string GenericDevice(const std::string& sgScan, const std::string& host) {
    std::string device;
    // An empty search text is found in every line, so without this check the last listed device
    // would be chosen.
    if (host.empty())
        return device;
    for (const std::string& line : Lines(sgScan))
        if (line.find(host) != std::string::npos)
            device = line.substr(0, line.find(':'));
    // For the host "scsi2" the line "/dev/sg1: scsi2 channel=0" gives "/dev/sg1".
    return device;
}

std::string BlockDevice(const std::string& sgMap, const std::string& generic) {
    std::string device;
    if (generic.empty())
        return device;
    for (const std::string& line : Lines(sgMap))
        if (line.find(generic) != std::string::npos)
            device = line.size() >= generic.size() ? line.substr(line.size() - generic.size()) : line;
    return device;
}

// Checks the form of the name only; that the device is a USB one follows from UsbHostName.
// "/dev/sda1" passes, "/dev/sd1" lacks a letter, and "/dev/sda1x" stops before its end.
bool IsUsbBlockDevice(const std::string& device) {
    const std::string head = "/dev/sd";
    if (device.compare(0, head.size(), head) != 0)
        return false;
    std::string::size_type at = head.size(), letters = at;
    while (at < device.size() && device[at] >= 'a' && device[at] <= 'z')
        ++at;
    if (at == letters)
        return false;
    while (at < device.size() && device[at] >= '0' && device[at] <= '9')
        ++at;
    return at == device.size();
}

// Each step's result is the search key of the next, and an empty one carries through to the check
// of the block device.
int MountUsbKey() {
    std::string host = UsbHostName(ReadText(FixedPath(scsiList)));
    std::string generic = GenericDevice(ToolOutput("./sg_scan"), host);
    std::string block = BlockDevice(ToolOutput("./sg_map"), generic);
    if (!IsUsbBlockDevice(block)) {
        dbgprintf("no USB storage device to mount (found \"%s\")\n", block.c_str());
        return 1;
    }
    std::string target = FixedPath(mountPoint);
    std::printf("mount %s %s\n", block.c_str(), target.c_str());
    // Flushed so that the line does not wait in the buffer while mount runs.
    std::fflush(stdout);
    return ExitStatus(RunOutsideProgram({"mount", block, target}, mountTimeoutMs));
}

int UMountFloppy() {
    // The result is ignored, since DisketteMount also unmounts after a failed mount, when there
    // may be nothing to unmount.
    RunOutsideProgram({"umount", FixedPath(mountPoint)}, mountTimeoutMs);
    return 1;
}

int RunProfileTranslator(const std::string& profile) {
    // Waits at most ten minutes; the returned 1 does not tell how the translator ended.
    RunOutsideProgram({"./plancast", profile}, translatorTimeoutMs);
    return 1;
}
