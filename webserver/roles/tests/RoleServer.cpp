// A server process for the tests of the master and agent roles: starts one
// instance in the base directory given, registers the test extension at
// "/test", and reports on standard output, one line each:
//   "port <n>"               the instance's port, at the start and when it changes
//   "registered"             the master accepted this instance's registration
//   "orphans checked"        the master's search for orphaned agents is done
//   "extension <name> <port>" a registered extension, when first seen
//   "client CAs <n>"         the certificates its client TLS context trusts,
//                            at the start and when the number changes
// It runs until SIGINT or SIGTERM. With ROLE_SERVER_TRACE naming a file,
// the scheduler writes a line there at the start of each of its passes
// ("... wakes up ..."), so that a test can wait for a whole pass.
#include "webserver/client/ClientTimeouts.h"
#include "webserver/core/DebugLog.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/core/ServerApi.h"
#include "webserver/core/ServerProcessState.h"
#include "testsupport/webserver/TestExtension.h"
#include "webserver/core/WorkingSet.h"

#include <csignal>
#include <openssl/ssl.h>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>

namespace {

volatile sig_atomic_t stopping = 0;

void Stop(int) { stopping = 1; }

struct Seen {
    unsigned port = 0;
    bool registered = false;
    bool counting = false;
    bool orphansChecked = false;
    int clientCAs = -1;
    std::set<std::string> extensions;
};

void Report(WorkingSet* ws, Seen& seen) {
    OSCriticalSection(SectionWorkingSet, "roleserver", __LINE__);
    unsigned port = CurrentPort(ws);
    bool registered = ws->RegistrationDone == 1;
    int countdown = ws->OrphanCountdown;
    std::set<std::string> extensions;
    for (const WEXOIsapiReference* r = ws->Extensions; r; r = r->Next)
        extensions.insert(std::string(r->Name) + " " + r->HostInetPort);
    int clientCAs = ws->SSL_client_ctx
                        ? sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(ws->SSL_client_ctx)))
                        : 0;
    OSEndCriticalSection(SectionWorkingSet, "roleserver", __LINE__);
    if (port && port != seen.port)
        std::printf("port %u\n", port);
    seen.port = port ? port : seen.port;
    if (registered && !seen.registered)
        std::printf("registered\n");
    seen.registered = registered;
    seen.counting = seen.counting || countdown >= 0;
    if (seen.counting && countdown < 0 && !seen.orphansChecked) {
        std::printf("orphans checked\n");
        seen.orphansChecked = true;
    }
    if (clientCAs != seen.clientCAs)
        std::printf("client CAs %d\n", clientCAs);
    seen.clientCAs = clientCAs;
    for (const std::string& extension : extensions)
        if (seen.extensions.insert(extension).second)
            std::printf("extension %s\n", extension.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s base-directory instance-name\n", argv[0]);
        return 2;
    }
    std::signal(SIGINT, Stop);
    std::signal(SIGTERM, Stop);
    TheServerProcessState().firstStartPauseMilliseconds = 0;
    SetClientTimeouts({2000, 2000});
    OSSetBaseDirectory(argv[1]);
    WEXOStartupInfo info = {};
    info.Size = WEXOStartupInfoSize;
    info.Flags = StartupTryWbemPort;
    std::snprintf(info.WEXOName, sizeof info.WEXOName, "%s", argv[2]);
    std::snprintf(info.ExtensionBase, sizeof info.ExtensionBase, "%s/html", argv[1]);
    WorkingSet* ws = nullptr;
    int status = WEXOStartupHTTPServer(&info, &ws);
    if (status != WexoStarted || !ws) {
        std::printf("start failed %d\n", status);
        return 1;
    }
    RegisterTestExtension(ws, std::string(argv[1]) + "/html", 0);
    if (const char* trace = std::getenv("ROLE_SERVER_TRACE")) {
        StartDebugOutput(nullptr, trace, -1);
        TzkWexoSetDebugCategories(DebugPort);
    }
    Seen seen;
    while (!stopping) {
        Report(ws, seen);
        usleep(50000);
    }
    WEXOShutdownHTTPServer(ws);
    return 0;
}
