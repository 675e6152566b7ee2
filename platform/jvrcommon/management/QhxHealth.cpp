// The maker's health driver of the machine: whether it is there, and the
// Tenacore-memory information it hands out. Only a profile describes it.
#include "platform/jvrcommon/qhx.h"

#include "platform/jvrcommon/machine/MachineProfile.h"

namespace {
const char* const healthMarkerFile = "health-driver";
const char* const tenacoreMemoryFile = "tenacore-memory.xml";
}  // namespace

bool qhxIsHealthAvailable() {
    std::string ignored;
    return ReadProfileText(healthMarkerFile, ignored);
}

std::string qhxGetTenacoreMemoryInfo() {
    std::string text;
    return ReadProfileText(tenacoreMemoryFile, text) ? text : std::string();
}
