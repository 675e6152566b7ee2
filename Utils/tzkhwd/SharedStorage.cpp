// The shared-storage check over the array controller's logical drives.
#include "Utils/tzkhwd/SharedStorage.h"

#include "platform/jvrcommon/machine/BlockDevices.h"
#include "Utils/bootcd/BootCdText.h"
#include "Utils/bootcd/ev.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {
const char* const partitionList = "/proc/partitions";
const size_t nameColumn = 22;
const unsigned lunSharedBit = 1u << 16;
}  // namespace

// Walks the kernel's partition list and returns 1 as soon as one volume qualified, though the walk
// goes on to the end. A device that does not open, or a request or variable that cannot be read,
// leaves the result as it was.
int CheckForNonBootVoskel() {
    FILE* list = OpenFixedFile(partitionList, "r");
    if (!list) {
        std::fputs("You need to be root to run this program!\n", stdout);
        return 0;
    }
    int result = 0;
    char line[100];
    for (int skipped = 0; skipped < 2 && std::fgets(line, sizeof line, list); ++skipped) {
    }
    while (std::fgets(line, sizeof line, list)) {
        // A line of 22 characters or fewer has nothing at the name column, so this test keeps the
        // offset below inside the text.
        if (std::strlen(line) <= nameColumn)
            continue;
        std::string name(line + nameColumn, std::strcspn(line + nameColumn, " \t\r\n"));
        if (name.find("tvrss") == std::string::npos)
            continue;
        std::string path = "/dev/" + name;
        int device = qhxOpenBlockDevice(path.c_str());
        if (device < 0)
            continue;
        LogicalVolumeInfo volume{};
        // Bit 16 of the LUN marks a shared volume: 0x10000 passes, 0 does not.
        if (qhxBlockDeviceRequest(device, logicalVolumeInfoRequest, &volume) == 0 && (volume.lunId & lunSharedBit)) {
            std::unique_ptr<ev> variables(new (std::nothrow) ev());
            if (!variables) {
                std::fputs("Out of memory!\n", stdout);
                std::exit(0);
            }
            unsigned char order[ev::bufferSize] = {};
            variables->setName("TKHORD");
            ControllerLocation location{};
            if (variables->getEVbyName() && variables->getValue(order) == 0 &&
                qhxBlockDeviceRequest(device, controllerLocationRequest, &location) == 0) {
                if (location.bus == order[5] && location.devFn == order[6]) {
                    // On the boot controller only drive 0 is left out: in "/dev/tvrss/c0d1" index
                    // 14 is the "1" after "d", which counts, while c0d0 does not.
                    if (path.size() > 14 && path[14] != '0')
                        result = 1;
                } else {
                    result = 1;
                }
            }
        }
        qhxCloseBlockDevice(device);
    }
    std::fclose(list);
    return result;
}
