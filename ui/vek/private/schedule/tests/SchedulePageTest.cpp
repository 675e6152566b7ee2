// The schedule window inside the test process: the form of each shared
// task, the post that rewrites its crontab line, and both through the
// extension's request entry, against the stand-in crontab first in PATH.
// The shared tasks live for the process, so the suite keeps one program
// directory and each test starts from unscheduled tasks and a fresh table.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"
#include "ui/vek/private/sentrid/tests/FakeDiagRequest.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "ui/vek/linux/sentridlx/Crontab.h"
#include "testsupport/FakeCrontab.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ui/vek/linux/sentridlx/LinuxScheduledTask.h"
#include "ui/vek/private/schedule/SchedulePage.h"
#include "ui/vek/private/sentrid/extension/GeneratedPages.h"
#include "ui/vek/linux/sentridlx/ScheduledRuns.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

using diagtest::DiagProgram;
using diagtest::FakeRequest;
using diagtest::ReadFile;

const std::vector<std::string> sameOrigin = {"Host: 127.0.0.1:2381", "Origin: https://127.0.0.1:2381"};

// A post called directly, as the request entry calls it for a request of
// the administrator (a capture is only the administrator's to schedule).
class AsAdministrator {
public:
    AsAdministrator() { DiagVekServer::administratorRequest = true; }
    ~AsAdministrator() { DiagVekServer::administratorRequest = false; }
    AsAdministrator(const AsAdministrator&) = delete;
    AsAdministrator& operator=(const AsAdministrator&) = delete;
};
// Lines of other programs that every change must keep byte for byte.
const std::string otherLines =
    "# kept comment\n"
    "MAILTO=\"\"\n"
    "15 3 * * *   /usr/bin/backup --all\n";

class SchedulePage : public ::testing::Test {
protected:
    static inline ScratchDir* scratch = nullptr;
    static inline DiagProgram* program = nullptr;

    static void SetUpTestSuite() {
        scratch = new ScratchDir();
        WriteFakeCrontab(scratch->File("bin"), scratch->File("table"), scratch->File("crontab.log"));
        program = new DiagProgram(scratch->File("program"));
    }
    static void TearDownTestSuite() {
        delete program;
        delete scratch;
    }

    ScopedEnv path{"PATH", scratch->File("bin") + ":/usr/bin:/bin"};
    ScopedEnv broken{"FAKE_CRONTAB_BROKEN", std::nullopt};
    ScopedEnv readOnly{"FAKE_CRONTAB_READONLY", std::nullopt};

    void SetUp() override {
        scratch->Write("table", otherLines);
        for (LinuxScheduledTask* task : {&GetCaptureTask(), &GetQuickTestTask(), &GetCompleteTestTask()})
            task->Reset();
    }

    static std::string Table() { return ReadFile(scratch->File("table")); }
    static std::string Command(const char* option) { return ProgramCronCommand(option[0] ? option + 1 : option); }
    static std::string Form(const std::string& task, const char* method = "GET") {
        CapturedPage().clear();
        std::string query = task.empty() ? "" : "task=" + task;
        FakeRequest request(method, "/schedule.htm", query);
        EXPECT_EQ(ConfigurationSchedule(&request.ecb, CapturingWriter, 0), 1);
        formStatus = request.ecb.dwHttpStatusCode;
        return CapturedPage();
    }
    // The status the last Form set for the page (0: none of its own).
    static inline unsigned formStatus = 0;
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // The hour or minute select of a form.
    static std::string Select(const std::string& form, const std::string& name) {
        std::string::size_type begin = form.find("<select name='" + name + "'>");
        return form.substr(begin, form.find("</select>", begin) - begin);
    }
};

// The shared tasks' first use finds a crontab that cannot be listed: the
// window shows no form, nothing of it passing for the schedule, but the
// cause, escaped; a post changes nothing; once the crontab lists again the
// window shows its schedule. First in the file: the shared tasks are listed
// only until a listing works.
class UnlistedSchedulePage : public SchedulePage {
protected:
    void SetUp() override {
        ::setenv("FAKE_CRONTAB_BROKEN", "1", 1);
        SchedulePage::SetUp();
    }
};

