// The ROM environment variables of the machine: the profile's ev.xml, handed
// out as it stands. The real machine offers none to this layer.
#include "qhx.h"

#include "MachineProfile.h"

std::string qhxGetEVResourceInfo() {
    std::string text;
    return ReadProfileText("ev.xml", text) ? text : std::string();
}
