// The scheduled tasks: the parts in memory, the crontab lines they write
// and read back, and the shared tasks and "-s" line, all against a
// stand-in "crontab" first in PATH (FakeCrontab.h), never the real one.
#include "ui/vek/private/sentrid/cli/CommandLine.h"
#include "ui/vek/linux/sentridlx/CronLine.h"
#include "ui/vek/linux/sentridlx/Crontab.h"
#include "testsupport/FakeCrontab.h"
#include "testsupport/FullDescriptorTable.h"
#include "testsupport/PrivateNamespaces.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ui/vek/linux/sentridlx/LinuxScheduledTask.h"
#include "ui/vek/linux/sentridlx/ScheduledRuns.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program directory in the scratch directory, named by main's argument
// 0, and the stand-in crontab first in PATH.
class Crontab : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string table = scratch.File("table");
    std::string log = scratch.File("crontab.log");
    ScopedEnv path{"PATH", scratch.File("bin") + ":/usr/bin:/bin"};
    ScopedEnv broken{"FAKE_CRONTAB_BROKEN", std::nullopt};
    ScopedEnv readOnly{"FAKE_CRONTAB_READONLY", std::nullopt};
    std::string directory;
    std::string argument0;
    char* arguments[2] = {nullptr, nullptr};
    int savedArgc = main_argc;
    char** savedArgv = main_argv;

    // The settings scheduled lines take along: only these two, one with a
    // quote, blanks and a "%", and PATH.
    std::vector<std::unique_ptr<ScopedEnv>> settings;

    void SetUp() override {
        WriteFakeCrontab(scratch.File("bin"), table, log);
        UseProgramDirectory("program");
        std::vector<std::string> names;
        for (char** entry = environ; *entry; ++entry) {
            std::string name = std::string(*entry).substr(0, std::string(*entry).find('='));
            if (name == "LD_PRELOAD" || name == "LD_LIBRARY_PATH" ||
                (name.compare(0, 8, "SENTRID_") == 0 && name != PrivateNamespaces::variable))
                names.push_back(name);
        }
        for (const std::string& name : names)
            settings.push_back(std::make_unique<ScopedEnv>(name.c_str(), std::nullopt));
        settings.push_back(std::make_unique<ScopedEnv>("SENTRID_ROOT", "/srv/it's 100% root"));
        settings.push_back(std::make_unique<ScopedEnv>("LD_PRELOAD", "/lib/a.so /lib/b.so"));
        settings.push_back(std::make_unique<ScopedEnv>("LD_LIBRARY_PATH", "/opt/my tools/bin"));
        settings.push_back(std::make_unique<ScopedEnv>("SENTRID_X", "two\nlines"));
    }
    void TearDown() override {
        main_argc = savedArgc;
        main_argv = savedArgv;
    }
    // The program's directory holds a link to the program (this test).
    void UseProgramDirectory(const std::string& name) {
        directory = scratch.File(name);
        std::filesystem::create_directories(directory);
        argument0 = directory + "/sentrid";
        std::filesystem::create_symlink(std::filesystem::canonical("/proc/self/exe"), argument0);
        arguments[0] = &argument0[0];
        main_argc = 1;
        main_argv = arguments;
    }
    void Table(const std::string& text) { std::ofstream(table, std::ios::binary) << text; }
    std::string Table() const { return Read(table); }
    std::string Log() const { return Read(log); }
    // The command part of the program's lines, in the directory written as
    // the word given (the program's directory by default).
    std::string Command(const std::string& arguments, std::optional<std::string> in = std::nullopt) const {
        return "(cd " + in.value_or(directory) + "; true >>scheduledruns.log && exec >>scheduledruns.log; date; " +
               Settings() + "./sentrid" + arguments + " 2>&1; echo \"exit status $?\")";
    }
    // The same line as the program wrote it while each part redirected on
    // its own into the log.
    std::string Earlier(const std::string& arguments) const {
        const std::string log = " >>scheduledruns.log";
        return "(cd " + directory + "; date" + log + "; " + Settings() + "./sentrid" + arguments + log +
               " 2>&1; echo \"exit status $?\"" + log + ")";
    }
    std::string Settings() const {
        return "LD_LIBRARY_PATH='/opt/my tools/bin' LD_PRELOAD='/lib/a.so /lib/b.so' PATH='" + scratch.File("bin") +
               ":/usr/bin:/bin' SENTRID_ROOT='/srv/it'\\''s 100\\% root' ";
    }
    // The line of the program as it was written before it kept its output.
    std::string Discarding(const std::string& arguments) const {
        return "(cd " + directory + "; ./sentrid" + arguments + " >/dev/null)";
    }
};