TEST_F(UnlistedSchedulePage, TellsTheCauseAndNoSchedule) {
    const std::string line = "7 5 * * 1,5 " + Command(" -rq") + "\n";
    scratch->Write("table", otherLines + line);
    ASSERT_FALSE(GetQuickTestTask().Loaded()) << "the shared tasks were listed before this test";
    AsAdministrator administrator;
    for (const char* task : {"quicktest", "completetest", ""}) {
        SCOPED_TRACE(task);
        std::string page = Form(task);
        EXPECT_EQ(formStatus, 503u) << "the status of any other crontab failure";
        EXPECT_TRUE(Has(page, "crontab -l failed: crontab: cannot read the table<br>")) << page;
        EXPECT_TRUE(Has(page, "<span class='head'>Schedule ")) << page;
        for (const char* part : {"<form", "checkbox", "<select", "Not currently scheduled", "Defaults selected"})
            EXPECT_FALSE(Has(page, part)) << part;
    }
    // A post lists the crontab again and, failing, changes nothing.
    EXPECT_THROW(SchedulePost("task=quicktest&scheduleMode=Weekly&Sunday=on&hour=01&minute=02"), JvrError);
    EXPECT_EQ(Table(), otherLines + line);

    // The program's own cause, as text.
    {
        ScratchDir other;
        std::string program = other.Write("crontab", "#!/bin/sh\necho 'crontab: <b>no</b> & more' >&2\nexit 1\n");
        chmod(program.c_str(), 0755);
        ScopedEnv otherPath("PATH", other.path + ":/usr/bin:/bin");
        std::string page = Form("quicktest");
        EXPECT_TRUE(Has(page, "crontab -l failed: crontab: &lt;b&gt;no&lt;/b&gt; &amp; more<br>")) << page;
        EXPECT_FALSE(Has(page, "<b>")) << page;
    }

    ::unsetenv("FAKE_CRONTAB_BROKEN");
    std::string form = Form("quicktest");
    EXPECT_EQ(formStatus, 0u);
    EXPECT_FALSE(Has(form, "crontab -l failed")) << form;
    EXPECT_TRUE(Has(form, "<input type=checkbox name='Monday' checked>")) << form;
    EXPECT_TRUE(Has(Select(form, "minute"), "<option name='7' selected>07</option>"));
    EXPECT_TRUE(GetQuickTestTask().Loaded());
}

TEST_F(SchedulePage, EachUnscheduledTaskShowsItsDefaults) {
    AsAdministrator administrator;
    struct Case {
        std::string task;
        const char* heading;
        const char* hour;
        bool hidden;
    };
    for (const Case& c :
         {Case{"", "Schedule Captures", "<option name='6' selected>06</option>", false},
          Case{"quicktest", "Schedule Quick Tests", "<option name='5' selected>05</option>", true},
          Case{"completetest", "Schedule Complete Tests", "<option name='0' selected>00</option>", true},
          Case{"other'><script>", "Schedule Captures", "<option name='6' selected>06</option>", false}}) {
        std::string form = Form(c.task);
        SCOPED_TRACE(c.task);
        EXPECT_TRUE(Has(form, std::string("<span class='head'>") + c.heading + "<br>\n"));
        EXPECT_TRUE(Has(form, "Not currently scheduled... Defaults selected<br>\n</span><hr>\n"));
        EXPECT_TRUE(Has(form, "  <option value='Weekly' selected>Weekly</option>\n  <option value='Monthly'>Monthly"));
        EXPECT_TRUE(Has(form, "<div id='weekdayField' style='visiblity:visible; display:block'>"));
        EXPECT_TRUE(Has(form, "<div id='monthField' style='visiblity:hidden; display:none'>"));
        EXPECT_TRUE(
            Has(form, "<td><input type=checkbox name='Wednesday' checked>Wednesday&nbsp;&nbsp;</td>\n</tr><tr>\n"));
        EXPECT_TRUE(Has(form, "<td><input type=checkbox name='Monday'>"));
        EXPECT_TRUE(Has(Select(form, "hour"), c.hour));
        EXPECT_EQ(Select(form, "hour").find(" selected"), Select(form, "hour").rfind(" selected"));
        EXPECT_TRUE(Has(Select(form, "minute"), "<option name='0' selected>00</option>"));
        EXPECT_EQ(Has(form, "<input type=hidden name='task' value='" + c.task + "'>"), c.hidden);
        EXPECT_FALSE(Has(form, "<script>alert"));
        EXPECT_TRUE(
            Has(form, "function checkAllMonthDays(isChecked)\n{\n  document.scheduleForm.day1.checked = isChecked;\n"));
        EXPECT_TRUE(Has(form, "  document.scheduleForm.Saturday.disabled = isDisabled;\n}\n"));
        EXPECT_TRUE(Has(form, "</center></form>\n"));
    }
}

