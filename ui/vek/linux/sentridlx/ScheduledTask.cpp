// The scheduled task in memory: its two schedule parts and the forwarders.
#include "ui/vek/linux/sentridlx/ScheduledTask.h"

namespace {

// Keeps each schedule choice as bits of a 32-bit set, where bit n stands for number n, and checks
// the range in the helpers below before touching a bit. Calls on the task go through its
// `schedule` pointer to the part it points at, and that part changes or reads its own set. A part
// must therefore be chosen with SetWeekly or SetMonthly before anything is added. Has, All and No
// are all answered from the same sets, and IsValid builds on the No answers.
bool InRange(unsigned n, unsigned low, unsigned high) { return n >= low && n <= high; }

void SetBit(uint32_t& set, unsigned n, unsigned low, unsigned high) {
    // The range check also keeps the shift defined, since shifting a 32-bit value by 32 or more is
    // undefined in C++. Setting a bit twice changes nothing.
    if (InRange(n, low, high))
        set |= uint32_t(1) << n;
}

void ClearBit(uint32_t& set, unsigned n, unsigned low, unsigned high) {
    if (InRange(n, low, high))
        set &= ~(uint32_t(1) << n);
}

bool HasBit(uint32_t set, unsigned n, unsigned low, unsigned high) {
    return InRange(n, low, high) && (set & (uint32_t(1) << n)) != 0;
}

// Sets each bit from low to high, both included: Bits(0, 6) gives 0x7F and Bits(1, 12) gives
// 0x1FFE. `high` must stay below 32.
uint32_t Bits(unsigned low, unsigned high) {
    uint32_t bits = 0;
    for (unsigned n = low; n <= high; ++n)
        bits |= uint32_t(1) << n;
    return bits;
}

const uint32_t allWeekdays = Bits(0, 6), allMonths = Bits(1, 12), allDays = Bits(1, 31);

}  // namespace

void ScheduledTask::WeeklyScheduleInterface::AddWeekday(unsigned day) { SetBit(weekdays, day, 0, 6); }
void ScheduledTask::WeeklyScheduleInterface::RemoveWeekday(unsigned day) { ClearBit(weekdays, day, 0, 6); }
bool ScheduledTask::WeeklyScheduleInterface::HasWeekday(unsigned day) const { return HasBit(weekdays, day, 0, 6); }
// Compares with the whole mask, because a nonzero result only means some weekdays: with 1 and 5
// set the value is 0x22, so neither AllWeekdays nor NoWeekdays holds.
bool ScheduledTask::WeeklyScheduleInterface::AllWeekdays() const { return (weekdays & allWeekdays) == allWeekdays; }
bool ScheduledTask::WeeklyScheduleInterface::NoWeekdays() const { return (weekdays & allWeekdays) == 0; }

// Months and days count from 1, so bit 0 stays clear and 0 is refused just as 13 is.
void ScheduledTask::MonthlyScheduleInterface::AddMonth(unsigned month) { SetBit(months, month, 1, 12); }
void ScheduledTask::MonthlyScheduleInterface::AddDayOfMonth(unsigned day) { SetBit(days, day, 1, 31); }
void ScheduledTask::MonthlyScheduleInterface::RemoveMonth(unsigned month) { ClearBit(months, month, 1, 12); }
void ScheduledTask::MonthlyScheduleInterface::RemoveDayOfMonth(unsigned day) { ClearBit(days, day, 1, 31); }
bool ScheduledTask::MonthlyScheduleInterface::HasMonth(unsigned month) const { return HasBit(months, month, 1, 12); }
bool ScheduledTask::MonthlyScheduleInterface::HasDayOfMonth(unsigned day) const { return HasBit(days, day, 1, 31); }
bool ScheduledTask::MonthlyScheduleInterface::AllMonths() const { return (months & allMonths) == allMonths; }
bool ScheduledTask::MonthlyScheduleInterface::AllDaysOfMonth() const { return (days & allDays) == allDays; }
bool ScheduledTask::MonthlyScheduleInterface::NoMonths() const { return (months & allMonths) == 0; }
bool ScheduledTask::MonthlyScheduleInterface::NoDaysOfMonth() const { return (days & allDays) == 0; }

