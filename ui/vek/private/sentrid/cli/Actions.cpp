// The supported-system checks and the action dispatch of the program.
#include "ui/vek/private/sentrid/cli/Actions.h"

#include "ui/vek/private/sentrid/daemon/DaemonControl.h"
#include "ui/vek/private/sentrid/daemon/DaemonProcesses.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "framework/Mutex.h"
#include "ui/vek/linux/sentridlx/ScheduledRuns.h"
#include "ui/vek/private/sentrid/cli/SupportedSystem.h"
#include "ui/vek/private/sentrid/cli/UnattendedRun.h"

#include <cstdlib>

// Decides whether the program may run on this system and which single action the options lead to.
// The check raises an error for a refused product or operating system and returns quietly
// otherwise; RunAction does not repeat it, so it has to be called first. RunAction walks a table
// of condition and action pairs from the top, and the first condition that holds settles the exit
// code. The order of the rows is therefore the precedence between options given together.
void CheckSupportedSystem(const CommandLineOptions& options) {
    if (options.anySystem || std::getenv("QUILLON"))
        return;
    std::string description;
    if (!IsSupportedProduct(description))
        throw JvrError("Orvane Perceva Diagnostics is not supported on this product.", description);
    if (std::getenv("SENTRID_CD"))
        return;
    // Emptied so that text left by the product check cannot turn up in the details of the
    // operating system error.
    description.clear();
    if (!IsSupportedOperatingSystem(description))
        throw JvrError("Unsupported operating system", description);
}

namespace {

bool Unscheduling(const CommandLineOptions& options) { return options.unschedule; }
bool Scheduling(const CommandLineOptions& options) { return !options.schedule.empty(); }
// Only a file named with -o can be in the way; a default output name is not checked here.
bool OutputFileInTheWay(const CommandLineOptions& options) {
    return options.outputFileGiven && FileExists(options.outputFile) && !options.overwrite;
}
bool StoppingDaemon(const CommandLineOptions& options) { return options.stopDaemon; }
bool StartingDaemon(const CommandLineOptions& options) { return options.startDaemon; }
bool Always(const CommandLineOptions&) { return true; }

int RefuseOutputFile(const CommandLineOptions& options) {
    // Always raises; the int result is there only to fit the table's function type.
    throw JvrError("Output file already exists. Use '-f' option to overwrite.", options.outputFile);
}

int RemoveSchedules(const CommandLineOptions&) {
    UnscheduleAll();
    return 0;
}
int AddSchedule(const CommandLineOptions& options) {
    // Without -o the output file is passed on empty, and without -rq or -rc so is the test mode.
    AddCrontabSchedule(options.schedule, options.testMode, options.outputFile);
    return 0;
}
int StopDaemon(const CommandLineOptions&) { return StopDaemonRequest(); }
int StartDaemon(const CommandLineOptions& options) { return StartDaemonRequest(options.foreground); }
// Whether a daemon runs is asked at this moment, not when the options are read.
int UnattendedRun(const CommandLineOptions& options) { return RunUnattendedJob(options, IsDaemonRunning()); }

struct ActionRow {
    bool (*applies)(const CommandLineOptions& options);
    int (*run)(const CommandLineOptions& options);
};

// With -u and -k together only the schedules are removed and the daemon is left alone. Scheduling
// comes before the output file check, so an existing -o file does not stop it. The row with Always
// must stay last, since no row below it could be reached.
const ActionRow actionRows[] = {
    {&Unscheduling, &RemoveSchedules}, {&Scheduling, &AddSchedule},     {&OutputFileInTheWay, &RefuseOutputFile},
    {&StoppingDaemon, &StopDaemon},    {&StartingDaemon, &StartDaemon}, {&Always, &UnattendedRun},
};

}  // namespace

int RunAction(const CommandLineOptions& options) {
    for (const ActionRow& row : actionRows)
        if (row.applies(options))
            return row.run(options);
    return 0;
}