TEST_F(SchedulePage, WeeklyAndMonthlySchedulesAreSavedAndShown) {
    SchedulePost("task=quicktest&scheduleMode=Weekly&Monday=on&Friday=on&hour=05&minute=07&March=on&day9=on");
    EXPECT_EQ(Table(), otherLines + "7 5 * * 1,5 " + Command(" -rq") + "\n");
    std::string weekly = Form("quicktest");
    EXPECT_FALSE(Has(weekly, "Not currently scheduled"));
    EXPECT_TRUE(Has(weekly, "<input type=checkbox name='Monday' checked>"));
    EXPECT_TRUE(Has(weekly, "<input type=checkbox name='Friday' checked>"));
    EXPECT_TRUE(Has(weekly, "<input type=checkbox name='Wednesday'>"));
    EXPECT_TRUE(Has(weekly, "<input type=checkbox name='March'>"));
    EXPECT_TRUE(Has(Select(weekly, "hour"), "<option name='5' selected>05</option>"));
    EXPECT_TRUE(Has(Select(weekly, "minute"), "<option name='7' selected>07</option>"));

    SchedulePost(
        "task=completetest&scheduleMode=Monthly&January=on&March=on&day1=on&day15=on&Monday=on&hour=23&minute=59");
    EXPECT_EQ(Table(), otherLines + "7 5 * * 1,5 " + Command(" -rq") + "\n59 23 1,15 1,3 * " + Command(" -rc") + "\n");
    std::string monthly = Form("completetest");
    EXPECT_TRUE(Has(monthly, "  <option value='Weekly'>Weekly</option>\n  <option value='Monthly' selected>"));
    EXPECT_TRUE(Has(monthly, "<div id='weekdayField' style='visiblity:hidden; display:none'>"));
    EXPECT_TRUE(Has(monthly, "<div id='monthField' style='visiblity:visible; display:block'>"));
    EXPECT_TRUE(Has(monthly, "<input type=checkbox name='January' checked>January</label>&nbsp;&nbsp;\n"));
    EXPECT_TRUE(Has(monthly, "<input type=checkbox name='day15' checked>15</label>&nbsp;&nbsp;\n"));
    EXPECT_TRUE(Has(monthly, "<input type=checkbox name='day2'>2"));
    EXPECT_TRUE(Has(monthly, "<input type=checkbox name='Monday'>"));
    EXPECT_TRUE(Has(monthly, "<input type=checkbox name='Wednesday'>"));

    // The capture window still shows, and changes, the capture task.
    AsAdministrator administrator;
    EXPECT_TRUE(Has(Form(""), "Not currently scheduled"));
    SchedulePost("scheduleMode=Weekly&Sunday=on&hour=01&minute=02");
    EXPECT_EQ(Table(), otherLines + "7 5 * * 1,5 " + Command(" -rq") + "\n59 23 1,15 1,3 * " + Command(" -rc") +
                           "\n2 1 * * 0 " + Command("") + "\n");
    EXPECT_FALSE(Has(Form("quicktest"), "Not currently scheduled"));
}

// Posts that leave the task without a schedule drop its line and write none.
TEST_F(SchedulePage, IncompleteSchedulesRemoveTheLine) {
    for (const char* post :
         {"task=quicktest&scheduleMode=Weekly&hour=05&minute=07",
          "task=quicktest&scheduleMode=Monthly&January=on&hour=05", "task=quicktest&scheduleMode=Monthly&day3=on",
          "task=quicktest&scheduleMode=Yearly&Monday=on&January=on&day3=on", "task=quicktest&Monday=on"}) {
        SCOPED_TRACE(post);
        SchedulePost("task=quicktest&scheduleMode=Weekly&Tuesday=on&hour=10&minute=11");
        ASSERT_EQ(Table(), otherLines + "11 10 * * 2 " + Command(" -rq") + "\n");
        SchedulePost(post);
        EXPECT_EQ(Table(), otherLines);
        EXPECT_TRUE(Has(Form("quicktest"), "Not currently scheduled... Defaults selected"));
    }
}

TEST_F(SchedulePage, TimesOutOfRangeKeepZero) {
    SchedulePost("task=completetest&scheduleMode=Weekly&Monday=on&hour=24&minute=60");
    EXPECT_EQ(Table(), otherLines + "0 0 * * 1 " + Command(" -rc") + "\n");
    SchedulePost("task=completetest&scheduleMode=Weekly&Monday=on&hour=x7&minute=-5");
    EXPECT_EQ(Table(), otherLines + "0 0 * * 1 " + Command(" -rc") + "\n");
    SchedulePost("task=completetest&scheduleMode=Weekly&Monday=on&hour=23x&minute=59");
    EXPECT_EQ(Table(), otherLines + "59 23 * * 1 " + Command(" -rc") + "\n");
}

