// Runs one web-server instance for load tests: base directory and files
// directory from the command line, the test extension at "/test" (without
// serialisation), anonymous access on. Prints "ready" and runs until
// SIGINT or SIGTERM.
#include "BenchServerSupport.h"
#include "OSFiles.h"
#include "ServerApi.h"
#include "TestExtension.h"
#include "UserOptions.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s base-directory files-directory\n", argv[0]);
        return 2;
    }
    sigset_t stop = BlockStopSignals();

    OSSetBaseDirectory(argv[1]);
    WEXOStartupInfo info = {};
    info.Size = WEXOStartupInfoSize;
    info.Flags = StartupTryWbemPort;
    std::snprintf(info.WEXOName, sizeof info.WEXOName, "%s", "benchserver");
    std::snprintf(info.ExtensionBase, sizeof info.ExtensionBase, "%s", argv[2]);
    WorkingSet* ws = nullptr;
    int status = WEXOStartupHTTPServer(&info, &ws);
    if (status != WexoStarted || !ws) {
        std::fprintf(stderr, "start failed: %d\n", status);
        return 1;
    }
    RegisterTestExtension(ws, argv[2], 0);
    // The master registers with itself shortly after it starts, and that
    // reconfiguration resets the run-time options: set them afterwards.
    WaitForRegistration(ws);
    TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "on");
    std::printf("ready port %u\n", CurrentPort(ws));
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    WEXOShutdownHTTPServer(ws);
    return 0;
}
