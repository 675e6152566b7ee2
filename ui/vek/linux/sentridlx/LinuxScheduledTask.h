// A scheduled task stored as exactly one line of root's crontab, whose
// command part identifies the task. Built with a name and command, it
// loads its schedule from the crontab; Save and Remove rewrite the
// crontab through the "crontab" program (Crontab.h).
#pragma once

#include "ui/vek/linux/sentridlx/CrontabChange.h"
#include "ui/vek/linux/sentridlx/ScheduledTask.h"

#include <string>
#include <vector>

// The log of the scheduled runs in the program's directory: each run's
// start, output and exit status are appended to it.
constexpr const char* ScheduledRunsLog = "scheduledruns.log";

// The command part of a crontab line that runs this program with the
// arguments (already shell words) in its own directory, with the settings
// this process runs with: "(cd <directory>; true >><log> && exec >><log>;
// date; <settings> ./sentrid <arguments> 2>&1; echo \"exit status $?\")".
// A log that cannot be opened does not stop the run: its output, after the
// shell's line naming the log and the cause, goes to cron, which mails it.
// <settings> are "NAME=value" shell words for
// each setting of this process named "SENTRID_...", "LD_PRELOAD",
// "LD_LIBRARY_PATH" or "PATH", by name;
// a value with a line end cannot be on a crontab line and is left out. Every
// "%" is written "\%", as crontab wants it.
std::string ProgramCronCommand(const std::string& arguments);
// The command part the scheduled lines of this program had before they
// carried settings and a log: "(cd <directory>; ./sentrid <arguments>
// >/dev/null)". Such a line still counts as the task's line.
std::string DiscardingCronCommand(const std::string& arguments);

class LinuxScheduledTask : public ScheduledTask {
public:
    // Reads nothing.
    LinuxScheduledTask() = default;
    // Loads the schedule from the lines of root's crontab whose command is
    // this task's (several add up; the last sets hour, minute and the part).
    // A crontab that cannot be listed leaves the task without a schedule,
    // Loaded() false and ListingFailure() its cause.
    LinuxScheduledTask(const std::string& name, const std::string& command);
    LinuxScheduledTask(const LinuxScheduledTask& other) = default;
    LinuxScheduledTask& operator=(const LinuxScheduledTask& other) = default;
    ~LinuxScheduledTask() override = default;

    // The command part of the task's line. A program whose path holds
    // "sentrid" runs as ProgramCronCommand gives it; any other runs as
    // "<path> <command>" (the path a shell word, ShellWord).
    std::string GetCronCommand() const;
    // The task's whole crontab line, with its line end.
    std::string GetCronLine() const;

    // A task built without reading the crontab (Loaded() true, no
    // schedule): for finding and removing its lines.
    static LinuxScheduledTask Unread(const std::string& name, const std::string& command);

    // Replaces every line of the task with one new line at the end of the
    // crontab; a task that is not valid is removed instead. A change of the
    // crontab (CrontabChange.h): raises JvrError "Unable to write to file"
    // when the crontab cannot be listed or installed, or does not show the
    // change after the install; it stays as it was. While the change waits
    // for another's, what the caller holds is given back as `wait` says.
    void Save() override { Save(CrontabWait{}); }
    void Save(const CrontabWait& wait);
    // Resets the task and takes its lines out of the crontab (installing
    // nothing when it holds none). Raises JvrError as Save does.
    void Remove() override { Remove(CrontabWait{}); }
    void Remove(const CrontabWait& wait);
    // Takes the lines of every task out of the crontab in one change (one
    // listing, and an install only when it holds any). Raises JvrError as
    // Save does; the tasks in memory stay as they are.
    static void RemoveLines(const std::vector<LinuxScheduledTask>& tasks, const CrontabWait& wait = {});

    // Whether a line with this command part is the task's: GetCronCommand;
    // for this program also that command with other settings (the settings
    // of a program that ran with others), the same line as it was before
    // it ran without its log ("(cd <directory>; date >><log>; <settings>
    // ./sentrid <arguments> >><log> 2>&1; echo \"exit status $?\" >><log>)"),
    // and DiscardingCronCommand.
    bool IsLineCommand(const std::string& command) const;

    // Whether the crontab could be listed when the task was built (a task
    // that read nothing counts as loaded).
    bool Loaded() const { return loaded; }
    // Why the crontab could not be listed, as the error of a save that
    // cannot list it gives it ("crontab -l failed: <cause>"); empty when it
    // was loaded.
    std::string ListingFailure() const;

private:
    struct UnreadTag {};
    LinuxScheduledTask(const std::string& name, const std::string& command, UnreadTag)
        : ScheduledTask(name, command) {}

    bool loaded = true;
    std::string listingCause;  // one line of plain text, as ListCrontab gives it
    // Whether the task runs this program (its path holds "sentrid").
    bool IsProgram() const;
};