const std::string others =
    "# root's own lines\nMAILTO=ops\n0 4 * * * /usr/sbin/rotate --all\t# keep\n"
    "15 1 * * mon (cd /x; ./sentrid -rq >/dev/null)\n";

TEST_F(Crontab, PartsRangesAndForwarders) {
    LinuxScheduledTask task("/opt/sentrid/sentrid", "-rq");
    EXPECT_FALSE(task.IsWeekly() || task.IsMonthly());
    EXPECT_FALSE(task.HasWeekday(1));
    EXPECT_FALSE(task.AllWeekdays());
    EXPECT_TRUE(task.NoWeekdays() && task.NoMonths() && task.NoDaysOfMonth());
    EXPECT_FALSE(task.IsValid()) << "no schedule part";

    task.SetWeekly();
    task.AddWeekday(7);
    task.AddDayOfMonth(0);
    task.AddMonth(13);
    EXPECT_TRUE(task.NoWeekdays()) << "7 is no weekday";
    EXPECT_TRUE(task.HasMonth(13) && task.AllDaysOfMonth()) << "the weekly part has every month and day";
    task.AddWeekday(0);
    EXPECT_TRUE(task.IsValid());
    task.SetMonthly();
    EXPECT_FALSE(task.IsValid()) << "no month and day yet";
    task.AddDayOfMonth(0);
    task.AddDayOfMonth(32);
    EXPECT_TRUE(task.NoDaysOfMonth());
    task.AddDayOfMonth(31);
    task.AddMonth(12);
    EXPECT_TRUE(task.IsValid());
    task.SetWeekly();
    EXPECT_TRUE(task.HasWeekday(0)) << "both parts keep their sets";
    task.SetHour(24);
    task.SetMinute(-1);
    task.SetHour(23);
    task.SetMinute(60);
    EXPECT_EQ(task.GetHour(), 23);
    EXPECT_EQ(task.GetMinute(), 0);

    LinuxScheduledTask copy(task);
    EXPECT_TRUE(copy.IsWeekly());
    copy.SetMonthly();
    EXPECT_TRUE(copy.HasDayOfMonth(31) && copy.HasMonth(12));
    EXPECT_TRUE(task.IsWeekly()) << "the copy chose its own part";
    LinuxScheduledTask& same = copy;
    copy = same;
    EXPECT_TRUE(copy.IsMonthly());
    task.Reset();
    EXPECT_FALSE(task.IsWeekly() || task.IsMonthly());
    task.SetWeekly();
    EXPECT_TRUE(task.NoWeekdays());
    EXPECT_EQ(task.GetCommand(), "-rq");

    LinuxScheduledTask unnamed;
    unnamed.SetWeekly();
    unnamed.AddWeekday(1);
    EXPECT_FALSE(unnamed.IsValid()) << "no name";
}

TEST(CronLines, FieldsAndLists) {
    struct Case {
        const char* line;
        std::vector<std::string> fields;  // empty: not complete
    } cases[] = {
        {"30 2 * * 1,5 (cd /x; ./sentrid -rq >/dev/null)\n",
         {"30", "2", "*", "*", "1,5", "(cd /x; ./sentrid -rq >/dev/null)"}},
        {"\t30\t2 * *  1   two  blanks\r\n", {"30", "2", "*", "*", "1", "  two  blanks"}},
        {"*/5 3 * * 1 x", {"*/5", "3", "*", "*", "1", "x"}},
        {"0 1 * * mon x", {}},
        {"# 0 1 * * * x", {}},
        {"MAILTO=ops", {}},
        {"", {}},
        {"0 1 * *", {}},
        {"0 1 * * *", {}},
    };
    for (const Case& c : cases) {
        CronLine line(c.line);
        EXPECT_EQ(line.IsComplete(), !c.fields.empty()) << c.line;
        if (line.IsComplete()) {
            EXPECT_EQ(line.Fields(), c.fields) << c.line;
        }
    }
    struct ListCase {
        const char* text;
        std::vector<unsigned> numbers;
    } lists[] = {
        {"1,3-5", {1, 3, 4, 5}},
        {"5-3", {5}},
        {"1-31/2", {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 2}},
        {"*", {}},
        {"7,0", {7, 0}},
        {"mon-fri", {}},
        {"2-", {2}},
    };
    for (const ListCase& c : lists)
        EXPECT_EQ(ParseCronList(c.text), c.numbers) << c.text;
}

