// Corrected memory errors of the simulated machine. The memory-test driver's
// stand-in logs each correction it simulates; the common library's
// corrected-memory query reads them back. They are kept in the state file
// "corrected-memory.log" (MachineState.h), one correction a line:
// "<board> <module>" in decimal.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <vector>

struct MemoryCorrection {
    int board;
    int module;
    bool operator==(const MemoryCorrection& other) const { return board == other.board && module == other.module; }
};

// Adds one correction to the log; false when it cannot be written.
JVRCOMMON_API bool LogMemoryCorrection(int board, int module);

// Every correction logged, oldest first; lines that are not two numbers are
// passed over. Empty when nothing was logged.
JVRCOMMON_API std::vector<MemoryCorrection> ReadMemoryCorrections();
