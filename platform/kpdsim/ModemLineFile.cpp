// Where a pseudo-terminal's modem-control lines are kept, and reading and
// writing them.
#include "platform/kpdsim/ModemLineFile.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kpdsim {

namespace {

// The kernel's pseudo-terminal slaves (Unix 98): majors 136 to 143.
const unsigned firstSlaveMajor = 136;
const unsigned lastSlaveMajor = 143;

std::string StateDirectory() {
    // An empty variable counts as unset. The fallback is relative, so without the variable the
    // writer and the reader meet only if they share a working directory.
    const char* state = std::getenv("SENTRID_STATE_DIR");
    return state && *state ? state : "machine-state";
}

std::string FileOfNumber(unsigned long number) { return StateDirectory() + "/modem-lines/" + std::to_string(number); }

}  // namespace

std::string ModemLineFileOfDevice(unsigned long device) {
    unsigned major = ::major(device);
    if (major < firstSlaveMajor || major > lastSlaveMajor)
        return "";
    // Each major spans 256 numbers: major 137, minor 3 gives 1 * 256 + 3 = 259.
    return FileOfNumber((major - firstSlaveMajor) * 256UL + ::minor(device));
}

std::string ModemLineFileOfSlave(const std::string& slavePath) {
    struct stat slave {};
    // stat follows symbolic links, so a link to a slave yields the slave's own file.
    if (stat(slavePath.c_str(), &slave) != 0 || !S_ISCHR(slave.st_mode))
        return "";
    return ModemLineFileOfDevice(slave.st_rdev);
}

int ReadModemLines(const std::string& file) {
    std::ifstream in(file);
    int lines = 0;
    // The stream's state decides, since an overflowing number fails yet leaves a nonzero value.
    return in >> lines ? lines : 0;
}

bool WriteModemLines(const std::string& file, int lines) {
    std::string directory = file.substr(0, file.rfind('/'));
    mkdir(StateDirectory().c_str(), 0755);
    mkdir(directory.c_str(), 0755);
    // The process id keeps processes apart; threads of one process share this name and must take
    // turns.
    std::string temporary = file + ".new" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (!(out << lines << "\n") || !out.flush())
            return false;
    }
    // Renaming within one directory is atomic, so a polling reader never meets a half-written
    // number.
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace kpdsim