TEST(CronLines, ShellWords) {
    EXPECT_EQ(ShellWord("/opt/sentrid-1.0/x_y"), "/opt/sentrid-1.0/x_y");
    EXPECT_EQ(ShellWord("/my dir/a;b"), "'/my dir/a;b'");
    EXPECT_EQ(ShellWord("it's"), "'it'\\''s'");
    EXPECT_EQ(ShellWord("$(id)"), "'$(id)'");
    EXPECT_EQ(ShellWord(""), "''");
}

TEST_F(Crontab, SaveAndLoadRoundTrips) {
    struct Case {
        const char* what;
        void (*schedule)(LinuxScheduledTask& task);
        const char* fields;  // of the saved line
        void (*check)(const LinuxScheduledTask& loaded);
    } cases[] = {
        {"weekly, Mondays and Fridays at 02:30",
         [](LinuxScheduledTask& t) {
             t.SetWeekly();
             t.AddWeekday(1);
             t.AddWeekday(5);
             t.SetHour(2);
             t.SetMinute(30);
         },
         "30 2 * * 1,5",
         [](const LinuxScheduledTask& t) {
             EXPECT_TRUE(t.IsWeekly());
             EXPECT_EQ(t.GetHour(), 2);
             EXPECT_EQ(t.GetMinute(), 30);
             for (unsigned d = 0; d <= 6; ++d)
                 EXPECT_EQ(t.HasWeekday(d), d == 1 || d == 5) << d;
         }},
        {"monthly, days 1 and 15 of every month",
         [](LinuxScheduledTask& t) {
             t.SetMonthly();
             t.AddDayOfMonth(1);
             t.AddDayOfMonth(15);
             for (unsigned m = 1; m <= 12; ++m)
                 t.AddMonth(m);
         },
         "0 0 1,15 * *",
         [](const LinuxScheduledTask& t) {
             EXPECT_TRUE(t.IsMonthly());
             EXPECT_TRUE(t.AllMonths());
             for (unsigned d = 1; d <= 31; ++d)
                 EXPECT_EQ(t.HasDayOfMonth(d), d == 1 || d == 15) << d;
         }},
        {"monthly with every day of every month reads back weekly",
         [](LinuxScheduledTask& t) {
             t.SetMonthly();
             for (unsigned d = 1; d <= 31; ++d)
                 t.AddDayOfMonth(d);
             for (unsigned m = 1; m <= 12; ++m)
                 t.AddMonth(m);
             t.SetHour(23);
             t.SetMinute(59);
         },
         "59 23 * * *",
         [](const LinuxScheduledTask& t) {
             EXPECT_TRUE(t.IsWeekly());
             EXPECT_TRUE(t.AllWeekdays());
         }},
        {"monthly, some months",
         [](LinuxScheduledTask& t) {
             t.SetMonthly();
             t.AddDayOfMonth(31);
             t.AddMonth(2);
             t.AddMonth(12);
         },
         "0 0 31 2,12 *",
         [](const LinuxScheduledTask& t) {
             EXPECT_TRUE(t.IsMonthly());
             EXPECT_TRUE(t.HasMonth(12) && !t.HasMonth(1) && t.HasDayOfMonth(31));
         }},
    };
    for (const Case& c : cases) {
        Table(others);
        LinuxScheduledTask task(argument0, "-rq");
        c.schedule(task);
        task.Save();
        EXPECT_EQ(Table(), others + c.fields + " " + Command(" -rq") + "\n") << c.what;
        LinuxScheduledTask loaded(argument0, "-rq");
        c.check(loaded);
        EXPECT_EQ(loaded.GetCronLine(), task.GetCronLine()) << c.what;
    }
}

