// Loading, saving and removing a scheduled task as a line of root's crontab.
#include "LinuxScheduledTask.h"

#include "CronLine.h"
#include "Crontab.h"
#include "JvrError.h"
#include "ProgramLocation.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

const std::vector<std::string> listRoot = {"crontab", "-u", "root", "-l"};
const std::vector<std::string> listOwn = {"crontab", "-l"};
const std::vector<std::string> installOwn = {"crontab", "-"};

bool BeginsWithDigit(const std::string& field) {
    return !field.empty() && std::isdigit(static_cast<unsigned char>(field[0]));
}

int LeadingNumber(const std::string& field) { return std::atoi(field.c_str()); }

// A list field's text, "*" when the part takes every value.
std::string ListField(bool all, bool (ScheduledTask::*has)(unsigned) const, const ScheduledTask& task,
                      unsigned low, unsigned high) {
    if (all)
        return "*";
    std::string text;
    for (unsigned n = low; n <= high; ++n)
        if ((task.*has)(n))
            text += (text.empty() ? "" : ",") + std::to_string(n);
    return text;
}

// The crontab without the lines whose command is `command`; `seen` tells
// whether there was one. Raises JvrError when the crontab cannot be listed.
std::string CrontabWithout(const std::string& command, bool& seen) {
    std::vector<std::string> lines;
    if (!ListCrontab(listOwn, lines))
        throw JvrError("Open Error", "crontab -l failed.");
    std::string kept;
    seen = false;
    for (const std::string& line : lines) {
        CronLine fields(line);
        if (fields.IsComplete() && fields.Command() == command)
            seen = true;
        else
            kept += line;
    }
    return kept;
}

void Install(const std::string& text) {
    if (!InstallCrontab(installOwn, text))
        throw JvrError("Open Error", "popen(\"crontab\", \"w\") failed.");
}

}  // namespace

LinuxScheduledTask::LinuxScheduledTask(const std::string& name, const std::string& command)
    : ScheduledTask(name, command) {
    std::string cronCommand = GetCronCommand();
    std::vector<std::string> lines;
    if (!ListCrontab(listRoot, lines))
        return;
    for (const std::string& line : lines) {
        CronLine cron(line);
        if (!cron.IsComplete() || cron.Command() != cronCommand)
            continue;
        const std::vector<std::string>& f = cron.Fields();
        if (BeginsWithDigit(f[0]))
            SetMinute(LeadingNumber(f[0]));
        if (BeginsWithDigit(f[1]))
            SetHour(LeadingNumber(f[1]));
        if (BeginsWithDigit(f[2]) || BeginsWithDigit(f[3])) {
            SetMonthly();
            for (unsigned day : ParseCronList(BeginsWithDigit(f[2]) ? f[2] : "1-31"))
                AddDayOfMonth(day);
            for (unsigned month : ParseCronList(BeginsWithDigit(f[3]) ? f[3] : "1-12"))
                AddMonth(month);
        } else {
            SetWeekly();
            for (unsigned day : ParseCronList(BeginsWithDigit(f[4]) ? f[4] : "0-6"))
                AddWeekday(day);
        }
    }
}

std::string LinuxScheduledTask::GetCronCommand() const {
    bool isProgram = GetName().find("sentrid") != std::string::npos;
    std::string text = isProgram ? std::string("sentrid") : GetName().empty() ? std::string() : ShellWord(GetName());
    if (!GetCommand().empty())
        text += " " + GetCommand();
    if (!isProgram)
        return text;
    return "(cd " + ShellWord(GetProgramDirectory()) + "; ./" + text + " >/dev/null)";
}

std::string LinuxScheduledTask::GetCronLine() const {
    return std::to_string(GetMinute()) + " " + std::to_string(GetHour()) + " " +
           ListField(AllDaysOfMonth(), &ScheduledTask::HasDayOfMonth, *this, 1, 31) + " " +
           ListField(AllMonths(), &ScheduledTask::HasMonth, *this, 1, 12) + " " +
           ListField(AllWeekdays(), &ScheduledTask::HasWeekday, *this, 0, 6) + " " + GetCronCommand() + "\n";
}

void LinuxScheduledTask::Save() {
    if (!IsValid()) {
        Remove();
        return;
    }
    bool seen = false;
    std::string kept = CrontabWithout(GetCronCommand(), seen);
    Install(kept + GetCronLine());
}

void LinuxScheduledTask::Remove() {
    Reset();
    std::string command = GetCronCommand();
    if (command.empty())
        return;
    bool seen = false;
    std::string kept = CrontabWithout(command, seen);
    if (seen)
        Install(kept);
}
