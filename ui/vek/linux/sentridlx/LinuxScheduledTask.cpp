// Loading, saving and removing a scheduled task as a line of root's crontab.
#include "ui/vek/linux/sentridlx/LinuxScheduledTask.h"
#include "ai/SchedulerNames.h"

#include "ui/vek/linux/sentridlx/CronLine.h"
#include "ui/vek/linux/sentridlx/Crontab.h"
#include "ui/vek/linux/sentridlx/CrontabChange.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ui/vek/private/sentrid/cli/ProgramLocation.h"

#include <unistd.h>

#include <algorithm>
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
std::string ListField(bool all, bool (ScheduledTask::*has)(unsigned) const, const ScheduledTask& task, unsigned low,
                      unsigned high) {
    if (all)
        return "*";
    std::string text;
    for (unsigned n = low; n <= high; ++n)
        if ((task.*has)(n))
            text += (text.empty() ? "" : ",") + std::to_string(n);
    return text;
}

std::string ListingFailed(const std::string& cause) { return "crontab -l failed: " + cause; }

bool IsTaskLine(const LinuxScheduledTask& task, const std::string& line) {
    CronLine fields(line);
    return fields.IsComplete() && task.IsLineCommand(fields.Command());
}

// The listed lines without the lines of the task; `seen` tells whether
// there was one.
std::string LinesWithout(const LinuxScheduledTask& task, const std::vector<std::string>& lines, bool& seen) {
    std::string kept;
    seen = false;
    for (const std::string& line : lines)
        if (IsTaskLine(task, line))
            seen = true;
        else
            kept += line;
    return kept;
}

// PATH goes along too: cron's own PATH lacks the directories of the tools
// the scheduling process found its programs in; and LD_LIBRARY_PATH, where
// LD_PRELOAD names its libraries without a directory (ld.so splits it at
// blanks, so a directory with a blank cannot stand in it).
bool IsSettingName(const std::string& name) {
    if (name != "LD_PRELOAD" && name != "LD_LIBRARY_PATH" && name != "PATH" && name.compare(0, 8, "SENTRID_") != 0)
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

// "NAME=word " for each setting a scheduled run takes along, by name.
std::string SettingAssignments() {
    std::vector<std::string> assignments;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        std::string::size_type equals = text.find('=');
        if (equals == std::string::npos || !IsSettingName(text.substr(0, equals)) ||
            text.find_first_of("\r\n") != std::string::npos)
            continue;
        assignments.push_back(text.substr(0, equals + 1) + CronWord(text.substr(equals + 1)) + " ");
    }
    std::sort(assignments.begin(), assignments.end());
    std::string joined;
    for (const std::string& assignment : assignments)
        joined += assignment;
    return joined;
}

// A failed listing or install is a write failure that tells the crontab
// program's own cause (a full disk), as adding a schedule line does.
const CrontabCommands ownCommands = {listOwn, installOwn, ListingFailed(""), "popen(\"crontab\", \"w\") failed: "};

}  // namespace

