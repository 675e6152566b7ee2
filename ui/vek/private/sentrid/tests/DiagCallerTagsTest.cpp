// The survey snapshot and the slot check, called as the template engine
// calls their tags, with the scripted engine.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "ui/vek/private/quicktest/TestPageKind.h"
#include "ui/vek/private/sentrid/cli/UnattendedRun.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/IsapiHost.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "testsupport/RunProgram.h"
#include "testsupport/ScopedEnv.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

namespace {

using diagtest::DiagProgram;

class DiagCallerTags : public ::testing::Test {
protected:
    ScratchDir scratch;
    DiagProgram program{scratch.File("program")};

    // The tag for a request without rights, or with the administrator's (the
    // local command-line program's key).
    static std::string Run(TagHandler handler, const std::string& form = "", bool administrator = false) {
        std::string data = form;
        EXTENSION_CONTROL_BLOCK ecb{};
        ecb.lpbData = reinterpret_cast<unsigned char*>(&data[0]);
        HTTPRequest request{};
        if (administrator) {
            request.LocalClientKey = 1;
            ecb.ConnID = &request;
            ecb.GetServerVariable = ::GetServerVariable;
        }
        CapturedPage().clear();
        EXPECT_EQ(handler(&ecb, CapturingWriter, 0), 1);
        return CapturedPage();
    }
    static std::string Stored() { return DiagVekServer::IDObject.Get().GetXmlString(); }
    int Count(const std::string& text) const {
        std::string log = program.EngineLog();
        int n = 0;
        for (std::string::size_type at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }
};

TEST_F(DiagCallerTags, TheSnapshotAnswersOnlyAtOneHundredPercent) {
    program.Script("percentSteps='0 50 100'");
    std::string snapshot = Run(SurveySnapshot, "", true);
    EXPECT_EQ(snapshot, "<diagOutput type='idResult' percentComplete='100' currentComponent=''/>");
    EXPECT_EQ(program.EngineLog(), "Execute <diagID rediscover=\"1\"/>\n\nExecute <diagID/>\n\nExecute <diagID/>\n\n");
    EXPECT_EQ(DiagVekServer::IDObject.Get().GetAttributeValue(xmldef::percentComplete), "100");

    // A second request identifies again.
    Run(SurveySnapshot, "", true);
    EXPECT_EQ(Count("<diagID rediscover=\"1\"/>"), 2);

    // An engine that is testing answers at once; the stored result stays.
    DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='100' mark='kept'/>");
    program.Script("percentComplete='100' idStatus='blocked'");
    std::string blocked = Run(SurveySnapshot, "", true);
    EXPECT_EQ(blocked,
              "<diagOutput type='idResult' percentComplete='100' status='blocked' "
              "currentComponent=''>busy</diagOutput>");
    EXPECT_EQ(Count("Execute"), 5);
    EXPECT_EQ(DiagVekServer::IDObject.Get().GetAttributeValue("mark"), "kept");
}

// Snapshots that come while one identifies the hardware share that
// identification: one rediscovery, one engine poll at a time, and each
// caller gets its answer.
TEST_F(DiagCallerTags, SnapshotsThatComeWhileOneRunsShareItsIdentification) {
    program.Script("percentSteps='0 0 50 100'");
    std::string first, second, third;
    std::thread running([&first] { first = Run(SurveySnapshot, "", true); });
    // The first snapshot's identification runs once the engine was asked.
    while (Count("<diagID rediscover=\"1\"/>") == 0)
        std::this_thread::yield();
    std::thread administrator([&second] { second = Run(SurveySnapshot, "", true); });
    std::thread lower([&third] { third = Run(SurveySnapshot); });
    running.join();
    administrator.join();
    lower.join();
    EXPECT_EQ(Count("<diagID rediscover=\"1\"/>"), 1);
    EXPECT_EQ(Count("Execute"), 4);
    EXPECT_EQ(first, "<diagOutput type='idResult' percentComplete='100' currentComponent=''/>");
    EXPECT_EQ(second, first);
    EXPECT_EQ(third, first);
}

// A request without the administrator's rights starts no identification:
// it answers the finished result that the pages hold without asking the
// engine, and while none is finished it waits for the one that runs.
TEST_F(DiagCallerTags, ASnapshotWithoutRightsStartsNoIdentification) {
    DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='100' mark='finished'/>");
    program.Script("percentSteps='0 100'");
    EXPECT_EQ(Run(SurveySnapshot), Stored());
    EXPECT_EQ(program.EngineLog(), "");

    DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='30'/>");
    EXPECT_EQ(Run(SurveySnapshot), "<diagOutput type='idResult' percentComplete='100' currentComponent=''/>");
    EXPECT_EQ(program.EngineLog(), "Execute <diagID/>\n\nExecute <diagID/>\n\n");
    EXPECT_EQ(DiagVekServer::IDObject.Get().GetAttributeValue(xmldef::percentComplete), "100");

    // In survey-only mode the discovery file is read, no discovery started.
    DiagVekServer::surveyOnlyEnvior = true;
    scratch.Write("program/idobject.xml", "<diagOutput type='idResult' percentComplete='100'><category/></diagOutput>");
    DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='100' mark='finished'/>");
    EXPECT_EQ(Run(SurveySnapshot), Stored());
    EXPECT_EQ(DiagVekServer::IDObject.Get().GetAttributeValue("mark"), "finished");
}

// Pauses that take no time, for as long as the scope holds: each moves the
// clock of the identification's deadline on by its length instead, so a
// wait ends at its limit at once.
class InstantPauses {
public:
    InstantPauses() {
        SetSleepHook([](short ms) { elapsed += ms; });
        SetDeadlineClock([] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(elapsed)); });
    }
    ~InstantPauses() {
        SetDeadlineClock(nullptr);
        SetSleepHook(nullptr);
    }
    InstantPauses(const InstantPauses&) = delete;
    InstantPauses& operator=(const InstantPauses&) = delete;

