// The unattended quick or complete test: waits for the identification,
// submits one loop of the family's unattended tests unless a job runs,
// waits for the job and returns its last status. diagWEXOMutex is held
// only around each engine command, never while it sleeps, so the pages
// are answered during the waits; the check for a running job and the
// submission happen under one hold.
#include "ai/JobAdmission.h"
#include "ui/vek/private/quicktest/TestPageKind.h"

#include "ui/vek/private/sentrid/daemon/WebDaemon.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/EngineBridge.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

const char* const BlockedJobReply = "<diagOutput type=\"jobStatus\" currentState=\"blocked\" percentComplete=\"100\"/>";

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<DeadlineClock> deadlineClock{nullptr};

Clock::time_point Now() {
    DeadlineClock clock = deadlineClock.load();
    return clock ? clock() : Clock::now();
}

constexpr const char* IdentificationWaitVariable = "SENTRID_ID_WAIT_MINUTES";

// The longest wait for the identification that the setting may give: a
// week.
constexpr long MaxIdentificationWaitMinutes = 7 * 24 * 60;

// A setting of the wait that is no whole number of minutes within its
// range is told on the standard error, with the wait used instead: once
// for each value, however often the wait is read.
void TellBadWaitSetting(const char* value, const UnattendedWaits& used) {
    static std::mutex lock;
    static std::optional<std::string> told;
    std::lock_guard<std::mutex> hold(lock);
    if (told == std::string(value))
        return;
    told = value;
    long minutes = static_cast<long>(std::chrono::duration_cast<std::chrono::minutes>(used.identification).count());
    std::fprintf(stderr,
                 "%s=\"%s\" is no whole number of minutes from 1 to %ld: the wait for the hardware "
                 "identification is %ld minutes\n",
                 IdentificationWaitVariable, value, MaxIdentificationWaitMinutes, minutes);
    std::fflush(stderr);
}

std::string Command(const std::string& command) {
    MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
    return EngineExecute(command);
}

double Percent(const XmlObject& reply) {
    return std::strtod(reply.GetAttributeValue(xmldef::percentComplete, "0").c_str(), nullptr);
}

// An error reply, or a job the engine refused (JobAdmission.h).
bool IsException(const XmlObject& reply) {
    std::string type = reply.GetAttributeValue(xmldef::type);
    return compare_nocase(type, xmldef::exception) == 0 || compare_nocase(type, RefusedJobType) == 0;
}

// A log save's answer that is the engine's error for the file it could
// not write ("false" before the first read, else the log itself).
bool IsWriteFailure(const std::string& reply) {
    const std::string start = std::string("<") + xmldef::error;
    return reply.compare(0, start.size(), start) == 0 &&
           (reply.size() == start.size() || reply[start.size()] == ' ' || reply[start.size()] == '>');
}

bool JobActive(const std::string& state) { return state == xmldef::running || state == xmldef::cancelling; }

// Sleeps the time, or less once the server's stop was asked for: the
// server's end never waits for a run.
void Sleep(std::chrono::milliseconds time) {
    constexpr long long slice = 100;
    for (long long left = time.count(); left > 0 && !DaemonStopAsked(); left -= slice)
        SleepMS(static_cast<short>(left < slice ? left : slice));
}

// The answer of a run cut short by the server's stop.
std::string StoppedRun() {
    XmlObject reply = NewElement(xmldef::diagOutput);
    reply.SetAttribute(xmldef::type, xmldef::exception);
    reply.SetContent(Translate("Test Canceled"));
    return reply.GetXmlString();
}

// Polls "<diagID/>" until the identification is complete: true with the
// reply; false with the text to return instead.
bool WaitForIdentification(const UnattendedWaits& waits, XmlObject& identification, std::string& instead) {
    IdentificationDeadline deadline(waits);
    for (;;) {
        std::string text = Command("<diagID/>");
        identification = XmlObject(text);
        if (IsException(identification)) {
            instead = text;
            return false;
        }
        double percent = Percent(identification);
        deadline.Saw(identification);
        Sleep(waits.poll);
        if (DaemonStopAsked()) {
            instead = StoppedRun();
            return false;
        }
        if (percent >= 100)
            return true;
        if (deadline.Passed()) {
            instead = deadline.Ended();
            return false;
        }
    }
}

enum class Submission { Taken, JobRuns, Refused, NotAdmitted };

// Submits the job unless one runs. A job the engine does not admit (who
// sent it, a set-up that did not take) leaves its refusal in `refusal`.
Submission Submit(const TestPageKind& kind, const XmlObject& identification, std::string& refusal) {
    MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
    XmlObject status(EngineExecute("<diagJobStatus/>"));
    if (JobActive(status.GetAttributeValue(xmldef::currentState)))
        return Submission::JobRuns;
    XmlObject run = NewElement(xmldef::diagRun);
    run.SetAttribute(xmldef::testLoops, "1");
    for (const XmlObject* test : identification.FindMatchingObjects(UnattendedTestPath(kind), ""))
        if (const XmlObject* device = test->GetParentObject())
            run.AddObject(RunTestElement(*device, *test, kind.unattendedOrder));
    run.SetAttribute(xmldef::caption, Translate(kind.caption));
    // A refused job leaves the last job's status in place, which the wait
    // below would take for this run's result.
    std::string reply = EngineExecute(run.GetXmlString());
    XmlObject answer(reply);
    if (compare_nocase(answer.GetAttributeValue(xmldef::type), RefusedJobType) == 0) {
        refusal = reply;
        return Submission::NotAdmitted;
    }
    return IsException(answer) ? Submission::Refused : Submission::Taken;
}

