// The unattended runs scheduled in root's crontab: the three shared tasks
// (survey capture, quick test, complete test) that the schedule pages and
// "-u" use, and the line that "-s" adds.
#pragma once

#include "ui/vek/linux/sentridlx/LinuxScheduledTask.h"

#include <string>

// The shared tasks of this program (its full path) with the commands "",
// "-rq" and "-rc": each built and loaded from the crontab on its first use,
// then kept with whatever callers change in it.
LinuxScheduledTask& GetCaptureTask();
LinuxScheduledTask& GetQuickTestTask();
LinuxScheduledTask& GetCompleteTestTask();

// "-u": removes the lines of the three shared tasks in one change of the
// crontab (CrontabChange.h: one listing, an install only when it holds any
// of them, a listing after it); the shared tasks already loaded are reset.
void UnscheduleAll();

// "-s": appends one line to root's crontab, every other line kept as it
// was: the time fields ("minute hour day month weekday"), then
// ProgramCronCommand with "-rq" for "quicktest" or "-rc" for
// "completetest", and "-o <file> -f" when an output file is given.
// Nothing for empty time fields. A change of the crontab (CrontabChange.h):
// raises JvrError "Unable to write to file" when the crontab cannot be
// listed whole or installed, or does not hold the line after the install
// (the details end with the cause: the crontab program's own, or what kept
// its listing from being read); it then stays as it was.
void AddCrontabSchedule(const std::string& timeFields, const std::string& runKind, const std::string& outputFile);
