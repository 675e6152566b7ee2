// Runs the diagnostics extension in a server instance for load tests: a
// program directory of its own under the work directory (the page templates
// copied from the build's output directory, and links to its libraries,
// which the program opens by "./lib<name>.so" as in an installed program
// directory), the program itself there as "sentrid" (a link to this file:
// the program finds its directory from its own file), the server's base
// directory beside it, anonymous access on, and the hardware
// identification at 100 percent as the engine reports it when discovery has
// ended, so that pages are expanded rather than replaced by the Loading
// page. A survey file, when given, is that identification result and the
// one saved survey of the program directory, as after a discovery. The
// heap keeps the program's bound on its arenas. Prints "ready" and runs
// until SIGINT or SIGTERM.
#include "bench/BenchServerSupport.h"
#include "ui/vek/private/sentrid/cli/CommandLine.h"
#include "ui/vek/private/sentrid/cli/HeapSettings.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "webserver/os/OSFiles.h"
#include "webserver/core/ServerProcessState.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/WorkingSet.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s work-directory output-directory [survey.xml]\n", argv[0]);
        return 2;
    }
    BoundHeapArenas();
    sigset_t stop = BlockStopSignals();

    namespace fs = std::filesystem;
    std::string work = argv[1];
    std::string program = work + "/program";
    fs::create_directories(program + "/html");
    fs::create_directories(work + "/base");
    fs::copy(std::string(argv[2]) + "/html/diagnostics", program + "/html/diagnostics",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::path output = fs::absolute(argv[2]);
    if (!fs::exists(output / "libtextxml.so")) {
        std::fprintf(stderr, "no %s\n", (output / "libtextxml.so").c_str());
        return 2;
    }
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(output)) {
        std::string name = entry.path().filename();
        if (name.compare(0, 3, "lib") != 0 || entry.path().extension() != ".so")
            continue;
        fs::remove(program + "/" + name, ignored);
        fs::create_symlink(entry.path(), program + "/" + name);
    }
    std::string argument0 = program + "/sentrid";
    fs::remove(argument0, ignored);
    fs::create_symlink(fs::canonical("/proc/self/exe"), argument0);
    char* arguments[] = {&argument0[0], nullptr};
    main_argc = 1;
    main_argv = arguments;
    XmlObject survey("<diagOutput type='idResult'/>");
    if (argc > 3) {
        if (!survey.LoadFromFile(fs::absolute(argv[3]))) {
            std::fprintf(stderr, "cannot read %s\n", argv[3]);
            return 2;
        }
        survey.SetAttribute(xmldef::percentComplete, "100");
        survey.SaveToFile(program + "/survey" + survey.GetAttributeValue(xmldef::timeStamp, "1") + ".xml");
    }
    survey.SetAttribute(xmldef::percentComplete, "100");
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
        DiagVekServer::IDObject = survey;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    delete pServer;
    pServer = nullptr;
    return 0;
}
