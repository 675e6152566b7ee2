// The schedule window: the form of one unattended run's schedule (weekly
// weekdays, or monthly months and days, and a start time), and its post,
// which replaces the run's crontab line in one install or restores the
// task when the crontab cannot be written; the capture's only for the
// administrator, who alone is offered its form.
#include "ui/vek/private/schedule/SchedulePage.h"

#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/sentrid/extension/RequestOrigin.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "ui/vek/linux/sentridlx/ScheduledRuns.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

// Form fields of "scheduleForm".
const char* const taskField = "task";
const char* const modeField = "scheduleMode";
const char* const hourField = "hour";
const char* const minuteField = "minute";
const char* const checkedValue = "on";
const char* const weeklyMode = "Weekly";
const char* const monthlyMode = "Monthly";

const char* const weekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                              "July",    "August",   "September", "October", "November", "December"};
constexpr unsigned wednesday = 3;
constexpr unsigned lastDayOfMonth = 31;

const char* const closingScript = "<script language=JavaScript>window.close();</script>\n";

// One shared task as the page names it; the last row (no name) takes every
// other name. A capture identifies the hardware anew with the command
// line's administrator rights and saves a dated survey (which may delete
// the oldest one kept), so only the administrator schedules it; anyone may
// schedule the tests.
struct TaskRow {
    const char* name;
    LinuxScheduledTask& (*get)();
    const char* heading;
    int defaultHour;
    bool administratorOnly;
};
const TaskRow taskRows[] = {
    {"quicktest", GetQuickTestTask, "Schedule Quick Tests", 5, false},
    {"completetest", GetCompleteTestTask, "Schedule Complete Tests", 0, false},
    {nullptr, GetCaptureTask, "Schedule Captures", 6, true},
};

const TaskRow& RowOf(const std::string& task) {
    const TaskRow* row = taskRows;
    while (row->name && task != row->name)
        ++row;
    return *row;
}

std::string Day(unsigned day) { return "day" + std::to_string(day); }

std::string Number2(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// One script function that sets `property` of every field in `names`.
void FieldsFunction(std::ostream& out, const char* function, const char* argument,
                    const std::vector<std::string>& names, const char* property) {
    out << "function " << function << "(" << argument << ")\n{\n";
    for (const std::string& name : names)
        out << "  document.scheduleForm." << name << "." << property << " = " << argument << ";\n";
    out << "}\n";
}

void WriteScript(std::ostream& out) {
    std::vector<std::string> weekdayNames(std::begin(weekdays), std::end(weekdays));
    std::vector<std::string> monthNames(std::begin(months), std::end(months));
    std::vector<std::string> dayNames;
    for (unsigned day = 1; day <= lastDayOfMonth; ++day)
        dayNames.push_back(Day(day));
    out << "<script language=JavaScript>\n";
    FieldsFunction(out, "checkAllWeekdays", "isChecked", weekdayNames, "checked");
    FieldsFunction(out, "checkAllMonths", "isChecked", monthNames, "checked");
    FieldsFunction(out, "checkAllMonthDays", "isChecked", dayNames, "checked");
    FieldsFunction(out, "disableAllWeekdays", "isDisabled", weekdayNames, "disabled");
    FieldsFunction(out, "disableAllMonths", "isDisabled", monthNames, "disabled");
    FieldsFunction(out, "disableAllMonthDays", "isDisabled", dayNames, "disabled");
    out << "function scheduleModeChange(newMode)\n{\n"
           "  if(newMode == 'Weekly')\n  {\n"
           "    disableAllMonths(true);\n"
           "    disableAllMonthDays(true);\n"
           "    document.getElementById('monthField').style.display = 'none';\n"
           "    document.getElementById('monthField').style.visibility = 'hidden';\n"
           "    document.getElementById('weekdayField').style.display = 'block';\n"
           "    document.getElementById('weekdayField').style.visibility = 'visible';\n"
           "    disableAllWeekdays(false);\n"
           "  }\n"
           "  else if(newMode == 'Monthly')\n  {\n"
           "    disableAllWeekdays(true);\n"
           "    document.getElementById('weekdayField').style.display = 'none';\n"
           "    document.getElementById('weekdayField').style.visibility = 'hidden';\n"
           "    document.getElementById('monthField').style.display = 'block';\n"
           "    document.getElementById('monthField').style.visibility = 'visible';\n"
           "    disableAllMonths(false);\n"
           "    disableAllMonthDays(false);\n"
           "  }\n}\n"
           "</script>\n";
}

const char* Checked(bool checked) { return checked ? " checked" : ""; }
const char* Style(bool visible) {
    return visible ? " style='visiblity:visible; display:block'>\n" : " style='visiblity:hidden; display:none'>\n";
}

// One box of a block that wraps, with its label: the two stay on one line
// (a line ends only between boxes), and a click on the label sets the box.
void LabelledBox(std::ostream& out, const std::string& name, bool checked, const std::string& label) {
    out << "<label style='white-space:nowrap'><input type=checkbox name='" << name << "'" << Checked(checked) << ">"
        << label << "</label>&nbsp;&nbsp;\n";
}

// The "Check All" and "Uncheck All" links of one block.
void CheckLinks(std::ostream& out, const char* function) {
    out << "<a href='#' onClick='" << function << "(true)'>" << Translate("Check All") << "</a>\n"
        << "&nbsp;&nbsp;&nbsp;&nbsp;<a href='#' onClick='" << function << "(false)'>" << Translate("Uncheck All")
        << "</a>\n";
}

void WriteTimeSelect(std::ostream& out, const char* name, int count, int selected) {
    out << "<select name='" << name << "'>\n";
    for (int value = 0; value < count; ++value)
        out << "<option name='" << value << "'" << (value == selected ? " selected" : "") << ">" << Number2(value)
            << "</option>\n";
}

// The page of a task that offers no form: its heading and why (translated
// text), and only the way out.
std::string NoFormPage(const TaskRow& row, const std::string& why) {
    std::ostringstream out;
    out << "<span class='head'>" << Translate(row.heading) << "<br>\n</span><hr>\n"
        << "<center>" << HtmlEscape(why.c_str()) << "<br><br>\n"
        << "<table border=0 cellspacing=5><tr><td>" << BuildButton(Translate("Cancel"), "window.close()", "")
        << "</td></tr></table>\n</center>\n";
    return out.str();
}

}  // namespace

