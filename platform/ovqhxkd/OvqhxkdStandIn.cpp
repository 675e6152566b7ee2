// The check for the memory-test driver's stand-in in this process.
#include "platform/ovqhxkd/OvqhxkdStandIn.h"

#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/ovqhxkd/OvqhxkdProfile.h"

#include <dlfcn.h>

// Turns a described driver without its preloaded library into a message, by looking for a symbol
// instead of opening the node.
std::string MissingOvqhxkdStandIn() {
    std::optional<OvqhxkdProfile> profile = MachineOvqhxkdProfile();
    // RTLD_DEFAULT searches the libraries loaded at start-up, preloaded ones included; the marker
    // is only looked up, not called.
    if (!profile || !profile->present || dlsym(RTLD_DEFAULT, OvqhxkdStandInMarker))
        return "";
    return "The machine " + CurrentMachine().Describe() +
           " simulates the memory-test driver, and its stand-in libovqhxkd_preload.so is not loaded into this "
           "program (LD_PRELOAD): the tests that use the driver are not run";
}