LinuxScheduledTask::LinuxScheduledTask(const std::string& name, const std::string& command)
    : ScheduledTask(name, command) {
    std::vector<std::string> lines;
    loaded = ListCrontab(listRoot, lines, listingCause);
    if (!loaded)
        return;
    for (const std::string& line : lines) {
        CronLine cron(line);
        if (!cron.IsComplete() || !IsLineCommand(cron.Command()))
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

namespace {

// The parts of ProgramCronCommand before and after the settings. The
// subshell's output goes to the log once a test open of it succeeded; a log
// that cannot be opened (a read-only directory, a full disk) leaves it with
// cron, which mails it after the shell's own line naming the log and the
// cause, and the run still happens.
std::string CommandOpening() {
    return "(cd " + CronWord(GetProgramDirectory()) + "; true >>" + ScheduledRunsLog + " && exec >>" +
           ScheduledRunsLog + "; date; ";
}

std::string CommandClosing(const std::string& arguments) {
    return "./sentrid" + (arguments.empty() ? std::string() : " " + arguments) + " 2>&1; echo \"exit status $?\")";
}

// The same parts as lines had them before, each redirecting on its own: a
// log that could not be opened kept the program from running.
std::string EarlierOpening() {
    return "(cd " + CronWord(GetProgramDirectory()) + "; date >>" + ScheduledRunsLog + "; ";
}

std::string EarlierClosing(const std::string& arguments) {
    std::string log = std::string(" >>") + ScheduledRunsLog;
    return "./sentrid" + (arguments.empty() ? std::string() : " " + arguments) + log +
           " 2>&1; echo \"exit status $?\"" + log + ")";
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string ProgramCronCommand(const std::string& arguments) {
    return CommandOpening() + SettingAssignments() + CommandClosing(arguments);
}

std::string DiscardingCronCommand(const std::string& arguments) {
    return "(cd " + ShellWord(GetProgramDirectory()) + "; ./sentrid" +
           (arguments.empty() ? std::string() : " " + arguments) + " >/dev/null)";
}

std::string LinuxScheduledTask::ListingFailure() const { return loaded ? std::string() : ListingFailed(listingCause); }

std::string LinuxScheduledTask::GetCronCommand() const {
    if (IsProgram())
        return ProgramCronCommand(GetCommand());
    std::string text = GetName().empty() ? std::string() : ShellWord(GetName());
    if (!GetCommand().empty())
        text += " " + GetCommand();
    return text;
}

bool LinuxScheduledTask::IsProgram() const { return GetName().find("sentrid") != std::string::npos; }

bool LinuxScheduledTask::IsLineCommand(const std::string& command) const {
    if (!IsProgram())
        return command == GetCronCommand();
    // The settings in the middle may be other ones than this process's.
    auto between = [&](const std::string& opening, const std::string& closing) {
        return command.size() >= opening.size() + closing.size() && command.compare(0, opening.size(), opening) == 0 &&
               EndsWith(command, closing);
    };
    return between(CommandOpening(), CommandClosing(GetCommand())) ||
           between(EarlierOpening(), EarlierClosing(GetCommand())) || command == DiscardingCronCommand(GetCommand());
}

std::string LinuxScheduledTask::GetCronLine() const {
    return std::to_string(GetMinute()) + " " + std::to_string(GetHour()) + " " +
           ListField(AllDaysOfMonth(), &ScheduledTask::HasDayOfMonth, *this, 1, 31) + " " +
           ListField(AllMonths(), &ScheduledTask::HasMonth, *this, 1, 12) + " " +
           ListField(AllWeekdays(), &ScheduledTask::HasWeekday, *this, 0, 6) + " " + GetCronCommand() + "\n";
}

void LinuxScheduledTask::Save(const CrontabWait& wait) {
    if (!IsValid()) {
        Remove(wait);
        return;
    }
    const std::string line = GetCronLine();
    ChangeCrontab(
        ownCommands,
        [&](const std::vector<std::string>& listed, std::string& text) {
            bool seen = false;
            text = LinesWithout(*this, listed, seen) + line;
            return true;
        },
        // Exactly the one new line of the task.
        [&](const std::vector<std::string>& listed) {
            int ours = 0, others = 0;
            for (const std::string& entry : listed)
                if (IsTaskLine(*this, entry))
                    ++(entry == line ? ours : others);
            return ours == 1 && others == 0;
        },
        wait);
}

void LinuxScheduledTask::Remove(const CrontabWait& wait) {
    Reset();
    if (!GetCronCommand().empty())
        RemoveLines({*this}, wait);
}

void LinuxScheduledTask::RemoveLines(const std::vector<LinuxScheduledTask>& tasks, const CrontabWait& wait) {
    auto anyTasks = [&tasks](const std::string& line) {
        for (const LinuxScheduledTask& task : tasks)
            if (IsTaskLine(task, line))
                return true;
        return false;
    };
    ChangeCrontab(
        ownCommands,
        [&](const std::vector<std::string>& listed, std::string& text) {
            bool seen = false;
            for (const std::string& line : listed)
                if (anyTasks(line))
                    seen = true;
                else
                    text += line;
            return seen;
        },
        [&](const std::vector<std::string>& listed) {
            for (const std::string& line : listed)
                if (anyTasks(line))
                    return false;
            return true;
        },
        wait);
}

LinuxScheduledTask LinuxScheduledTask::Unread(const std::string& name, const std::string& command) {
    return LinuxScheduledTask(name, command, UnreadTag());
}
