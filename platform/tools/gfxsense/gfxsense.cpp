// The video probe's stand-in: prints the machine profile's "gfxsense.txt"
// (lines "KEY: value", the graphics card's and monitor's identity) as it
// stands, and nothing for a machine without one. Always exits 0.
#include "platform/jvrcommon/machine/MachineProfile.h"

#include <cstdio>
#include <string>

int main() {
    std::string text;
    if (ReadProfileText("gfxsense.txt", text))
        std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