TEST_F(Crontab, ListedLinesAsTheyRead) {
    // clang-format off
    struct Case {
        const char* what;
        std::string table;
        bool weekly, monthly;
        int hour, minute;
        std::vector<unsigned> weekdays;
    } cases[] = {
        {"a stepped minute reads as 0", "*/5 3 * * 1 " + Command(" -rq") + "\n", true, false, 3, 0, {1}},
        {"weekday names are no task line", "0 1 * * mon " + Command(" -rq") + "\n", false, false, 0, 0, {}},
        {"weekday 7 is not taken, 0 is", "0 1 * * 7,0 " + Command(" -rq") + "\n", true, false, 1, 0, {0}},
        {"two lines add up; the last sets the time",
         "5 1 * * 2 " + Command(" -rq") + "\n10 4 * * 3 " + Command(" -rq") + "\n", true, false, 4, 10, {2, 3}},
        {"another command is not this task", "5 1 * * 2 " + Command(" -rc") + "\n", false, false, 0, 0, {}},
        {"a day field makes it monthly", "0 2 1 * * " + Command(" -rq") + "\n", false, true, 2, 0, {}},
        {"no crontab at all", "", false, false, 0, 0, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::filesystem::remove(table);
        if (!c.table.empty())
            Table(c.table);
        LinuxScheduledTask task(argument0, "-rq");
        EXPECT_EQ(task.IsWeekly(), c.weekly) << c.what;
        EXPECT_EQ(task.IsMonthly(), c.monthly) << c.what;
        EXPECT_EQ(task.GetHour(), c.hour) << c.what;
        EXPECT_EQ(task.GetMinute(), c.minute) << c.what;
        for (unsigned d = 0; d <= 6 && c.weekly; ++d)
            EXPECT_EQ(task.HasWeekday(d), std::find(c.weekdays.begin(), c.weekdays.end(), d) != c.weekdays.end())
                << c.what << " " << d;
    }
    // The month list of a monthly line without one is every month.
    Table("0 2 1 * * " + Command(" -rq") + "\n");
    EXPECT_TRUE(LinuxScheduledTask(argument0, "-rq").AllMonths());
}

TEST_F(Crontab, SaveRemoveAndTheLinesOfOthers) {
    Table(others + "1 1 * * 1 " + Command(" -rq") + "\n# after\n");
    LinuxScheduledTask task(argument0, "-rq");
    ASSERT_TRUE(task.IsWeekly());
    task.AddWeekday(3);
    task.Save();
    task.Save();
    std::string saved = others + "# after\n1 1 * * 1,3 " + Command(" -rq") + "\n";
    EXPECT_EQ(Table(), saved) << "one line of the task, at the end";

    // A table whose last line has no line end keeps that line whole.
    Table("0 5 * * * /bin/true");
    task.Save();
    EXPECT_EQ(Table(), "0 5 * * * /bin/true\n1 1 * * 1,3 " + Command(" -rq") + "\n");

    // A task that is not valid is taken out instead.
    Table(saved);
    LinuxScheduledTask reset(argument0, "-rq");
    reset.RemoveWeekday(1);
    reset.RemoveWeekday(3);
    reset.Save();
    EXPECT_EQ(Table(), others + "# after\n");
    EXPECT_FALSE(reset.IsWeekly());

    // Remove without a line of the task installs nothing.
    std::filesystem::remove(log);
    LinuxScheduledTask absent(argument0, "-rc");
    absent.Remove();
    EXPECT_EQ(Log(), "-u root -l\n-l\n");
    EXPECT_EQ(Table(), others + "# after\n");
}

TEST_F(Crontab, AProgramElsewhereOrUnderAnOddDirectory) {
    LinuxScheduledTask tool("/opt/tools/run", "-rq");
    EXPECT_EQ(tool.GetCronCommand(), "/opt/tools/run -rq");
    EXPECT_EQ(LinuxScheduledTask("/opt/my tools/run", "").GetCronCommand(), "'/opt/my tools/run'");
    UseProgramDirectory("odd dir;$(id)");
    EXPECT_EQ(LinuxScheduledTask(argument0, "").GetCronCommand(), Command("", "'" + directory + "'"));
}

TEST_F(Crontab, AFailedListingOrInstallLeavesTheCrontabAsItWas) {
    Table(others);
    LinuxScheduledTask task(argument0, "-rq");
    task.SetWeekly();
    task.AddWeekday(2);
    {
        ScopedEnv failing("FAKE_CRONTAB_BROKEN", std::string("1"));
        EXPECT_EQ(LinuxScheduledTask(argument0, "-rq").IsWeekly(), false) << "no schedule when unreadable";
        try {
            task.Save();
            ADD_FAILURE() << "saved without a listing";
        } catch (const JvrError& error) {
            EXPECT_EQ(error.GetCaption(), "Unable to write to file");
            EXPECT_EQ(error.GetDetails(), "crontab -l failed: crontab: cannot read the table");
        }
        EXPECT_THROW(AddCrontabSchedule("0 1 * * *", "quicktest", ""), JvrError);
    }
    EXPECT_EQ(Table(), others);
    {
        ScopedEnv failing("FAKE_CRONTAB_READONLY", std::string("1"));
        try {
            task.Save();
            ADD_FAILURE() << "saved without an install";
        } catch (const JvrError& error) {
            EXPECT_EQ(error.GetCaption(), "Unable to write to file");
            EXPECT_EQ(error.GetDetails(), "popen(\"crontab\", \"w\") failed: crontab: read-only");
        }
        try {
            AddCrontabSchedule("0 1 * * *", "quicktest", "");
            ADD_FAILURE() << "added without an install";
        } catch (const JvrError& error) {
            EXPECT_EQ(error.GetCaption(), "Unable to write to file");
            EXPECT_EQ(error.GetDetails(), "crontab -u root -: crontab: read-only");
        }
        // The cause is the program's last line that says something, its
        // blanks and control characters made plain spaces.
        ScopedEnv says("FAKE_CRONTAB_SAYS", std::string("a warning first\n  crontab:\tdisk <full>\r \n \n\n"));
        try {
            AddCrontabSchedule("0 1 * * *", "quicktest", "");
            ADD_FAILURE() << "added without an install";
        } catch (const JvrError& error) {
            EXPECT_EQ(error.GetDetails(), "crontab -u root -: crontab: disk <full>");
        }
    }
    EXPECT_EQ(Table(), others);
    {
        ScopedEnv nothing("PATH", scratch.File("empty"));
        EXPECT_THROW(task.Save(), JvrError);
    }
    EXPECT_EQ(Table(), others);
}

// The table on a full disk (a small file system of the test's own mount
// namespace): the crontab program cannot write the new table, the schedule
// is refused with the error the page and the command line tell, and the
// table stays whole; once there is room again the same schedule is added.
TEST_F(Crontab, OnAFullDiskAScheduleIsRefusedAndAddedOnceThereIsRoom) {
    switch (PrivateNamespaces::Outcome(scratch)) {
    case PrivateNamespaces::Inside: break;
    case PrivateNamespaces::Unavailable: SKIP_FOR_WANT_OF("namespaces", "no private mount namespace here");
    case PrivateNamespaces::Done: return;
    }
    const std::string disk = scratch.File("disk");
    ScopedSmallDisk small(disk);
    if (!small.Mounted())
        SKIP_FOR_WANT_OF("namespaces", "no file system can be mounted here");
    table = disk + "/table";
    WriteFakeCrontab(scratch.File("bin"), table, log);
    Table(others);
    small.Fill();
    // Both ways of writing the table tell the cause the crontab program gave.
    const std::string full = "No space left on device";
    try {
        AddCrontabSchedule("0 1 * * *", "quicktest", "");
        ADD_FAILURE() << "added on a full disk";
    } catch (const JvrError& error) {
        EXPECT_EQ(error.GetCaption(), "Unable to write to file");
        EXPECT_EQ(error.GetDetails().rfind("crontab -u root -: ", 0), 0u) << error.GetDetails();
        EXPECT_NE(error.GetDetails().find(full), std::string::npos) << error.GetDetails();
        EXPECT_EQ(error.GetDetails().find('\n'), std::string::npos) << error.GetDetails();
    }
    EXPECT_EQ(Table(), others);
    LinuxScheduledTask task(argument0, "-rq");
    task.SetWeekly();
    task.AddWeekday(2);
    try {
        task.Save();
        ADD_FAILURE() << "saved on a full disk";
    } catch (const JvrError& error) {
        EXPECT_EQ(error.GetCaption(), "Unable to write to file");
        EXPECT_NE(error.GetDetails().find(full), std::string::npos) << error.GetDetails();
    }
    EXPECT_EQ(Table(), others);

    std::filesystem::remove(disk + "/filler");
    AddCrontabSchedule("0 1 * * *", "quicktest", "");
    // (The line takes the inner run's own setting along too.)
    const std::string added = Table();
    ASSERT_EQ(added.rfind(others, 0), 0u) << added;
    const std::string line = added.substr(others.size());
    EXPECT_EQ(line.rfind("0 1 * * * (cd " + directory + "; ", 0), 0u) << line;
    EXPECT_NE(line.find(" ./sentrid -rq 2>&1;"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
}

// A crontab that cannot be changed for want of descriptors (its lock, or
// its listing's output) is not taken for an empty one: "-s" and "-u" change
// nothing and raise an error naming the cause.
TEST_F(Crontab, AListingThatCannotBeReadChangesNothingAndSaysWhy) {
    const std::string task = "30 2 * * * " + Command(" -rq") + "\n";
    Table(others + task);
    int code = InFullDescriptorTable([] {
        const std::string cause = "Too many open files";
        try {
            AddCrontabSchedule("0 1 * * *", "quicktest", "");
            return 1;
        } catch (const JvrError& error) {
            if (error.GetCaption() != "Unable to write to file" || error.GetDetails().find(cause) == std::string::npos)
                return 2;
        }
        try {
            UnscheduleAll();
            return 3;
        } catch (const JvrError& error) {
            if (error.GetCaption() != "Unable to write to file" || error.GetDetails().find(cause) == std::string::npos)
                return 4;
        }
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Table(), others + task);
}

// A line written before lines kept their output, or before they ran without
// their log, or with other settings, is still the task's: it loads, and
// Save and Remove replace or take it out.
TEST_F(Crontab, LinesOfEarlierFormsAreStillTheTasks) {
    Table(others + "30 2 * * 1,5 " + Discarding(" -rq") + "\n");
    LinuxScheduledTask task(argument0, "-rq");
    EXPECT_TRUE(task.IsWeekly() && task.HasWeekday(5) && task.GetHour() == 2 && task.GetMinute() == 30);
    task.Save();
    EXPECT_EQ(Table(), others + "30 2 * * 1,5 " + Command(" -rq") + "\n");
    Table(others + "30 2 * * 1,5 " + Discarding(" -rq") + "\n");
    task.Remove();
    EXPECT_EQ(Table(), others);

    // So is a line written while the log was opened by each part of it.
    Table(others + "45 1 * * 3 " + Earlier(" -rq") + "\n");
    LinuxScheduledTask earlier(argument0, "-rq");
    EXPECT_TRUE(earlier.IsWeekly() && earlier.HasWeekday(3) && earlier.GetHour() == 1 && earlier.GetMinute() == 45);
    EXPECT_FALSE(earlier.IsLineCommand(Earlier(" -rc")));
    earlier.Save();
    EXPECT_EQ(Table(), others + "45 1 * * 3 " + Command(" -rq") + "\n");

    // So is a line written by the program with other settings.
    std::string elsewhere = Command(" -rq");
    elsewhere.replace(elsewhere.find("LD_LIBRARY_PATH="),
                      elsewhere.find("./sentrid") - elsewhere.find("LD_LIBRARY_PATH="), "SENTRID_ROOT=/other ");
    Table(others + "0 4 * * 2 " + elsewhere + "\n");
    LinuxScheduledTask other(argument0, "-rq");
    EXPECT_TRUE(other.IsWeekly() && other.HasWeekday(2) && other.GetHour() == 4);
    EXPECT_FALSE(other.IsLineCommand(Command(" -rc")));
    other.Save();
    EXPECT_EQ(Table(), others + "0 4 * * 2 " + Command(" -rq") + "\n");
}

// The line of "-s" run as cron runs it (its command by /bin/sh), by an
// ordinary user, in a program directory it may write and in one it may
// not: the run happens either way. Its output goes to the log when the
// log can be opened; else to cron, which mails it, after the shell's line
// that names the log and the cause.
TEST_F(Crontab, ARunWhoseLogCannotBeOpenedStillRunsAndSaysWhy) {
    ScopedEnv noPreload{"LD_PRELOAD", std::nullopt};
    UseProgramDirectory("runs");
    Table(others);
    AddCrontabSchedule("0 1 * * *", "quicktest", "");
    // The program the line runs: a stand-in that says what it was asked.
    std::filesystem::remove(argument0);
    std::ofstream(argument0) << "#!/bin/sh\necho \"ran $*\"\necho warned >&2\nexit 3\n";
    ::chmod(argument0.c_str(), 0755);
    std::string line = Table().substr(others.size());
    CronLine fields(line.substr(0, line.find('\n')));
    ASSERT_TRUE(fields.IsComplete()) << line;
    scratch.Write("job", fields.Command() + "\n");
    std::string mail = scratch.File("mail");
    std::filesystem::create_directories(mail);
    if (::geteuid() == 0) {
        for (const std::string& path : {scratch.path, directory, argument0, mail}) {
            ASSERT_EQ(::chown(path.c_str(), UnprivilegedId, UnprivilegedId), 0) << path;
        }
    }
    const std::string runs = directory + "/scheduledruns.log";

    const struct {
        const char* what;
        mode_t mode;  // of the program's directory
        bool logged;
    } cases[] = {{"a directory it may write", 0755, true}, {"a read-only directory", 0555, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(runs);
        ASSERT_EQ(::chmod(directory.c_str(), c.mode), 0);
        std::string status = AsUnprivilegedUser([&] {
            return std::to_string(std::system(
                ("cd / && /bin/sh " + scratch.File("job") + " >" + mail + "/out 2>" + mail + "/err").c_str()));
        });
        ::chmod(directory.c_str(), 0755);
        EXPECT_EQ(status, "0");
        std::string out = Read(mail + "/out"), err = Read(mail + "/err");
        // The run's output, with its start and exit status.
        const std::string ran = "ran -rq\nwarned\nexit status 3\n";
        if (c.logged) {
            std::string log = Read(runs);
            EXPECT_NE(log.find(ran), std::string::npos) << log;
            EXPECT_EQ(log.find(ran), log.find('\n') + 1) << "after the date: " << log;
            EXPECT_EQ(out, "");
            EXPECT_EQ(err, "");
        } else {
            EXPECT_FALSE(std::filesystem::exists(runs));
            EXPECT_NE(out.find(ran), std::string::npos) << out << err;
            EXPECT_EQ(out.find(ran), out.find('\n') + 1) << "after the date: " << out;
            EXPECT_NE(err.find("scheduledruns.log"), std::string::npos) << err;
            EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
        }
    }
}

TEST_F(Crontab, ScheduleLinesAndUnscheduleAll) {
    Table(others);
    AddCrontabSchedule("30 2 * * *", "quicktest", "");
    AddCrontabSchedule("30 2 * * *", "quicktest", "");
    AddCrontabSchedule("0 3 * * 0", "completetest", "x.xml");
    AddCrontabSchedule("0 4 1 * *", "survey", "");
    AddCrontabSchedule("", "quicktest", "");
    std::string quick = "30 2 * * * " + Command(" -rq") + "\n";
    std::string withFile = "0 3 * * 0 " + Command(" -rc -o x.xml -f") + "\n";
    std::string capture = "0 4 1 * * " + Command("") + "\n";
    EXPECT_EQ(Table(), others + quick + quick + withFile + capture);
    EXPECT_EQ(Log().rfind("-u root -l\n-u root -\n", 0), 0u) << Log();

    // The shared tasks read the lines of "-s" as their own; "-u" takes
    // those out, not the line with an output file.
    EXPECT_TRUE(GetQuickTestTask().IsWeekly());
    EXPECT_EQ(GetQuickTestTask().GetName(), argument0);
    EXPECT_TRUE(GetCaptureTask().IsMonthly());
    // One listing finds the lines of all three tasks, one install takes
    // them out, one listing shows it.
    std::filesystem::remove(log);
    UnscheduleAll();
    EXPECT_EQ(Log(), "-l\n-\n-l\n");
    EXPECT_EQ(Table(), others + withFile);
    EXPECT_FALSE(GetQuickTestTask().IsWeekly()) << "removed tasks are reset";

    AddCrontabSchedule("5 5 * * *", "", "my out.xml");
    EXPECT_EQ(Table(), others + withFile + "5 5 * * * " + Command(" -o 'my out.xml' -f") + "\n");
}

}  // namespace
