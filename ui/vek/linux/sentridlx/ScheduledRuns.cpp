// The shared scheduled tasks, "-u" and the crontab line of "-s".
#include "ui/vek/linux/sentridlx/ScheduledRuns.h"

#include "ui/vek/linux/sentridlx/Crontab.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "framework/Mutex.h"
#include "ui/vek/private/sentrid/cli/ProgramLocation.h"

#include <vector>

namespace {

constexpr unsigned TaskMutexTries = 9999;

struct SharedTask {
    LinuxScheduledTask task;
    Mutex mutex;
    bool loaded = false;
};

// A crontab that could not be listed is read again on the next use, the
// failed task (with its cause) kept until then. The crontab program runs
// without the mutex held: a listing that hangs until its time-out keeps no
// other caller waiting.
LinuxScheduledTask& Shared(SharedTask& shared, const char* command, int line) {
    {
        MutexLock hold(shared.mutex, TaskMutexTries, line);
        if (shared.loaded)
            return shared.task;
    }
    LinuxScheduledTask listed(GetProgramFullPath(), command);
    MutexLock hold(shared.mutex, TaskMutexTries, line);
    // Another caller may have loaded it meanwhile: that task stays.
    if (!shared.loaded) {
        shared.task = listed;
        shared.loaded = listed.Loaded();
    }
    return shared.task;
}

}  // namespace

LinuxScheduledTask& GetCaptureTask() {
    static SharedTask shared;
    return Shared(shared, "", __LINE__);
}

LinuxScheduledTask& GetQuickTestTask() {
    static SharedTask shared;
    return Shared(shared, "-rq", __LINE__);
}

LinuxScheduledTask& GetCompleteTestTask() {
    static SharedTask shared;
    return Shared(shared, "-rc", __LINE__);
}

void UnscheduleAll() {
    GetCaptureTask().Remove();
    GetQuickTestTask().Remove();
    GetCompleteTestTask().Remove();
}

void AddCrontabSchedule(const std::string& timeFields, const std::string& runKind, const std::string& outputFile) {
    if (timeFields.empty())
        return;
    std::vector<std::string> lines;
    std::string cause;
    if (!ListCrontab({"crontab", "-u", "root", "-l"}, lines, cause))
        throw JvrError("Unable to write to file", "crontab -u root -l failed: " + cause);
    std::string text;
    for (const std::string& line : lines)
        text += line;
    std::string arguments;
    if (runKind == "quicktest")
        arguments = "-rq";
    else if (runKind == "completetest")
        arguments = "-rc";
    if (!outputFile.empty())
        arguments += (arguments.empty() ? "-o " : " -o ") + CronWord(outputFile) + " -f";
    text += timeFields + " " + ProgramCronCommand(arguments) + "\n";
    if (!InstallCrontab({"crontab", "-u", "root", "-"}, text, cause))
        throw JvrError("Unable to write to file", "crontab -u root -: " + cause);
}
