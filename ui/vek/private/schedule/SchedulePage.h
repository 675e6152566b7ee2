// The schedule window "schedule.htm": the form that shows when one of the
// three unattended runs (capture, quick test, complete test) is started by
// cron, and the post that rewrites that run's crontab line. Both run while
// diagWEXOMutex is held; the post gives it back while it waits for another
// change of the crontab (CrontabWait).
#pragma once

#include "ui/vek/linux/sentridlx/CrontabChange.h"
#include "webserver/services/templates/PageTemplates.h"

#include <string>

struct EXTENSION_CONTROL_BLOCK;

// Page tag: the form for the request's "task" (any method but POST), else
// the script that closes the window; returns 1.
int ConfigurationSchedule(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);

// The whole form for the task ("quicktest", "completetest", anything else
// the capture task): its schedule, or its defaults when it has none. When
// the crontab could not be listed, no form but the task's heading and the
// cause ("crontab -l failed: <cause>", escaped); for the capture task and a
// request without administrator rights, no form but the heading and that
// only the administrator schedules captures.
std::string BuildScheduleForm(const std::string& task);

// "/schedule.htm": the task's schedule as the form gives it, saved in one
// crontab install (a task left without weekday, month or day loses its
// line). When the crontab cannot be written the JvrError passes on and the
// task stays as it was, in memory and in the crontab. The capture task is
// the administrator's: for a request without administrator rights
// (DiagVekServer::administratorRequest) it raises NotAdministrator before
// anything changes. While the save waits for another change of the crontab
// (another process's "-s" or "-u"), what the caller holds is given back as
// `wait` says and taken again before the save acts; the shared task takes
// the new schedule only once the crontab kept it.
void SchedulePost(const std::string& form, const CrontabWait& wait = {});
