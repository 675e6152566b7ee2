// Runs one web-server instance for load tests: base directory, files
// directory and, for a second instance in the same base directory (an
// agent), its name from the command line; the test extension at "/test"
// (without serialisation), anonymous access on. Prints "ready" and runs
// until SIGINT or SIGTERM. With BENCH_ADMIN_PASSWORD set, the user
// "administrator" has that password, for clients that log in.
#include "bench/BenchServerSupport.h"
#include "webserver/os/OSFiles.h"
#include "webserver/core/ServerApi.h"
#include "testsupport/webserver/TestExtension.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/AclFile.h"
#include "webserver/services/users/Md5Text.h"
#include "webserver/services/users/UserAccounts.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

AclGroup AclRecord(const char* name, const char* password) {
    AclGroup record = {};
    record.Size = AclRecordSize;
    std::snprintf(record.UserName, sizeof record.UserName, "%s", name);
    std::snprintf(record.Group, sizeof record.Group, "%s", name);
    if (password) {
        char hash[DigestTextSize];
        std::snprintf(record.PasswordHash, sizeof record.PasswordHash, "%s",
                      MD5HexString((std::string(name) + ":" + password).c_str(), hash));
    }
    AclCheckText(&record, record.CheckText);
    return record;
}

// The users "anonymous" and "administrator" (with the password) in the
// instance's user file, read again.
void WriteUsers(WorkingSet* ws, const char* password) {
    std::string bytes(AclSignature, AclSignatureSize);
    for (const AclGroup& record : {AclRecord("anonymous", nullptr), AclRecord("administrator", password)})
        bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
    char file[4096];
    std::ofstream(TzkWexoGetAclFileName(ws, file, sizeof file), std::ios::binary | std::ios::trunc) << bytes;
    TzkWexoReadACL(ws);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s base-directory files-directory [instance-name]\n", argv[0]);
        return 2;
    }
    sigset_t stop = BlockStopSignals();

    OSSetBaseDirectory(argv[1]);
    WEXOStartupInfo info = {};
    info.Size = WEXOStartupInfoSize;
    info.Flags = StartupTryWbemPort;
    std::snprintf(info.WEXOName, sizeof info.WEXOName, "%s", argc > 3 ? argv[3] : "benchserver");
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
    if (const char* password = std::getenv("BENCH_ADMIN_PASSWORD"))
        WriteUsers(ws, password);
    TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "on");
    std::printf("ready port %u\n", CurrentPort(ws));
    std::fflush(stdout);
    // The registration of another instance of the base directory resets
    // the options again: keep anonymous access on.
    timespec pause = {0, 200 * 1000 * 1000};
    while (sigtimedwait(&stop, nullptr, &pause) < 0) {
        OSCriticalSection(SectionWorkingSet, "bench", __LINE__);
        bool anonymous = (ws->Flags & WsOptionAnonymousAccess) == 0;  // the bit refuses it
        OSEndCriticalSection(SectionWorkingSet, "bench", __LINE__);
        if (!anonymous)
            TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "on");
    }
    WEXOShutdownHTTPServer(ws);
    return 0;
}