TEST_F(SchedulePage, UnknownTaskNamesWorkOnTheCaptureTask) {
    AsAdministrator administrator;
    SchedulePost("task=QuickTest&scheduleMode=Weekly&Saturday=on&hour=04&minute=30");
    EXPECT_EQ(Table(), otherLines + "30 4 * * 6 " + Command("") + "\n");
    EXPECT_FALSE(Has(Form(""), "Not currently scheduled"));
    EXPECT_TRUE(Has(Form("quicktest"), "Not currently scheduled"));
}

// A crontab that cannot be written: the error passes on, the old line and
// the task in memory stay as they were.
TEST_F(SchedulePage, AFailedInstallKeepsTheOldSchedule) {
    SchedulePost("task=quicktest&scheduleMode=Weekly&Tuesday=on&hour=10&minute=11");
    std::string before = Table();
    ScopedEnv failing("FAKE_CRONTAB_READONLY", "1");
    try {
        SchedulePost("task=quicktest&scheduleMode=Monthly&May=on&day4=on&hour=01&minute=01");
        ADD_FAILURE() << "no error";
    } catch (const JvrError& error) {
        EXPECT_EQ(error.GetCaption(), "Unable to write to file");
        EXPECT_EQ(error.GetDetails(), "popen(\"crontab\", \"w\") failed: crontab: read-only");
    }
    EXPECT_EQ(Table(), before);
    std::string form = Form("quicktest");
    EXPECT_TRUE(Has(form, "<input type=checkbox name='Tuesday' checked>"));
    EXPECT_TRUE(Has(Select(form, "hour"), "<option name='10' selected>10</option>"));

    // Through the request entry: the error page under an error status, the
    // table unchanged.
    FakeRequest post("POST", "/schedule.htm", "task=quicktest&scheduleMode=Weekly&Monday=on", sameOrigin);
    post.Run();
    EXPECT_EQ(post.ecb.dwHttpStatusCode, 503u);
    EXPECT_TRUE(Has(post.Page().text, "popen(&quot;crontab&quot;, &quot;w&quot;) failed: crontab: read-only") ||
                Has(post.Page().text, "popen(\"crontab\", \"w\") failed: crontab: read-only"))
        << post.Page().text;
    EXPECT_TRUE(Has(post.Page().text, "<a href=\"javascript:history.back()\">Back</a>")) << post.Page().text;
    EXPECT_EQ(Table(), before);

    // The crontab program's cause, as text: one line of it, escaped.
    {
        ScopedEnv says("FAKE_CRONTAB_SAYS", "a warning first\ncrontab: <img src=x onerror=alert(1)> full");
        FakeRequest told("POST", "/schedule.htm", "task=quicktest&scheduleMode=Weekly&Monday=on", sameOrigin);
        told.Run();
        const std::string page = told.Page().text;
        EXPECT_TRUE(Has(page, "crontab: &lt;img src=x onerror=alert(1)&gt; full\n")) << page;
        EXPECT_FALSE(Has(page, "<img")) << page;
        EXPECT_FALSE(Has(page, "a warning first")) << page;
        EXPECT_EQ(Table(), before);
    }

    // A crontab that cannot even be listed: the same error page under the
    // same status, its way back to the form.
    ScopedEnv unreadable("FAKE_CRONTAB_BROKEN", "1");
    FakeRequest listing("POST", "/schedule.htm", "task=quicktest&scheduleMode=Weekly&Monday=on", sameOrigin);
    listing.Run();
    std::string page = listing.Page().text;
    EXPECT_EQ(listing.ecb.dwHttpStatusCode, 503u);
    EXPECT_TRUE(Has(page, "Unable to write to file\ncrontab -l failed: crontab: cannot read the table\n")) << page;
    EXPECT_TRUE(Has(page, "<a href=\"javascript:history.back()\">Back</a>")) << page;
    EXPECT_EQ(Table(), before);
}