// A job that has just ended gives the job lock back a moment after its
// status says so, and the engine refuses a new job until then: a refused
// submission is tried again for a while, then the run counts as blocked.
// A job not admitted is answered with its refusal at once.
bool SubmitWhenFree(const TestPageKind& kind, const XmlObject& identification, std::string& instead) {
    constexpr int submissionTries = 10;
    constexpr std::chrono::milliseconds submissionPause(100);
    for (int tries = 1;; ++tries) {
        std::string refusal;
        Submission submission = Submit(kind, identification, refusal);
        if (submission == Submission::NotAdmitted) {
            instead = refusal;
            return false;
        }
        if (submission != Submission::Refused || tries == submissionTries) {
            instead = BlockedJobReply;
            return submission == Submission::Taken;
        }
        Sleep(submissionPause);
    }
}

}  // namespace

std::string IdentificationWaitEnded(const UnattendedWaits& waits) {
    XmlObject reply = NewElement(xmldef::diagOutput);
    reply.SetAttribute(xmldef::type, xmldef::exception);
    long minutes = static_cast<long>(std::chrono::duration_cast<std::chrono::minutes>(waits.identification).count());
    reply.SetContent(Translate("The wait for the hardware identification ended after") + " " + std::to_string(minutes) +
                     " " + Translate("minutes"));
    return reply.GetXmlString();
}

IdentificationDeadline::IdentificationDeadline(const UnattendedWaits& limits)
    : waits(limits), end(Now() + limits.identification), lastProgress(Now()) {}

void IdentificationDeadline::Saw(const XmlObject& identification) {
    std::string seen = identification.GetAttributeValue(xmldef::percentComplete, "0") + " " +
                       identification.GetAttributeValue(xmldef::currentComponent);
    if (seen == progress)
        return;
    progress = seen;
    component = identification.GetAttributeValue(xmldef::currentComponent);
    lastProgress = Now();
}

bool IdentificationDeadline::Passed() const {
    Clock::time_point now = Now();
    return now >= end || now >= lastProgress + IdentificationProgressLimit;
}

std::string IdentificationDeadline::Ended() const {
    if (Now() >= end)
        return IdentificationWaitEnded(waits);
    XmlObject reply = NewElement(xmldef::diagOutput);
    reply.SetAttribute(xmldef::type, xmldef::exception);
    std::string text = Translate("The hardware identification made no progress for") + " " +
                       std::to_string(IdentificationProgressLimit.count()) + " " + Translate("minutes");
    if (!component.empty())
        text += " (" + Translate("at") + " " + component + ")";
    reply.SetContent(text);
    return reply.GetXmlString();
}

void SetDeadlineClock(DeadlineClock clock) { deadlineClock.store(clock); }

UnattendedWaits ProgramWaits() {
    UnattendedWaits waits;
    if (const char* text = std::getenv(IdentificationWaitVariable)) {
        char* end = nullptr;
        errno = 0;
        long minutes = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && errno == 0 && minutes > 0 && minutes <= MaxIdentificationWaitMinutes)
            waits.identification = std::chrono::minutes(minutes);
        else
            TellBadWaitSetting(text, waits);
    }
    return waits;
}

std::string RunUnattendedTest(const TestPageKind& kind, const UnattendedWaits& waits) {
    XmlObject identification;
    std::string instead;
    if (!WaitForIdentification(waits, identification, instead))
        return instead;
    if (!SubmitWhenFree(kind, identification, instead))
        return instead;
    // The engine's numbers end the wait; a reply that shows no job at all
    // (no state of a job, no percentage) ends it too.
    for (;;) {
        Sleep(waits.poll);
        // The job was cancelled with the stop; its caller hears that the
        // run did not end.
        if (DaemonStopAsked())
            return StoppedRun();
        XmlObject status(Command("<diagJobStatus/>"));
        std::string state = status.GetAttributeValue(xmldef::currentState);
        if (Percent(status) >= 100 || state == xmldef::canceled ||
            (!JobActive(state) && !status.FindAttribute(xmldef::percentComplete))) {
            // The job's results are on disk before its caller hears of it;
            // a log that could not be saved answers with its error, which
            // the engine has put on the job status.
            bool saved = true;
            for (const char* save : {"<diagErrorLog action='save'/>", "<diagTestLog action='save'/>"})
                saved = !IsWriteFailure(Command(save)) && saved;
            return saved ? status.GetXmlString() : Command("<diagJobStatus/>");
        }
    }
}
