// The unattended job: choosing it, getting its document and writing it.
#include "ui/vek/private/sentrid/cli/UnattendedRun.h"

#include "ai/JobAdmission.h"
#include "webserver/client/ClientTimeouts.h"
#include "platform/jvrcommon/documents/CompareObjects.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "xml/DynamicLib.h"
#include "xml/FileLock.h"
#include "ui/vek/EngineBridge.h"
#include "webserver/http/HttpText.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "ui/vek/private/sentrid/cli/DaemonJobInterrupt.h"
#include "ui/vek/private/sentrid/cli/Language.h"
#include "ui/vek/private/sentrid/cli/LocalDaemonClient.h"
#include "ui/vek/private/sentrid/cli/ProgramLocation.h"
#include "ui/vek/private/sentrid/cli/SurveyDocuments.h"
#include "ui/vek/private/sentrid/pages/SurveyTables.h"
#include "xml/TextHelpers.h"
#include "ui/vek/private/quicktest/TestPageKind.h"
#include "ui/vek/private/quicktest/TestPages.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr short SurveyPollMilliseconds = 100;
// The daemon answers a test or a snapshot only once it has ended: the
// client waits for it as long as VekGet waits for the page.
constexpr int DaemonAnswerSeconds = 480;

// The daemon's answer; none at all (no whole answer in time, an empty
// body) is an error, never an empty result.
std::string AskDaemon(const std::string& path) {
    SetClientTimeouts({0, DaemonAnswerSeconds * 1000});
    std::string answer = VekGet(DaemonUrl(path));
    if (answer.find('<') == std::string::npos)
        throw JvrError("Client request unsuccessful", Translate("No answer from") + " " + DaemonUrl(path));
    return answer;
}

// What the survey says when a test runs.
std::string TestingInProgress() {
    return Translate("Testing in Progress") + "... " + Translate("Please try again later.");
}

// The engine loaded into this process for one job; uninitialised when the
// job ends, whichever way, so that its threads never race the exit.
class InProcessEngine {
public:
    InProcessEngine() {
        try {
            StartEngine(languageCode);
        } catch (...) {
            End();
            throw;
        }
    }
    ~InProcessEngine() { End(); }
    InProcessEngine(const InProcessEngine&) = delete;
    InProcessEngine& operator=(const InProcessEngine&) = delete;

private:
    static void End() {
        if (engineLibraryHandle != DLIB_NONE)
            EngineUninitialize();
    }
};