TEST_F(SchedulePage, RequestsThroughTheExtension) {
    DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='100'/>");
    // A post saves, then the page is served: the tag closes the window.
    FakeRequest post("POST", "/schedule.htm",
                     "task=quicktest&scheduleMode=Weekly&Monday=on&Friday=on&hour=05&minute=07", sameOrigin);
    post.Run();
    EXPECT_EQ(post.Page().text, post.path);
    EXPECT_EQ(post.ecb.dwHttpStatusCode, 0u);
    EXPECT_EQ(Table(), otherLines + "7 5 * * 1,5 " + Command(" -rq") + "\n");
    EXPECT_EQ(Form("quicktest", "POST"), "<script language=JavaScript>window.close();</script>\n");
    // A post from another site changes nothing: the page is a plain view.
    FakeRequest foreign("POST", "/schedule.htm", "task=quicktest&scheduleMode=Weekly&Sunday=on",
                        {"Host: 127.0.0.1:2381", "Origin: https://elsewhere.example"});
    foreign.Run();
    EXPECT_EQ(foreign.request.StatusCode, 0u);
    EXPECT_EQ(foreign.Page().text, foreign.path);
    EXPECT_EQ(Table(), otherLines + "7 5 * * 1,5 " + Command(" -rq") + "\n");
    // Any other method gets the form, with the schedule just saved.
    for (const char* method : {"GET", "HEAD", "get"}) {
        SCOPED_TRACE(method);
        std::string form = Form("quicktest", method);
        EXPECT_TRUE(Has(form, "<form name='scheduleForm' method=post>"));
        EXPECT_TRUE(Has(form, "<input type=checkbox name='Friday' checked>"));
    }
}

// A capture identifies the hardware anew with the command line's
// administrator rights and saves a survey: a request without administrator
// rights (a login of "user" or "operator") is offered no form for it, only
// the heading, the refusal's text and the way out, and its post is refused
// with 403 and that text before anything acts, whichever name takes the
// capture task, and the crontab program is not even run; the tests stay
// anyone's to schedule. The administrator's post installs the capture's
// line.
TEST_F(SchedulePage, OnlyTheAdministratorSchedulesCaptures) {
    const std::string captureRefused = "Only the administrator can schedule captures.";
    DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='100'/>");
    SchedulePost("task=quicktest&scheduleMode=Weekly&Monday=on&hour=05&minute=07");
    const std::string before = Table();
    const std::string calls = ReadFile(scratch->File("crontab.log"));
    for (const char* form :
         {"scheduleMode=Weekly&Sunday=on&hour=01&minute=02", "task=capture&scheduleMode=Monthly&May=on&day4=on",
          "task=QuickTest&scheduleMode=Weekly&Sunday=on", "scheduleMode=Weekly"}) {
        SCOPED_TRACE(form);
        FakeRequest post("POST", "/schedule.htm", form, sameOrigin);
        post.Run();
        EXPECT_EQ(post.ecb.dwHttpStatusCode, 403u);
        EXPECT_TRUE(Has(post.Page().text, captureRefused)) << post.Page().text;
        EXPECT_EQ(Table(), before);
        EXPECT_EQ(ReadFile(scratch->File("crontab.log")), calls) << "the crontab program ran";
    }
    for (const char* task : {"", "capture", "QuickTest"}) {
        SCOPED_TRACE(task);
        std::string window = Form(task);
        EXPECT_TRUE(Has(window, "<span class='head'>Schedule Captures<br>")) << window;
        EXPECT_TRUE(Has(window, captureRefused)) << window;
        for (const char* part : {"<form", "checkbox", "<select", "scheduleForm.submit()", ">OK<"})
            EXPECT_FALSE(Has(window, part)) << part;
        EXPECT_TRUE(Has(window, "window.close()")) << window;
    }
    EXPECT_EQ(ReadFile(scratch->File("crontab.log")), calls) << "the crontab program ran";
    // The tests are scheduled by the same request as before.
    FakeRequest quick("POST", "/schedule.htm", "task=completetest&scheduleMode=Weekly&Friday=on&hour=04", sameOrigin);
    quick.Run();
    EXPECT_EQ(quick.ecb.dwHttpStatusCode, 0u);
    EXPECT_EQ(Table(), before + "0 4 * * 5 " + Command(" -rc") + "\n");

    FakeRequest administrator("POST", "/schedule.htm", "scheduleMode=Weekly&Sunday=on&hour=01&minute=02", sameOrigin);
    administrator.AsAdministrator().Run();
    EXPECT_EQ(administrator.ecb.dwHttpStatusCode, 0u);
    EXPECT_EQ(Table(), before + "0 4 * * 5 " + Command(" -rc") + "\n2 1 * * 0 " + Command("") + "\n");
    EXPECT_FALSE(DiagVekServer::administratorRequest);
}

}  // namespace