std::string BuildScheduleForm(const std::string& task) {
    const TaskRow& row = RowOf(task);
    // A task only the administrator schedules offers anyone else no OK
    // that its post would refuse; a crontab that could not be listed
    // offers no form, since nothing is known of its schedule.
    if (row.administratorOnly && !DiagVekServer::administratorRequest)
        return NoFormPage(row, Translate(administratoronly::capture));
    const LinuxScheduledTask& schedule = row.get();
    if (!schedule.Loaded())
        return NoFormPage(row, schedule.ListingFailure());
    bool scheduled = schedule.IsValid();
    bool weekly = !scheduled || schedule.IsWeekly();
    bool monthly = scheduled && schedule.IsMonthly();

    std::ostringstream out;
    WriteScript(out);
    out << "<form name='scheduleForm' method=post>\n";
    // Only the two named tasks travel in the form; any other name means the
    // capture task anyway.
    if (row.name)
        out << "<input type=hidden name='task' value='" << row.name << "'>\n";
    out << "<span class='head'>" << Translate(row.heading) << "<br>\n";
    if (!scheduled)
        out << Translate("Not currently scheduled") << "... " << Translate("Defaults selected") << "<br>\n";
    out << "</span><hr>\n";

    out << "<center>" << Translate("Select schedule mode") << "<br>\n"
        << "<select name=scheduleMode onChange='scheduleModeChange(options[selectedIndex].value)'>\n"
        << "  <option value='Weekly'" << (weekly ? " selected" : "") << ">" << Translate(weeklyMode) << "</option>\n"
        << "  <option value='Monthly'" << (monthly ? " selected" : "") << ">" << Translate(monthlyMode) << "</option>\n"
        << "</select><br><br>\n";

    out << "<div id='weekdayField'" << Style(weekly) << "<fieldset><legend>"
        << Translate("Please select day(s) of the week") << "</legend><table>\n<tr>\n";
    for (unsigned day = 0; day < 7; ++day) {
        bool checked = scheduled ? schedule.IsWeekly() && schedule.HasWeekday(day) : day == wednesday;
        out << "<td><input type=checkbox name='" << weekdays[day] << "'" << Checked(checked) << ">"
            << Translate(weekdays[day]) << "&nbsp;&nbsp;</td>\n";
        if (day == wednesday)
            out << "</tr><tr>\n";
    }
    out << "</tr></table>";
    CheckLinks(out, "checkAllWeekdays");
    out << "</fieldset><br>\n</div>\n";

    out << "<div id='monthField'" << Style(monthly) << "<fieldset><legend>" << Translate("Please select month(s)")
        << "</legend>\n";
    for (unsigned month = 1; month <= 12; ++month)
        LabelledBox(out, months[month - 1], monthly && schedule.HasMonth(month), Translate(months[month - 1]));
    out << "<br>";
    CheckLinks(out, "checkAllMonths");
    out << "</fieldset><br>\n";
    out << "<fieldset><legend>" << Translate("Please select day(s) of the month") << "</legend>\n";
    for (unsigned day = 1; day <= lastDayOfMonth; ++day)
        LabelledBox(out, Day(day), monthly && schedule.HasDayOfMonth(day), std::to_string(day));
    out << "<br>";
    CheckLinks(out, "checkAllMonthDays");
    out << "</fieldset><br>\n</div>\n";

    out << Translate("Please select start time") << "<br>\n"
        << "<table><tr><td>" << Translate("Hour") << "</td><td>" << Translate("Minute") << "</td></tr>\n"
        << "<tr><td>";
    WriteTimeSelect(out, hourField, 24, scheduled ? schedule.GetHour() : row.defaultHour);
    out << "</select>&nbsp;:</td><td>";
    WriteTimeSelect(out, minuteField, 60, scheduled ? schedule.GetMinute() : 0);
    out << "</select></td></tr></table><br>\n";

    out << "<table border=0 cellspacing=5><tr><td>" << BuildButton(Translate("OK"), "scheduleForm.submit()", "")
        << "</td><td>" << BuildButton(Translate("Cancel"), "window.close()", "") << "</td></tr></table>\n"
        << "</center></form>\n";
    return out.str();
}