// "<directory>/<name><local time>.xml", the time formatted with
// "%Y-%m-%d-%H-%M-%S".
std::string DefaultName(const std::string& name, std::time_t when) {
    char stamp[64];
    std::tm local = {};
    localtime_r(&when, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S.xml", &local);
    return GetProgramDirectory() + "/" + name + stamp;
}

bool NamedByUser(const CommandLineOptions& options) { return options.outputFileGiven || options.terminalOutput; }

// Standard output for an empty name, else the file, replaced through a
// temporary file. A document that cannot be written is an error naming
// the file and the cause.
void Write(XmlObject& document, const CommandLineOptions& options) {
    if (options.outputFile.empty()) {
        std::cout << document;
        std::cout.flush();
        if (!std::cout)
            throw JvrError("Unable to write to file", std::string("standard output: ") + std::strerror(errno));
        return;
    }
    if (!document.SaveToFile(options.outputFile))
        throw JvrError("Unable to write to file", options.outputFile + ": " + std::strerror(errno));
}

// How many seconds past its time stamp a survey's default name may move.
constexpr int DatedNameTries = 60;

// A document under its default name lies among the saved surveys of the
// program's directory, where earlier runs kept theirs: it replaces none of
// them but takes the next second's free name (the same document, written
// before, is written again in its place).
void WriteDated(const XmlObject& document, const std::string& name, std::time_t when) {
    auto pathAt = [&name, when](int n) { return DefaultName(name, when + n); };
    std::string own = pathAt(0);
    if (WriteUnderFreeName(pathAt, DatedNameTries, document.GetXmlString()).empty())
        throw JvrError("Unable to write to file", own + ": " + std::strerror(errno));
}

// The job's result: where the caller named it (a file, the terminal), else
// under its default name for `name` and the time (WriteDated), so that no
// result of another job is replaced.
void WriteResult(XmlObject& document, const CommandLineOptions& options, const std::string& name, std::time_t when) {
    if (NamedByUser(options))
        Write(document, options);
    else
        WriteDated(document, name, when);
}

// The saved survey of the program's directory that the engine which took
// the survey (the daemon's, or the one in this process) has kept: under the
// survey's dated name, or a later second's where other surveys held the
// names before (the engine takes the first free one), a survey of the same
// time stamp and caption. Its path, or empty when there is none. That file
// is the run's survey: a second copy would stand beside it unlisted, since
// the saved-survey list keeps one survey of each moment.
std::string KeptByTheEngine(const XmlObject& survey, std::time_t when) {
    std::string stamp = survey.GetAttributeValue(xmldef::timeStamp);
    std::string caption = survey.GetAttributeValue(xmldef::timeStampCaption);
    if (stamp.empty() || caption.empty())
        return "";
    for (int n = 0; n < DatedNameTries; ++n) {
        std::string path = DefaultName("survey", when + n);
        struct stat information;
        if (::lstat(path.c_str(), &information) != 0)
            return "";
        XmlObject saved;
        try {
            if (!saved.LoadFromFile(path))
                continue;
        } catch (const std::runtime_error&) {
            continue;
        }
        if (saved.CompareTag(xmldef::diagOutput) == 0 && saved.GetAttributeValue(xmldef::timeStamp) == stamp &&
            saved.GetAttributeValue(xmldef::timeStampCaption) == caption)
            return path;
    }
    return "";
}

// The run's survey under its default name, else under the first free name
// of its time. The one the engine kept stays the one saved survey of its
// moment: whole at level 5 (the test-only devices the survey page shows of
// it included), replaced by the run's survey at a lower level.
void WriteDatedSurvey(const XmlObject& survey, int verbosity, std::time_t when) {
    std::string kept = KeptByTheEngine(survey, when);
    if (kept.empty()) {
        WriteDated(survey, "survey", when);
        return;
    }
    if (verbosity < 5 && !ReplaceWholeFile(kept, survey.GetXmlString()))
        throw JvrError("Unable to write to file", kept + ": " + std::strerror(errno));
}

// A saved survey to compare, at `path`, typed as `typed`: the document
// itself, or the one survey of a surveyLog that the survey page's Manage
// view saved. A file that cannot be read, is empty, or holds anything but
// one of the program's XML documents (a saved page, say) is told in one
// line naming it; so is a surveyLog of no survey or of several.
XmlObject LoadDocument(const std::string& path, const std::string& typed) {
    XmlObject document;
    bool loaded = false;
    try {
        loaded = document.LoadFromFile(path);
    } catch (const std::runtime_error&) {
        loaded = false;
    }
    if (!loaded) {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || access(path.c_str(), R_OK) != 0)
            throw JvrError("Input file does not exist", typed);
        if (info.st_size == 0)
            throw JvrError("Input file is empty: " + typed, "");
    }
    if (loaded && document.CompareTag(xmldef::surveyLog) == 0) {
        std::vector<XmlObject*> surveys = document.FindObjects(xmldef::diagOutput);
        if (surveys.size() > 1)
            throw JvrError("Input file holds more than one survey: " + typed,
                           Translate("Save only the survey to compare"));
        if (surveys.size() == 1) {
            XmlObject survey = *surveys[0];
            survey.SetDepth(0);
            survey.ClaimChildren();
            return survey;
        }
    }
    if (!loaded || document.CompareTag(xmldef::diagOutput) != 0)
        throw JvrError("Input file is not a saved survey: " + typed, "");
    return document;
}

void MarkAsCompare(XmlObject& document, const CommandLineOptions& options) {
    document.SetAttribute(xmldef::type, std::string(xmldef::compareResult));
    document.SetAttribute(xmldef::compareFile1, options.compareTyped1);
    if (!options.compareTyped2.empty())
        document.SetAttribute(xmldef::compareFile2, options.compareTyped2);
    document.DeleteAttribute(xmldef::compareResult);
}

