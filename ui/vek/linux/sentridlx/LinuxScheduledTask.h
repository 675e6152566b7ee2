// A scheduled task stored as exactly one line of root's crontab, whose
// command part identifies the task. Built with a name and command, it
// loads its schedule from the crontab; Save and Remove rewrite the
// crontab through the "crontab" program (Crontab.h).
#pragma once

#include "ScheduledTask.h"

#include <string>

class LinuxScheduledTask : public ScheduledTask {
public:
    // Reads nothing.
    LinuxScheduledTask() = default;
    // Loads the schedule from the lines of root's crontab whose command is
    // this task's (several add up; the last sets hour, minute and the part).
    // A crontab that cannot be listed leaves the task without a schedule.
    LinuxScheduledTask(const std::string& name, const std::string& command);
    LinuxScheduledTask(const LinuxScheduledTask& other) = default;
    LinuxScheduledTask& operator=(const LinuxScheduledTask& other) = default;
    ~LinuxScheduledTask() override = default;

    // The command part of the task's line. A program whose path holds
    // "sentrid" runs in its own directory: "(cd <directory>; ./sentrid
    // <command> >/dev/null)"; any other runs as "<path> <command>". The
    // directory and path are shell words (ShellWord).
    std::string GetCronCommand() const;
    // The task's whole crontab line, with its line end.
    std::string GetCronLine() const;

    // Replaces every line of the task with one new line at the end of the
    // crontab; a task that is not valid is removed instead. Raises JvrError
    // when the crontab cannot be listed or installed: it stays as it was.
    void Save() override;
    // Resets the task and takes its lines out of the crontab (installing
    // nothing when it holds none). Raises JvrError as Save does.
    void Remove() override;
};
