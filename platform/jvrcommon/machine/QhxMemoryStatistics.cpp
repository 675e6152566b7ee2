// The operating system's memory statistics of the machine: on the real
// machine what the kernel's sysinfo gives, on a profile the profile's copy of
// the kernel's "/proc/meminfo" ("root/proc/meminfo", the lines "Name: <n> kB").
#include "platform/jvrcommon/qhx.h"

#include "platform/jvrcommon/machine/MachineProfile.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

const char* const memInfoPath = "/proc/meminfo";

// The meminfo lines each statistic comes from.
struct MemInfoRow {
    const char* name;
    unsigned long sysinfo::*statistic;
};

const MemInfoRow memInfoRows[] = {
    {"MemTotal", &sysinfo::totalram},   {"MemFree", &sysinfo::freeram},     {"Shmem", &sysinfo::sharedram},
    {"Buffers", &sysinfo::bufferram},   {"SwapTotal", &sysinfo::totalswap}, {"SwapFree", &sysinfo::freeswap},
    {"HighTotal", &sysinfo::totalhigh}, {"HighFree", &sysinfo::freehigh},
};

// The statistics of a meminfo text, in units of 1 K; false when it holds no
// "MemTotal" line.
bool ParseMemInfo(const std::string& text, struct sysinfo& statistics) {
    statistics = {};
    statistics.mem_unit = 1024;
    bool total = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::string::size_type colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        for (const MemInfoRow& row : memInfoRows) {
            if (name != row.name)
                continue;
            char* end = nullptr;
            unsigned long value = std::strtoul(line.c_str() + colon + 1, &end, 10);
            if (end == line.c_str() + colon + 1)
                break;
            statistics.*row.statistic = value;
            total = total || row.statistic == &sysinfo::totalram;
        }
    }
    return total;
}

}  // namespace

bool qhxGetMemoryStatistics(struct sysinfo* statistics) {
    MachineSource source = CurrentMachine();
    if (source.kind == MachineSource::RealMachine)
        return sysinfo(statistics) == 0;
    std::vector<uint8_t> bytes;
    if (!ReadMachineFile(source, ProfileRootName(memInfoPath), "", bytes))
        return false;
    return ParseMemInfo(std::string(bytes.begin(), bytes.end()), *statistics);
}