int CompareTwoFiles(CommandLineOptions& options) {
    XmlObject first = LoadDocument(options.compareFile1, options.compareTyped1),
              second = LoadDocument(options.compareFile2, options.compareTyped2);
    for (XmlObject* document : {&first, &second}) {
        document->DeleteAttribute(xmldef::timeStamp);
        document->DeleteAttribute(xmldef::timeStampCaption);
        ClearCompareResults(*document);
    }
    CompareObjects(first, second);
    MarkAsCompare(second, options);
    // The documents' own times were taken out before the compare: the name
    // tells when the compare was made.
    WriteResult(second, options, "compare", std::time(nullptr));
    return 0;
}

bool IsEngineException(const XmlObject& reply) {
    return compare_nocase(reply.GetAttributeValue(xmldef::type), xmldef::exception) == 0;
}

// What a reply that is no answer says: its text, else its error's caption
// and text (the engine's error reply), else its type.
std::string ReplyText(const XmlObject& reply) {
    if (!reply.GetContent().empty())
        return reply.GetContent();
    if (const XmlObject* error = reply.FindFirstMatch(xmldef::error, "")) {
        std::string caption = error->GetAttributeValue(xmldef::caption);
        std::string text = error->GetContent();
        return caption.empty() || text.empty() ? caption + text : caption + ": " + text;
    }
    return reply.GetAttributeValue(xmldef::type);
}

// Why the reply of a test run shows no run that can pass: a job ran
// already (the blocked reply), the engine refused the job or failed
// (its text), or the reply is no job status at all. Empty for a run.
std::string NoRun(const XmlObject& reply) {
    std::string type = reply.GetAttributeValue(xmldef::type);
    if (reply.GetAttributeValue(xmldef::currentState) == xmldef::blocked)
        return TestingInProgress();
    if (IsEngineException(reply) || compare_nocase(type, RefusedJobType) == 0)
        return ReplyText(reply);
    if (reply.CompareTag(xmldef::diagOutput) != 0 || compare_nocase(type, xmldef::jobStatus) != 0)
        return Translate("The answer holds no test result");
    return "";
}

// Whether a row or a result of the test job's status ended failed.
bool AnyTestFailed(const XmlObject& status) {
    for (const char* tag : {xmldef::diagUpdate, xmldef::testResult})
        for (const XmlObject* entry : status.FindObjects(tag))
            if (compare_nocase(entry->GetAttributeValue(xmldef::currentState), xmldef::failed) == 0)
                return true;
    return false;
}

// The error of a test that could not run because the program could not
// read the machine's data (no descriptor or memory left for it); null when
// every test ran.
const XmlObject* UnreadableMachineData(const XmlObject& status) {
    for (const char* tag : {xmldef::diagUpdate, xmldef::testResult})
        for (const XmlObject* entry : status.FindObjects(tag))
            for (const XmlObject* error : entry->FindObjects(xmldef::error))
                if (error->GetAttributeValue(xmldef::caption) == MachineDataUnreadable)
                    return error;
    return nullptr;
}

int RunTest(CommandLineOptions& options, bool daemonRunning) {
    // A result under its default name is named after the job's start.
    std::time_t started = std::time(nullptr);
    bool quick = options.testMode == "quicktest";
    std::string text;
    bool interrupted = false;
    if (daemonRunning) {
        // A Ctrl-C meanwhile cancels the job in the daemon, which then
        // answers with its status.
        DaemonJobInterrupt interrupt(Translate(quick ? "quick test" : "complete test"));
        text = AskDaemon(quick ? "/diagnostics/autoquicktest.xml" : "/diagnostics/autocompletetest.xml");
        interrupted = interrupt.Cancelled();
    } else {
        InProcessEngine engine;
        text = quick ? RunQuickTest() : RunCompleteTest();
    }
    XmlObject result(text);
    // A run that did not happen writes nothing and ends as a blocked
    // survey does, never as a pass.
    std::string noRun = NoRun(result);
    if (!noRun.empty()) {
        std::cerr << noRun << '\n';
        return 1;
    }
    WriteResult(result, options, options.testMode, started);
    // What the engine could not do for the job (a log it could not write)
    // fails the run whatever its tests did.
    if (const XmlObject* error = result.FindFirstMatch(xmldef::error, ""))
        throw JvrError(error->GetAttributeValue(xmldef::caption), error->GetContent());
    // A job cancelled before its end (from the pages, or by the daemon's
    // stop) did not run all its tests: its result is kept, the run fails.
    if (result.GetAttributeValue(xmldef::currentState) == xmldef::canceled ||
        std::strtod(result.GetAttributeValue(xmldef::percentComplete, "0").c_str(), nullptr) < 100)
        throw JvrError(Translate("Test Canceled"), "");
    // A cancel that reached the daemon after the job's end stopped nothing:
    // the result is whole, and the user hears that it is.
    if (interrupted)
        std::cerr << Translate("The job had ended before the cancel reached it: its result is whole") << ".\n";
    // A test that could not run says nothing of a device: the run ends as an
    // error with its cause, not as a failed test.
    if (const XmlObject* unread = UnreadableMachineData(result))
        throw JvrError(unread->GetAttributeValue(xmldef::caption), unread->GetContent());
    // Its own code, so that a script or a scheduled run tells a machine with a fault from a run that did not run (1).
    return AnyTestFailed(result) ? TestsFailedExitCode : 0;
}