    // The time the pauses took since the scope began.
    std::chrono::milliseconds Elapsed() const { return std::chrono::milliseconds(elapsed - start); }

private:
    static std::atomic<long long> elapsed;
    long long start = elapsed;
};
std::atomic<long long> InstantPauses::elapsed{0};

// An identification that never finishes, or cannot start, keeps no
// snapshot for ever: after the program's limit of the wait for the
// identification, a second a poll, the snapshot answers the error that says
// so; an engine that cannot start one answers its error at once. Neither
// is taken for the survey.
TEST_F(DiagCallerTags, ASnapshotWaitsForTheIdentificationOnlyUpToItsLimit) {
    ScopedEnv limit("SENTRID_ID_WAIT_MINUTES", "1");
    InstantPauses instant;
    DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='100' mark='kept'/>");
    program.Script("percentSteps='0 10'");
    XmlObject ended(Run(SurveySnapshot, "", true));
    EXPECT_EQ(ended.GetAttributeValue(xmldef::type), "exception");
    EXPECT_EQ(ended.GetContent(), "The wait for the hardware identification ended after 1 minutes");
    EXPECT_EQ(Count("Execute <diagID/>"), 60);
    EXPECT_EQ(DiagVekServer::IDObject.Get().GetAttributeValue("mark"), "kept");

    DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='40'/>");
    std::string waited = Run(SurveySnapshot);
    EXPECT_EQ(waited, ended.GetXmlString());

    DiagVekServer::surveyOnlyEnvior = true;
    scratch.Write("program/idobject.xml", "<diagOutput type='idResult' percentComplete='50'/>");
    DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='50'/>");
    std::string surveyOnly = Run(SurveySnapshot);
    EXPECT_EQ(surveyOnly, ended.GetXmlString());
    DiagVekServer::surveyOnlyEnvior = false;

    std::remove((program.path + "/scriptedengine.log").c_str());
    const std::string notStarted =
        "<diagOutput type='Exception'><error caption='The hardware identification could not start'>"
        "Resource temporarily unavailable</error></diagOutput>";
    scratch.Write("program/failed.xml", notStarted);
    program.Script("idFile='failed.xml'");
    EXPECT_EQ(Run(SurveySnapshot, "", true), notStarted);
    EXPECT_EQ(Count("Execute"), 1);
}

