// The ROM environment variables of the machine: the profile's ev.xml, handed
// out as it stands. The real machine offers none to this layer.
#include "qhx.h"

#include "MachineProfile.h"

std::string qhxGetEVResourceInfo() {
    std::vector<uint8_t> bytes;
    MachineSource source = CurrentMachine();
    if (source.kind == MachineSource::RealMachine || !ReadMachineFile(source, "ev.xml", "", bytes))
        return std::string();
    return std::string(bytes.begin(), bytes.end());
}