XmlObject SurveyFromEngine() {
    InProcessEngine engine;
    XmlObject command = NewElement(xmldef::diagID);
    XmlObject survey;
    // The identification is waited for up to its limit
    // (SENTRID_ID_WAIT_MINUTES), or while it makes progress, then told as
    // the wait that ended.
    IdentificationDeadline deadline;
    for (;;) {
        survey = XmlObject(EngineExecute(command.GetXmlString()));
        // An engine that fails the identification never gets further.
        if (std::strtod(survey.GetAttributeValue(xmldef::percentComplete, "0").c_str(), nullptr) >= 100 ||
            IsEngineException(survey))
            return survey;
        deadline.Saw(survey);
        if (deadline.Passed())
            return XmlObject(deadline.Ended());
        SleepMS(SurveyPollMilliseconds);
    }
}

int RunSurvey(CommandLineOptions& options, bool daemonRunning) {
    // The saved survey is read first: a file that is not one is told
    // before the survey is taken.
    bool compare = options.compare && !options.compareFile1.empty();
    XmlObject saved;
    if (compare)
        saved = LoadDocument(options.compareFile1, options.compareTyped1);
    XmlObject survey =
        daemonRunning ? XmlObject(AskDaemon("/diagnostics/surveysnapshot.xml?language=" + UrlQueryText(languageCode)))
                      : SurveyFromEngine();
    // A survey that was not taken (a test runs, the engine failed) writes
    // nothing.
    if (survey.GetAttributeValue(xmldef::status) == xmldef::blocked || IsEngineException(survey)) {
        std::cerr << ReplyText(survey) << '\n';
        return 1;
    }
    // A survey file the engine could not save fails the run once the
    // survey is written.
    XmlObject unsaved;
    if (const XmlObject* error = survey.FindFirstMatch(xmldef::error, ""))
        unsaved = *error;
    survey.RemoveObjects(xmldef::error);
    survey.DeleteAttribute(xmldef::percentComplete);
    survey.DeleteAttribute(xmldef::currentComponent);
    FilterSurveyByVerbosity(survey, options.verbosity);
    survey.SetDepth(0);
    survey.ClaimChildren();

    std::time_t when = std::strtol(survey.GetAttributeValue(xmldef::timeStamp, "0").c_str(), nullptr, 10);
    if (compare) {
        ClearCompareResults(saved);
        CompareObjects(saved, survey);
        MarkAsCompare(survey, options);
    }
    // One saved survey a run, of the level asked for.
    if (!NamedByUser(options)) {
        if (compare)
            WriteDated(survey, "compare", when);
        else
            WriteDatedSurvey(survey, options.verbosity, when);
    } else if (options.outputFile.empty() || options.overwrite || !FileExists(options.outputFile))
        Write(survey, options);
    if (unsaved.CompareTag(xmldef::error) == 0)
        throw JvrError(unsaved.GetAttributeValue(xmldef::caption), unsaved.GetContent());
    return 0;
}

}  // namespace

int RunUnattendedJob(CommandLineOptions options, bool daemonRunning) {
    if (options.compare && !options.compareFile1.empty() && !options.compareFile2.empty())
        return CompareTwoFiles(options);
    if (!options.testMode.empty())
        return RunTest(options, daemonRunning);
    return RunSurvey(options, daemonRunning);
}
