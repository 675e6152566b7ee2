// Runs the diagnostics extension in a server instance for load tests: a
// program directory of its own under the work directory (the page templates
// copied from the build's output directory, and a link to the translator's
// library, which the pages open by "./libtextxml.so" as in an installed
// program directory), the server's base directory
// beside it, anonymous access on, and the hardware identification at 100
// percent as the engine reports it when discovery has ended, so that pages
// are expanded rather than replaced by the Loading page. Prints "ready" and
// runs until SIGINT or SIGTERM.
#include "bench/BenchServerSupport.h"
#include "ui/vek/private/sentrid/cli/CommandLine.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "webserver/os/OSFiles.h"
#include "webserver/core/ServerProcessState.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/WorkingSet.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s work-directory output-directory\n", argv[0]);
        return 2;
    }
    sigset_t stop = BlockStopSignals();

    namespace fs = std::filesystem;
    std::string work = argv[1];
    std::string program = work + "/program";
    fs::create_directories(program + "/html");
    fs::create_directories(work + "/base");
    fs::copy(std::string(argv[2]) + "/html/diagnostics", program + "/html/diagnostics",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::path translator = fs::absolute(fs::path(argv[2]) / "libtextxml.so");
    if (!fs::exists(translator)) {
        std::fprintf(stderr, "no %s\n", translator.c_str());
        return 2;
    }
    std::error_code ignored;
    fs::remove(program + "/libtextxml.so", ignored);
    fs::create_symlink(translator, program + "/libtextxml.so");
    std::string argument0 = program + "/sentrid";
    char* arguments[] = {&argument0[0], nullptr};
    main_argc = 1;
    main_argv = arguments;
    if (chdir(program.c_str()) != 0)
        return 1;

    TheServerProcessState().firstStartPauseMilliseconds = 0;
    OSSetBaseDirectory((work + "/base").c_str());
    ConnectServerEntryPoints();
    pServer = new DiagVekServer("sentrid", "diag_bench_server");
    int status = pServer->Start();
    if (status != 0) {
        std::fprintf(stderr, "start failed: %d\n", status);
        return 1;
    }
    WorkingSet* ws = pServer->serverHandle;
    WaitForRegistration(ws);
    TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "on");
    {
        MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
        DiagVekServer::Language = "en";
        DiagVekServer::IDObject = XmlObject("<diagOutput type='idResult' percentComplete='100'/>");
    }
    std::printf("ready\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    delete pServer;
    pServer = nullptr;
    return 0;
}