// An identification that stops moving (the same percentage at the same
// component, as when its thread died or a component never answers) ends
// the wait of the snapshot and of an unattended run after the progress
// limit, long before the wait's own limit, with the component it stopped
// at; one that keeps moving is waited for up to the wait's limit.
TEST_F(DiagCallerTags, AnIdentificationThatStopsMovingEndsTheWaitWithWhereItStopped) {
    ScopedEnv limit("SENTRID_ID_WAIT_MINUTES", "10");
    struct Waiter {
        const char* what;
        std::string (*wait)();
    } waiters[] = {
        {"the administrator's snapshot", [] { return Run(SurveySnapshot, "", true); }},
        {"a snapshot without rights", [] { return Run(SurveySnapshot); }},
        {"an unattended quick test", [] { return RunUnattendedTest(quickTestKind, ProgramWaits()); }},
    };
    // Moving: a step a poll for about seven minutes, then stuck.
    std::string moving;
    for (int step = 0; step < 99; ++step)
        for (int poll = 0; poll < 4; ++poll)
            moving += std::to_string(step) + " ";
    const long long progressLimit = 5 * 60 * 1000;
    for (const Waiter& waiter : waiters) {
        SCOPED_TRACE(waiter.what);
        DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='40'/>");
        program.Script("percentSteps='0 10' currentComponent='libstuck.so'");
        InstantPauses stuck;
        XmlObject ended(waiter.wait());
        EXPECT_EQ(ended.GetAttributeValue(xmldef::type), "exception");
        EXPECT_EQ(ended.GetContent(), "The hardware identification made no progress for 5 minutes (at libstuck.so)");
        // In milliseconds: the progress limit, and less than a poll more.
        EXPECT_GE(stuck.Elapsed().count(), progressLimit);
        EXPECT_LE(stuck.Elapsed().count(), progressLimit + 3000);

        DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='40'/>");
        program.Script("percentSteps='" + moving + "' currentComponent='libslow.so'");
        InstantPauses slow;
        XmlObject waited(waiter.wait());
        EXPECT_EQ(waited.GetContent(), "The wait for the hardware identification ended after 10 minutes");
        EXPECT_GE(slow.Elapsed().count(), 10 * 60 * 1000);
    }
}

// The limit counts the time of the polls too, not only the pauses between
// them: with an engine that takes half a second for each answer, the wait
// ends within one poll and pause of the limit, not after as many pauses as
// the limit holds. So do the snapshot's waits, the command line's survey
// without a daemon, which polls the engine in its own process, and the
// unattended test's wait before its job.
TEST_F(DiagCallerTags, TheWaitForTheIdentificationCountsTheTimeOfItsPolls) {
    ScopedEnv limit("SENTRID_ID_WAIT_MINUTES", "1");
    const std::string ended = "The wait for the hardware identification ended after 1 minutes";
    // The survey's answer on its standard error, and its exit code 1.
    auto commandLineSurvey = [] {
        CommandLineOptions options;
        options.terminalOutput = true;
        testing::internal::CaptureStderr();
        int code = RunUnattendedJob(options, false);
        std::string error = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 1) << error;
        return error;
    };
    struct Case {
        const char* name;
        std::function<std::string()> wait;  // the wait's answer
        int polls;                          // the "<diagID/>" polls until the limit
        long long step;                     // milliseconds of a pause and a poll
    };
    // The administrator's snapshot starts with the rediscovery, the other
    // with a poll: 0.5 s, then a pause of 1 s and a poll of 0.5 s each. The
    // command line pauses 0.1 s between its polls, the unattended test 3 s.
    const Case cases[] = {
        {"administrator", [] { return XmlObject(Run(SurveySnapshot, "", true)).GetContent(); }, 40, 1500},
        {"without rights", [] { return XmlObject(Run(SurveySnapshot, "", false)).GetContent(); }, 41, 1500},
        {"the command line's survey", commandLineSurvey, 101, 600},
        {"the unattended test", [] { return XmlObject(RunUnattendedTest(quickTestKind, ProgramWaits())).GetContent(); },
         18, 3500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove((program.path + "/scriptedengine.log").c_str());
        DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='40'/>");
        program.Script("percentSteps='0 10' idPause='500'");
        InstantPauses instant;
        EXPECT_NE(c.wait().find(ended), std::string::npos);
        // In milliseconds: the limit, and at most one pause and poll more.
        EXPECT_GE(instant.Elapsed().count(), 60000);
        EXPECT_LE(instant.Elapsed().count(), 60000 + c.step);
        EXPECT_EQ(Count("Execute <diagID/>"), c.polls);
    }
}

