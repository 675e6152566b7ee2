// A machine profile of the storage component's tests in a scratch directory:
// the serial driver's list ("root/proc/tty/driver/serial") and the hardware
// resources ("hwresources.xml"), each left out when not given, with the
// settings that make the process use it and keep its state there.
#pragma once

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/WorkingDirectory.h"

#include <optional>
#include <string>

namespace storagetest {

// A hardware-resource document that lists a Digi board.
inline std::string DigiResources() {
    return "<structure name='osHWResources'><structure name='PCIdevice8086100e' caption='nic'/>"
           "<structure name='PCIdevice114f00b1DigiInternational' caption='Digi'/></structure>";
}

class StorageMachine {
public:
    StorageMachine(const std::optional<std::string>& serialList, const std::optional<std::string>& resources)
        : machine("SENTRID_MACHINE", scratch.File("machine")),
          state("SENTRID_STATE_DIR", scratch.File("state")),
          root("SENTRID_ROOT", scratch.File("root")),
          work((scratch.Write("work/.keep", ""), scratch.File("work"))) {
        scratch.Write("machine/ports.xml", "<ports/>");
        if (serialList)
            scratch.Write("machine/root/proc/tty/driver/serial", *serialList);
        if (resources)
            scratch.Write("machine/hwresources.xml", *resources);
    }

    ScratchDir scratch;

private:
    ScopedEnv machine;
    ScopedEnv state;
    ScopedEnv root;
    WorkingDirectory work;
};

}  // namespace storagetest
