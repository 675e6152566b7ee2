/*
 * Picks the state directory from the environment and replaces state files whole. The new text goes
 * to a temporary file beside the target and is then renamed over it, so a reader finds the old
 * text or the new, not a part.
 */
#include "MachineState.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace {
const char* const stateSetting = "SENTRID_STATE_DIR";
const char* const defaultStateDirectory = "machine-state";
}  // namespace

std::string MachineStateDirectory() {
    const char* setting = std::getenv(stateSetting);
    // A variable set to the empty string counts as unset.
    return setting && *setting ? setting : defaultStateDirectory;
}

bool WriteMachineStateFile(const std::string& name, const std::string& text) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path directory = MachineStateDirectory();
    fs::create_directories(directory, error);
    if (error)
        return false;
    fs::path target = directory / name;
    fs::path temporary = directory / (name + ".tmp" + std::to_string(getpid()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes buffered text, so a late write error shows in the test below.
        out.close();
        if (!out) {
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}
