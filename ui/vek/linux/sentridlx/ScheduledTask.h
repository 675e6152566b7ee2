// A scheduled unattended run: hour, minute and either a weekly part (the
// chosen weekdays of every month) or a monthly part (the chosen days of the
// chosen months), for the program `name` run with `command`. The task in
// memory and its crontab line are separate; the Linux subclass stores it.
#pragma once

#include <cstdint>
#include <string>

class ScheduledTask {
public:
    class ScheduleInterface {
    public:
        virtual ~ScheduleInterface() = default;
        virtual void AddWeekday(unsigned day) = 0;
        virtual void AddMonth(unsigned month) = 0;
        virtual void AddDayOfMonth(unsigned day) = 0;
        virtual void RemoveWeekday(unsigned day) = 0;
        virtual void RemoveMonth(unsigned month) = 0;
        virtual void RemoveDayOfMonth(unsigned day) = 0;
        virtual bool HasWeekday(unsigned day) const = 0;
        virtual bool HasMonth(unsigned month) const = 0;
        virtual bool HasDayOfMonth(unsigned day) const = 0;
        virtual bool AllWeekdays() const = 0;
        virtual bool AllMonths() const = 0;
        virtual bool AllDaysOfMonth() const = 0;
        virtual bool NoWeekdays() const = 0;
        virtual bool NoMonths() const = 0;
        virtual bool NoDaysOfMonth() const = 0;
    };

    // Weekdays 0 (Sunday) to 6 (Saturday), as crontab counts them; every
    // month and every day of a month.
    class WeeklyScheduleInterface : public ScheduleInterface {
    public:
        void AddWeekday(unsigned day) override;
        void AddMonth(unsigned) override {}
        void AddDayOfMonth(unsigned) override {}
        void RemoveWeekday(unsigned day) override;
        void RemoveMonth(unsigned) override {}
        void RemoveDayOfMonth(unsigned) override {}
        bool HasWeekday(unsigned day) const override;
        bool HasMonth(unsigned) const override { return true; }
        bool HasDayOfMonth(unsigned) const override { return true; }
        bool AllWeekdays() const override;
        bool AllMonths() const override { return true; }
        bool AllDaysOfMonth() const override { return true; }
        bool NoWeekdays() const override;
        bool NoMonths() const override { return false; }
        bool NoDaysOfMonth() const override { return false; }

    private:
        uint32_t weekdays = 0;  // bit n: weekday n
    };

    // Months 1 to 12 and days 1 to 31; every weekday.
    class MonthlyScheduleInterface : public ScheduleInterface {
    public:
        void AddWeekday(unsigned) override {}
        void AddMonth(unsigned month) override;
        void AddDayOfMonth(unsigned day) override;
        void RemoveWeekday(unsigned) override {}
        void RemoveMonth(unsigned month) override;
        void RemoveDayOfMonth(unsigned day) override;
        bool HasWeekday(unsigned) const override { return true; }
        bool HasMonth(unsigned month) const override;
        bool HasDayOfMonth(unsigned day) const override;
        bool AllWeekdays() const override { return true; }
        bool AllMonths() const override;
        bool AllDaysOfMonth() const override;
        bool NoWeekdays() const override { return false; }
        bool NoMonths() const override;
        bool NoDaysOfMonth() const override;

    private:
        uint32_t months = 0;  // bit n: month n
        uint32_t days = 0;    // bit n: day n
    };

    ScheduledTask() = default;
    ScheduledTask(const std::string& name, const std::string& command);
    // Copies hour, minute, name, command, both parts' sets and the choice of
    // part (as a choice of this task's own part).
    ScheduledTask(const ScheduledTask& other);
    ScheduledTask& operator=(const ScheduledTask& other);

    virtual void SetMonthly();
    virtual ~ScheduledTask() = default;
    virtual void AddMonth(unsigned month);
    virtual void RemoveMonth(unsigned month);
    virtual bool HasMonth(unsigned month) const;
    virtual bool AllMonths() const;
    virtual bool NoMonths() const;
    // Writes the task to its store, or takes it out when it is not valid.
    virtual void Save() = 0;
    // Resets the task and takes it out of its store.
    virtual void Remove() = 0;

    // Hour 0, minute 0, no schedule part, every set empty.
    void Reset();
    void SetWeekly();
    bool IsWeekly() const;
    bool IsMonthly() const;
    // Take 0-23 and 0-59; other values change nothing.
    void SetHour(int value);
    void SetMinute(int value);
    int GetHour() const { return hour; }
    int GetMinute() const { return minute; }
    const std::string& GetName() const { return name; }
    const std::string& GetCommand() const { return command; }

    // Forwarded to the chosen part. Without one, Add and Remove do nothing,
    // Has and All answer false and No answers true.
    void AddWeekday(unsigned day);
    void AddDayOfMonth(unsigned day);
    void RemoveWeekday(unsigned day);
    void RemoveDayOfMonth(unsigned day);
    bool HasWeekday(unsigned day) const;
    bool HasDayOfMonth(unsigned day) const;
    bool AllWeekdays() const;
    bool AllDaysOfMonth() const;
    bool NoWeekdays() const;
    bool NoDaysOfMonth() const;

    // A name, and a chosen part with at least one weekday (weekly) or one
    // month and one day (monthly).
    bool IsValid() const;

private:
    int hour = 0;
    int minute = 0;
    ScheduleInterface* schedule = nullptr;  // null, &weekly or &monthly
    std::string name;
    std::string command;
    WeeklyScheduleInterface weekly;
    MonthlyScheduleInterface monthly;
};
