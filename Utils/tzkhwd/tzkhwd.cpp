// tzkhwd: the boot CD's hardware detection tool.
//   tzkhwd [--debugN] [--test] [--help] [--version|-v]
// Writes /root/tresko/kvhwd.xml and always ends with exit status 0.
#include "Utils/tzkhwd/HardwareDocument.h"

int main(int argc, char** argv) {
    RunTzkhwd(argc, argv);
    return 0;
}
