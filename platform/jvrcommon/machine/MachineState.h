// The writable state of the simulated machine: what the hardware-access layer
// would hand to a device (pages for the remote-management board, and later
// CMOS bytes, port writes, log entries) lands in files of a state directory,
// never on the real machine.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <string>

// The setting SENTRID_STATE_DIR when set, else "machine-state" in the working
// directory (the program's directory).
JVRCOMMON_API std::string MachineStateDirectory();

// Replaces the state file `name` with `text`, creating the state directory
// when it is missing; a reader never sees half a file. False on failure.
JVRCOMMON_API bool WriteMachineStateFile(const std::string& name, const std::string& text);

// Appends `line` and a line break to the state file `name` in one write, so
// that writers in several processes never interleave within a line. False on
// failure.
JVRCOMMON_API bool AppendMachineStateLine(const std::string& name, const std::string& line);

// The whole state file `name`; false when it is missing. One that cannot be
// read raises JvrError as ReadWholeMachineFile (MachineProfile.h) does.
JVRCOMMON_API bool ReadMachineStateFile(const std::string& name, std::string& text);

// The lock file `name` of the state directory, held between processes from
// construction to destruction. Without it (the directory cannot be written)
// the holder goes ahead under its own process's lock only.
class JVRCOMMON_API MachineStateLock {
public:
    explicit MachineStateLock(const std::string& name);
    ~MachineStateLock();
    MachineStateLock(const MachineStateLock&) = delete;
    MachineStateLock& operator=(const MachineStateLock&) = delete;

private:
    int descriptor = -1;
};
