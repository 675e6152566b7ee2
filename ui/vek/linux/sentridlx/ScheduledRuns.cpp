// The shared scheduled tasks, "-u" and the crontab line of "-s".
#include "ui/vek/linux/sentridlx/ScheduledRuns.h"

#include "ui/vek/linux/sentridlx/Crontab.h"
#include "ui/vek/linux/sentridlx/CrontabChange.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "framework/Mutex.h"
#include "ui/vek/private/sentrid/cli/ProgramLocation.h"

#include <algorithm>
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

SharedTask& CaptureShared() {
    static SharedTask shared;
    return shared;
}

SharedTask& QuickTestShared() {
    static SharedTask shared;
    return shared;
}

SharedTask& CompleteTestShared() {
    static SharedTask shared;
    return shared;
}

}  // namespace

LinuxScheduledTask& GetCaptureTask() { return Shared(CaptureShared(), "", __LINE__); }

LinuxScheduledTask& GetQuickTestTask() { return Shared(QuickTestShared(), "-rq", __LINE__); }

LinuxScheduledTask& GetCompleteTestTask() { return Shared(CompleteTestShared(), "-rc", __LINE__); }

void UnscheduleAll() {
    // One listing finds the lines of all three: none of the tasks is built
    // from the crontab for it.
    struct Row {
        SharedTask& (*shared)();
        const char* command;
    };
    const Row rows[] = {{CaptureShared, ""}, {QuickTestShared, "-rq"}, {CompleteTestShared, "-rc"}};
    std::vector<LinuxScheduledTask> tasks;
    for (const Row& row : rows)
        tasks.push_back(LinuxScheduledTask::Unread(GetProgramFullPath(), row.command));
    LinuxScheduledTask::RemoveLines(tasks);
    // The shared tasks already loaded follow the crontab.
    for (const Row& row : rows) {
        SharedTask& shared = row.shared();
        MutexLock hold(shared.mutex, TaskMutexTries, __LINE__);
        if (shared.loaded)
            shared.task.Reset();
    }
}

void AddCrontabSchedule(const std::string& timeFields, const std::string& runKind, const std::string& outputFile) {
    if (timeFields.empty())
        return;
    std::string arguments;
    if (runKind == "quicktest")
        arguments = "-rq";
    else if (runKind == "completetest")
        arguments = "-rc";
    if (!outputFile.empty())
        arguments += (arguments.empty() ? "-o " : " -o ") + CronWord(outputFile) + " -f";
    const std::string line = timeFields + " " + ProgramCronCommand(arguments) + "\n";
    const CrontabCommands rootCommands = {{"crontab", "-u", "root", "-l"},
                                          {"crontab", "-u", "root", "-"},
                                          "crontab -u root -l failed: ",
                                          "crontab -u root -: "};
    ChangeCrontab(
        rootCommands,
        [&line](const std::vector<std::string>& listed, std::string& text) {
            for (const std::string& entry : listed)
                text += entry;
            text += line;
            return true;
        },
        [&line](const std::vector<std::string>& listed) {
            return std::find(listed.begin(), listed.end(), line) != listed.end();
        });
}
