// The log of corrected memory errors in the machine's state directory.
#include "platform/jvrcommon/management/MemoryCorrections.h"

#include "platform/jvrcommon/machine/MachineState.h"

#include <sstream>
#include <string>

namespace {
const char* const correctionsFile = "corrected-memory.log";
}

bool LogMemoryCorrection(int board, int module) {
    // Board 0, module 3 becomes the line "0 3"; the blank is what lets the reader split the
    // numbers again.
    return AppendMachineStateLine(correctionsFile, std::to_string(board) + " " + std::to_string(module));
}

std::vector<MemoryCorrection> ReadMemoryCorrections() {
    std::vector<MemoryCorrection> corrections;
    std::string text;
    if (!ReadMachineStateFile(correctionsFile, text))
        return corrections;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        MemoryCorrection correction{};
        std::string rest;
        // Both numbers must parse and the read of a third word must fail: "1 2" is kept, while "1"
        // and "1 2 x" are dropped.
        if (fields >> correction.board >> correction.module && !(fields >> rest))
            corrections.push_back(correction);
    }
    return corrections;
}
