/*
 * Keeps small named files in one state directory, whose path is worked out afresh from the
 * environment on each call. Whole-file writes go through a temporary file and a rename, while line
 * appends go straight to the file. Reading does not create the directory. The read and write
 * functions take no lock themselves, so a caller that reads, changes and writes back must hold a
 * MachineStateLock around all of it.
 */
#include "platform/jvrcommon/machine/MachineState.h"

#include "platform/jvrcommon/machine/MachineProfile.h"
#include "xml/FileLock.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {
const char* const stateSetting = "SENTRID_STATE_DIR";
const char* const defaultStateDirectory = "machine-state";

// The state directory, created when it is missing; false when it cannot be.
bool MakeStateDirectory(std::filesystem::path& directory) {
    std::error_code error;
    directory = MachineStateDirectory();
    std::filesystem::create_directories(directory, error);
    return !error;
}

}  // namespace

std::string MachineStateDirectory() {
    const char* setting = std::getenv(stateSetting);
    // A setting that is present but empty counts as unset.
    return setting && *setting ? setting : defaultStateDirectory;
}

bool WriteMachineStateFile(const std::string& name, const std::string& text) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path directory;
    if (!MakeStateDirectory(directory))
        return false;
    fs::path target = directory / name;
    // Lies beside the target so that the rename stays within one file system. The process id keeps
    // processes apart: "log" in process 812 becomes "log.tmp812".
    fs::path temporary = directory / (name + ".tmp" + std::to_string(getpid()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes the buffer, so a late write error shows in the stream before the rename.
        out.close();
        if (!out) {
            // The cause is taken first because the removal may change errno.
            int cause = errno ? errno : EIO;
            fs::remove(temporary, error);
            errno = cause;
            return false;
        }
    }
    fs::rename(temporary, target, error);
    if (error) {
        int cause = error.value();
        fs::remove(temporary, error);
        errno = cause;
        return false;
    }
    return true;
}

bool AppendMachineStateLine(const std::string& name, const std::string& line) {
    std::filesystem::path directory;
    if (!MakeStateDirectory(directory))
        return false;
    std::string text = line + "\n";
    int fd = ::open((directory / name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ssize_t written;
    // Only an interrupted write that stored nothing is repeated. A short write counts as failure,
    // since its remainder could land behind another process's line.
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    bool whole = written == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && whole;
}

bool ReadMachineStateFile(const std::string& name, std::string& text) {
    return ReadWholeMachineFile((std::filesystem::path(MachineStateDirectory()) / name).string(), text);
}

MachineStateLock::MachineStateLock(const std::string& name) {
    // Opened in place, never replaced: every holder must lock the same file.
    std::filesystem::path directory;
    if (MakeStateDirectory(directory))
        descriptor = ::open((directory / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor >= 0 && lockfile(descriptor) != 0) {
        ::close(descriptor);
        // Tells the destructor that no lock is held.
        descriptor = -1;
    }
}

MachineStateLock::~MachineStateLock() {
    if (descriptor >= 0) {
        unlockfile(descriptor);
        ::close(descriptor);
    }
}
