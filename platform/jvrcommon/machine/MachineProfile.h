// Where the hardware-access layer takes a machine's data from. In this order:
// 1. the machine profile named by the setting SENTRID_MACHINE (a directory);
// 2. the real machine, when Linux lets the process read its SMBIOS table
//    (/sys/firmware/dmi/tables/DMI);
// 3. the default profile: the directory "machines/default" beside
//    libjvrcommon.so (the build copies platform/machines there).
// A profile is a directory of plain files (smbios.bin: a raw SMBIOS table).
// Only this library reads them; components ask the qhx calls.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <cstdint>
#include <string>
#include <vector>

struct JVRCOMMON_API MachineSource {
    enum Kind { NamedProfile, RealMachine, DefaultProfile };

    Kind kind = DefaultProfile;
    std::string directory;  // the profile's directory; empty for the real machine

    // "profile /path", "this machine" or "default profile /path".
    std::string Describe() const;
    bool operator==(const MachineSource& other) const { return kind == other.kind && directory == other.directory; }
};

// The rule above with its inputs given: the setting's value (null or empty
// when unset), the path of the real machine's SMBIOS table and the default
// profile's directory.
JVRCOMMON_API MachineSource ChooseMachine(const char* setting, const std::string& realSmbiosTable,
                                          const std::string& defaultProfile);

// The source now, from the process's setting. Each new choice is written to
// the debug output once.
JVRCOMMON_API MachineSource CurrentMachine();

// The default profile's directory (see above).
JVRCOMMON_API std::string DefaultProfileDirectory();

// The whole file at `path`, at most `largest` bytes (below 0: any size).
// False when it does not exist (ENOENT, or ENOTDIR: a part of its path is a
// file) or is larger; a file
// that cannot be read for any other cause (too many open files, no memory,
// an I/O error, a directory in its place) raises JvrError "Machine data
// unreadable" with the file and the cause: a shortage is no missing file.
JVRCOMMON_API bool ReadWholeMachineFile(const std::string& path, std::string& text, long long largest = -1);

// Reads one kind of data: the file `profileFile` of a profile, or `realPath`
// on the real machine. False when it is missing or larger than any table the
// system reads (16 MB), and on the real machine also when the system keeps
// it from this process (EACCES, EPERM); a file that cannot be read for any
// other cause raises JvrError as ReadWholeMachineFile does.
JVRCOMMON_API bool ReadMachineFile(const MachineSource& source, const std::string& profileFile,
                                   const std::string& realPath, std::vector<uint8_t>& bytes);

// The profile's file `profileFile` as it stands: data that only a simulated
// machine has (the real machine offers none of it to this layer). False on
// the real machine and when the file is missing; one that cannot be read
// raises JvrError as ReadWholeMachineFile does.
JVRCOMMON_API bool ReadProfileText(const std::string& profileFile, std::string& text);

// Fixed system files (such as "/proc/tty/driver/serial") of the machine. A
// profile keeps its copy under "root/" ("root/proc/tty/driver/serial"):
// ProfileRootName gives that name inside the profile, MachineRootFile the
// path to open: the profile's copy, or on the real machine the file itself
// behind the root prefix (FixedPath.h).
JVRCOMMON_API std::string ProfileRootName(const std::string& absolutePath);
JVRCOMMON_API std::string MachineRootFile(const MachineSource& source, const std::string& absolutePath);

// Paths of the real machine's data.
JVRCOMMON_API extern const char* const realSmbiosTablePath;
