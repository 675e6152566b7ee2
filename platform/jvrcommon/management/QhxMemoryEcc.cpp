// The memory-error side of the hardware-access layer: the machine-wide ECC
// correction threshold and the query for corrected memory errors.
#include "platform/jvrcommon/qhx.h"

#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/machine/MachineState.h"
#include "platform/jvrcommon/management/MemoryCorrections.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

const char* const thresholdFile = "ecc-threshold";
const char* const thresholdHistoryFile = "ecc-threshold.log";

// A decimal number of at most 32 bits, blanks around it allowed.
bool ParseThreshold(const std::string& text, unsigned& value) {
    std::string::size_type begin = text.find_first_not_of(" \t\r\n");
    std::string::size_type end = text.find_last_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return false;
    std::string digits = text.substr(begin, end - begin + 1);
    // Ten digits are enough for 4294967295 and keep strtoull from overflowing. Leading zeros count
    // towards the limit.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 10)
        return false;
    unsigned long long number = std::strtoull(digits.c_str(), nullptr, 10);
    // Catches ten-digit numbers that are still too large, such as 4294967296.
    if (number > 0xFFFFFFFFull)
        return false;
    value = static_cast<unsigned>(number);
    return true;
}

// A wanted value of -1 matches every logged one.
bool Matches(int wanted, int logged) { return wanted == -1 || wanted == logged; }

}  // namespace

// The state file goes before the profile's. One that is present but does not parse gives false
// without falling back to the profile, and the caller's value stays as it was.
bool qhxKrevGetEccThreshold(unsigned* threshold) {
    if (!threshold)
        return false;
    std::string text;
    if (ReadMachineStateFile(thresholdFile, text) || ReadProfileText(thresholdFile, text))
        return ParseThreshold(text, *threshold);
    return false;
}

// The history line is appended even when the threshold file could not be written; true needs both
// to succeed.
bool qhxKrevSetEccThreshold(unsigned threshold) {
    std::string text = std::to_string(threshold);
    bool written = WriteMachineStateFile(thresholdFile, text + "\n");
    return AppendMachineStateLine(thresholdHistoryFile, text) && written;
}

// The structure is both question and answer. Asking for board -1, module 3 with "0 3" and "1 3"
// logged returns the oldest match, board 0. A match overwrites the -1, so it must be set again
// before the next query; without a match nothing changes.
bool qhxWasMemoryCorrected(CORRECTED_MEMORY_INFO* info) {
    if (!info)
        return false;
    for (const MemoryCorrection& correction : ReadMemoryCorrections()) {
        if (Matches(info->board, correction.board) && Matches(info->module, correction.module)) {
            info->board = correction.board;
            info->module = correction.module;
            return true;
        }
    }
    return false;
}