ScheduledTask::ScheduledTask(const std::string& taskName, const std::string& taskCommand)
    : name(taskName), command(taskCommand) {}

// The members get their default values first, so the assignment starts from a task without a part.
ScheduledTask::ScheduledTask(const ScheduledTask& other) { *this = other; }

ScheduledTask& ScheduledTask::operator=(const ScheduledTask& other) {
    if (this == &other)
        return *this;
    hour = other.hour;
    minute = other.minute;
    name = other.name;
    command = other.command;
    weekly = other.weekly;
    monthly = other.monthly;
    // Points at this task's own part. Copying the pointer itself would make later changes land in
    // the other task's sets, and leave it dangling once that task is gone.
    schedule = other.IsWeekly()    ? static_cast<ScheduleInterface*>(&weekly)
               : other.IsMonthly() ? static_cast<ScheduleInterface*>(&monthly)
                                   : nullptr;
    return *this;
}

// Only moves the pointer, so the sets of both parts survive a switch and show again on switching
// back.
void ScheduledTask::SetMonthly() { schedule = &monthly; }
void ScheduledTask::SetWeekly() { schedule = &weekly; }
bool ScheduledTask::IsWeekly() const { return schedule == &weekly; }
bool ScheduledTask::IsMonthly() const { return schedule == &monthly; }

void ScheduledTask::Reset() {
    hour = 0;
    minute = 0;
    schedule = nullptr;
    // Name and command are left alone, so the task can be filled in again.
    weekly = WeeklyScheduleInterface();
    monthly = MonthlyScheduleInterface();
}

void ScheduledTask::SetHour(int value) {
    if (value >= 0 && value <= 23)
        hour = value;
}

void ScheduledTask::SetMinute(int value) {
    if (value >= 0 && value <= 59)
        minute = value;
}

void ScheduledTask::AddMonth(unsigned month) {
    if (schedule)
        schedule->AddMonth(month);
}
void ScheduledTask::RemoveMonth(unsigned month) {
    if (schedule)
        schedule->RemoveMonth(month);
}
bool ScheduledTask::HasMonth(unsigned month) const { return schedule && schedule->HasMonth(month); }
bool ScheduledTask::AllMonths() const { return schedule && schedule->AllMonths(); }
bool ScheduledTask::NoMonths() const { return !schedule || schedule->NoMonths(); }

// Under the monthly part a weekday is dropped, not kept for later: a following SetWeekly won't
// show it.
void ScheduledTask::AddWeekday(unsigned day) {
    if (schedule)
        schedule->AddWeekday(day);
}
void ScheduledTask::AddDayOfMonth(unsigned day) {
    if (schedule)
        schedule->AddDayOfMonth(day);
}
void ScheduledTask::RemoveWeekday(unsigned day) {
    if (schedule)
        schedule->RemoveWeekday(day);
}
void ScheduledTask::RemoveDayOfMonth(unsigned day) {
    if (schedule)
        schedule->RemoveDayOfMonth(day);
}
bool ScheduledTask::HasWeekday(unsigned day) const { return schedule && schedule->HasWeekday(day); }
bool ScheduledTask::HasDayOfMonth(unsigned day) const { return schedule && schedule->HasDayOfMonth(day); }
bool ScheduledTask::AllWeekdays() const { return schedule && schedule->AllWeekdays(); }
bool ScheduledTask::AllDaysOfMonth() const { return schedule && schedule->AllDaysOfMonth(); }
bool ScheduledTask::NoWeekdays() const { return !schedule || schedule->NoWeekdays(); }
bool ScheduledTask::NoDaysOfMonth() const { return !schedule || schedule->NoDaysOfMonth(); }

// Needs no null check, as the No calls answer true without a part. Each part answers false for the
// fields it doesn't restrict, so a weekly task depends on its weekdays alone. An empty command is
// accepted.
bool ScheduledTask::IsValid() const { return !name.empty() && !NoWeekdays() && !NoMonths() && !NoDaysOfMonth(); }
