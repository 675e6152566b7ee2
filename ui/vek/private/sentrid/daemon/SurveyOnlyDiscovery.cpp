// The survey-only discovery: the child process that identifies the hardware
// and the wait for it.
#include "ui/vek/private/sentrid/daemon/SurveyOnlyDiscovery.h"

#include "ui/vek/private/sentrid/daemon/DaemonSignals.h"
#include "ui/vek/private/sentrid/daemon/DaemonExtension.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "ui/vek/private/sentrid/cli/Language.h"
#include "ui/vek/private/sentrid/cli/ProgramLocation.h"
#include "webserver/core/TempFiles.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the identification in a separate process that hands its results over through a file. The
// parent seeds and loads that file, spawns this program again and polls until the child ends,
// while the child saves each reply that parses. discoveryChild shares the running child's pid with
// StopSurveyOnlyDiscovery.
extern char** environ;

namespace {

const char seedText[] = "<diagOutput type=\"idResult\" percentComplete=\"0\"/>\n";
constexpr int PassPauseMilliseconds = 5000;
constexpr int PollMilliseconds = 200;

std::atomic<pid_t> discoveryChild{0};

// True once waitpid returns anything but 0: the child was reaped, or the call failed, as when no
// such child is left. With wait false, 0 means that it still runs.
bool Ended(pid_t child, bool wait) {
    int status = 0;
    pid_t done;
    while ((done = waitpid(child, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    return done != 0;
}

}  // namespace

void RunSurveyOnlyDiscovery(bool mainThread) {
    ReplaceFileContents(IdentificationFile, seedText, sizeof seedText - 1, 0644);
    LoadIdentificationResult(IdentificationFile);
    // This program again, from its own directory (the working directory).
    std::string program = "./" + GetProgramName();
    std::string language = languageCode;
    std::vector<char*> argv = {&program[0], const_cast<char*>(SurveyOnlyDiscoveryMode), &language[0], nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return;
    discoveryChild = child;
    // Off the main thread the first Ended call blocks until the child exits, so the body never
    // runs.
    while (!Ended(child, !mainThread)) {
        if (WaitForDaemonEvent(PollMilliseconds) || !serverActive) {
            kill(child, SIGTERM);
            Ended(child, true);
            break;
        }
    }
    discoveryChild = 0;
}

void StopSurveyOnlyDiscovery() {
    // Taking the pid and clearing it in one step makes a second stop find 0 and do nothing.
    pid_t child = discoveryChild.exchange(0);
    if (child > 0) {
        kill(child, SIGTERM);
        Ended(child, true);
    }
}

int RunSurveyOnlyDiscoveryChild(const std::string& language) {
    if (!StartDiscoveryEngine(language))
        return 1;
    for (;;) {
        // Starts at 0 on each pass, so a reply that does not parse counts as unfinished and
        // another pass follows.
        long percent = 0;
        try {
            XmlObject reply(IdentifyOnce());
            percent = std::strtol(reply.GetAttributeValue(xmldef::percentComplete, "0").c_str(), nullptr, 10);
            reply.SaveToFile(IdentificationFile);
        } catch (...) {
            // A reply that does not parse leaves the file as it was.
        }
        if (percent >= 100)
            break;
        SleepMS(PassPauseMilliseconds);
    }
    EndDiscoveryEngine();
    return 0;
}