int ConfigurationSchedule(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    XmlObject form = ParseFormData(RequestFormText(ecb));
    bool post = ecb && ecb->lpszMethod && compare_nocase(ecb->lpszMethod, "POST") == 0;
    if (post) {
        writer(ecb, closingScript);
        return 1;
    }
    const std::string task = form.GetAttributeValue(taskField);
    std::string page = BuildScheduleForm(task);
    // A crontab that cannot be listed is told under the status of every
    // other crontab failure (a save's), the page its body.
    if (ecb && !RowOf(task).get().Loaded())
        ecb->dwHttpStatusCode = 503;
    return WriteText(ecb, writer, page);
}

void SchedulePost(const std::string& text, const CrontabWait& wait) {
    XmlObject form = ReadFormData(text);
    const TaskRow& row = RowOf(form.GetAttributeValue(taskField));
    // Refused before the task, the crontab or any field of the post is touched.
    if (row.administratorOnly && !DiagVekServer::administratorRequest)
        throw NotAdministrator{administratoronly::capture};
    ApplyFormFields(text);
    LinuxScheduledTask& task = row.get();
    auto on = [&form](const std::string& field) { return form.GetAttributeValue(field) == checkedValue; };

    // A copy of the task is changed and saved once: its old line is
    // replaced by the new one (or dropped) in a single install. The shared
    // task takes the copy only once that install is kept, with the caller's
    // hold taken again: while the save waits for another change of the
    // crontab, the other pages see the task as it is in the crontab, and
    // a save that fails leaves it as it was, like the crontab.
    LinuxScheduledTask changed = task;
    changed.Reset();
    std::string mode = form.GetAttributeValue(modeField);
    if (mode == weeklyMode)
        changed.SetWeekly();
    else if (mode == monthlyMode)
        changed.SetMonthly();
    for (unsigned day = 0; day < 7; ++day)
        on(weekdays[day]) ? changed.AddWeekday(day) : changed.RemoveWeekday(day);
    for (unsigned month = 1; month <= 12; ++month)
        on(months[month - 1]) ? changed.AddMonth(month) : changed.RemoveMonth(month);
    for (unsigned day = 1; day <= lastDayOfMonth; ++day)
        on(Day(day)) ? changed.AddDayOfMonth(day) : changed.RemoveDayOfMonth(day);
    changed.SetHour(std::atoi(form.GetAttributeValue(hourField).c_str()));
    changed.SetMinute(std::atoi(form.GetAttributeValue(minuteField).c_str()));
    changed.Save(wait);
    task = changed;
}