// The program the tests find through argument 0 is this test program: the
// survey-only discovery that starts it as its child gets an error at once,
// and no case of the suite runs again inside the child.
TEST_F(DiagCallerTags, TheProgramStartedAsItsOwnChildRunsNoTests) {
    ProgramOutput child = RunProgram(program.path + "/sentrid", {"--survey-only-discovery", "en"}, {}, program.path);
    EXPECT_EQ(child.status, 1) << child.text;
    EXPECT_EQ(child.text.find("[ RUN"), std::string::npos) << child.text;
}

TEST_F(DiagCallerTags, TheSurveyOnlySnapshotReadsTheDiscoveryFile) {
    DiagVekServer::surveyOnlyEnvior = true;
    DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='40'/>");
    scratch.Write("program/idobject.xml", "<diagOutput type='idResult' percentComplete='100'><category/></diagOutput>");
    EXPECT_EQ(Run(SurveySnapshot),
              "<diagOutput type=\"idResult\" percentComplete=\"100\">\n  <category/>\n</diagOutput>\n");
    EXPECT_EQ(program.EngineLog(), "") << "no engine in survey-only mode";
}

const char cardCountForm[] =
    "<script language=Javascript>\n"
    "function validate()\n"
    "{\n"
    "  location='slotverify.htm?cards='+document.slotVerifyForm.cards.value;\n"
    "}\n"
    "</script>\n"
    "</head><body><form name=slotVerifyForm method=POST><table width=100% height=100% cellspacing=2>\n"
    "<tr><td><b>How many slots will be filled with cards? <select name=cards>\n"
    "<option name=1>1</option><option name=2>2</option><option name=3>3</option><option name=4>4</option>\n"
    "<option name=5>5</option><option name=6>6</option><option name=7>7</option></select>\n"
    "<input type=button value=Submit onclick=validate()></b></td></tr>\n"
    "</table></form></body>";

const char closingScript[] =
    "<script language=Javascript>\n"
    "  window.opener.parent.menuFrame.location='statusmenu.htm';\n"
    "  window.close();\n"
    "</script>\n";

const char failurePage[] =
    "</head><body bgcolor=red><center>FAILED<br>ID Mismatch<br><br>"
    "<a href=# onclick=window.close()>Close window</a></center></body></html>";

TEST_F(DiagCallerTags, TheSlotCheckCountsTheCardsInSlots) {
    const std::string counted = "<device name='VRSS' class='VrssDevice' caption='Array Controller in Slot 1'/>";
    const std::string devices = counted + counted +
                                "<device name='VRSS' class='VrssDevice' caption='Embedded controller'/>"
                                "<device name='VRSS' class='OtherDevice' caption='Slot 3'/>"
                                "<device name='disk' class='VrssDevice' caption='Slot 4'/>";
    scratch.Write("program/station.src.xml", "<diagRun caption='station'/>");
    DiagVekServer::diagConfigObject = XmlObject("<diagConfig><src name='station.src.xml'/></diagConfig>");
    struct Case {
        const char* what;
        std::string identification;
        const char* form;
        const char* page;
        bool scriptSent;
    } cases[] = {
        {"no count asked", "<r/>", "", cardCountForm, false},
        {"two counted cards", "<r><category name='storage'>" + devices + "</category></r>", "cards=2", closingScript,
         true},
        {"three expected", "<r><category name='storage'>" + devices + "</category></r>", "cards=3", failurePage, false},
        {"only the first storage category",
         "<r><category name='storage'/><category name='storage'>" + devices + "</category></r>", "cards=2", failurePage,
         false},
        {"no storage category counts none", "<r/>", "cards=0", closingScript, true},
        {"a count that is no number is none", "<r/>", "cards=x", closingScript, true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(program.path + "/scriptedengine.log");
        DiagVekServer::IDObject = XmlObject(c.identification);
        EXPECT_EQ(Run(SlotVerify, c.form), c.page) << c.what;
        EXPECT_EQ(program.EngineLog(), c.scriptSent ? "Execute <diagRun caption=\"station\"/>\n\n" : "") << c.what;
    }
    // A script that cannot be read is not sent; the window still closes.
    DiagVekServer::diagConfigObject = XmlObject("<diagConfig><src name='missing.src.xml'/></diagConfig>");
    std::filesystem::remove(program.path + "/scriptedengine.log");
    EXPECT_EQ(Run(SlotVerify, "cards=0"), closingScript);
    EXPECT_EQ(program.EngineLog(), "");
}

}  // namespace
