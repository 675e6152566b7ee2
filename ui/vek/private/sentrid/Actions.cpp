// The supported-system checks and the action dispatch of the program.
#include "Actions.h"

#include "DaemonControl.h"
#include "JvrError.h"
#include "Mutex.h"
#include "SupportedSystem.h"
#include "UnattendedRun.h"

#include <cstdlib>

// Stops the program with a JvrError on an unsupported product or operating system, and picks the
// one action a command line asks for. RunAction tries the rows of actionRows from the top and runs
// the first whose predicate accepts the options, so the row order decides between options given
// together. A handler either throws or returns an int that RunAction passes on unchanged.
void CheckSupportedSystem(const CommandLineOptions& options) {
    if (options.anySystem || std::getenv("QUILLON"))
        return;
    std::string description;
    if (!IsSupportedProduct(description))
        throw JvrError("Orvane Perceva Diagnostics is not supported on this product.", description);
    // Set to any value, even an empty one, this skips only the operating system check: the product
    // has already passed.
    if (std::getenv("SENTRID_CD"))
        return;
    description.clear();
    if (!IsSupportedOperatingSystem(description))
        throw JvrError("Unsupported operating system", description);
}

namespace {

bool Unscheduling(const CommandLineOptions& options) { return options.unschedule; }
bool Scheduling(const CommandLineOptions& options) { return !options.schedule.empty(); }
// Without outputFileGiven an existing file does not count, and this row is passed over.
bool OutputFileInTheWay(const CommandLineOptions& options) {
    return options.outputFileGiven && FileExists(options.outputFile) && !options.overwrite;
}
bool StoppingDaemon(const CommandLineOptions& options) { return options.stopDaemon; }
bool StartingDaemon(const CommandLineOptions& options) { return options.startDaemon; }
bool Always(const CommandLineOptions&) { return true; }

int RefuseOutputFile(const CommandLineOptions& options) {
    throw JvrError("Output file already exists. Use '-f' option to overwrite.", options.outputFile);
}

// An action this build does not carry yet.
int NotAvailable(const char* action) {
    throw JvrError("This action is not available", action);
}

int RemoveSchedules(const CommandLineOptions&) { return NotAvailable("-u"); }
int AddSchedule(const CommandLineOptions&) { return NotAvailable("-s"); }
int StopDaemon(const CommandLineOptions&) { return StopDaemonRequest(); }
int StartDaemon(const CommandLineOptions& options) { return StartDaemonRequest(options.foreground); }
int UnattendedRun(const CommandLineOptions& options) {
    if (UnattendedTestAsked(options))
        return RunUnattendedTestAction(options);
    return NotAvailable("unattended run");
}

struct ActionRow {
    bool (*applies)(const CommandLineOptions& options);
    int (*run)(const CommandLineOptions& options);
};

// Order is precedence: stopDaemon and startDaemon together only stop. The output file row precedes
// both, so a file in the way refuses them too, but not the schedule rows. Always must stay last,
// since no row after it could be reached.
const ActionRow actionRows[] = {
    {&Unscheduling, &RemoveSchedules},
    {&Scheduling, &AddSchedule},
    {&OutputFileInTheWay, &RefuseOutputFile},
    {&StoppingDaemon, &StopDaemon},
    {&StartingDaemon, &StartDaemon},
    {&Always, &UnattendedRun},
};

}  // namespace

int RunAction(const CommandLineOptions& options) {
    for (const ActionRow& row : actionRows)
        if (row.applies(options))
            return row.run(options);
    return 0;
}
