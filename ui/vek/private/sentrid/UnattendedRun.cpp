// The quick and complete tests of the command line.
#include "UnattendedRun.h"

#include "ClientTimeouts.h"
#include "DaemonProcesses.h"
#include "DebugOutput.h"
#include "EngineBridge.h"
#include "JvrError.h"
#include "Language.h"
#include "LocalDaemonClient.h"
#include "ProgramLocation.h"
#include "TestPages.h"
#include "TextHelpers.h"
#include "XmlObject.h"
#include "xmldef.h"

#include <ctime>
#include <iostream>

namespace {

// Runs the test that the command line asks for and delivers its result as XML. The test mode
// selects a row of the job table, which names both the daemon's page and the function that does
// the same test in this process. A running daemon is asked for the page; otherwise the engine is
// started here first and the function is called. Both ways yield XML text, which is parsed and
// then printed or saved to a file.
constexpr int DaemonAnswerSeconds = 480;

struct TestJob {
    const char* mode;  // the option state's test mode
    const char* path;  // the daemon's page
    std::string (*run)();
};

const TestJob testJobs[] = {
    {"quicktest", "/diagnostics/autoquicktest.xml", RunQuickTest},
    {"completetest", "/diagnostics/autocompletetest.xml", RunCompleteTest},
};

// Gives a pointer into the constant table, or null when no test mode was set. The comparison is
// exact, so the mode strings must match those that the option reader stores.
const TestJob* JobOf(const CommandLineOptions& options) {
    for (const TestJob& job : testJobs)
        if (options.testMode == job.mode)
            return &job;
    return nullptr;
}

// The engine in this process, without a callback.
void StartEngine() {
    XmlObject configuration;
    configuration.SetTag(xmldef::diagConfig);
    configuration.SetAttribute(xmldef::language, languageCode);
    if (DebugOutputEnabled())
        configuration.SetAttribute(xmldef::debugEnabled, "1");
    XmlObject reply(EngineInitialize(configuration.GetXmlString()));
    // A failed start comes back as a reply of type exception, not as a C++ exception; it is turned
    // into one here, with the reply's content as details.
    if (compare_nocase(reply.GetAttributeValue(xmldef::type), xmldef::exception) == 0)
        throw JvrError("Unable to Initialize Diagnostics", reply.GetContent());
}

std::string DefaultOutputName(const char* mode) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    // The stamp follows the mode without a separator and is exact to the second, so a quick test
    // begun at 14:05:09 gets a name that starts with "quicktest" and ends in "-14-05-09.xml".
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S.xml", &local);
    return GetProgramDirectory() + "/" + mode + stamp;
}

}  // namespace

bool UnattendedTestAsked(const CommandLineOptions& options) {
    // A compare of two files needs no test result, so it rules the test out; with only one file
    // the test still runs.
    return JobOf(options) && !(options.compare && !options.compareFile2.empty());
}

int RunUnattendedTestAction(const CommandLineOptions& options) {
    // There is no null check here: call this only after UnattendedTestAsked has returned true for
    // the same options.
    const TestJob& job = *JobOf(options);
    std::string outputFile = options.outputFile;
    // With -t the name stays empty, and the empty name is what selects standard output below.
    if (!options.outputFileGiven && !options.terminalOutput)
        outputFile = DefaultOutputName(job.mode);

    std::string text;
    if (IsDaemonRunning()) {
        // The daemon answers only once the job has ended: the client waits
        // as long as VekGet does.
        SetClientTimeouts({0, DaemonAnswerSeconds * 1000});
        text = VekGet(DaemonUrl(job.path));
    } else {
        StartEngine();
        text = job.run();
    }
    XmlObject result(text);
    if (outputFile.empty())
        std::cout << result;
    else
        result.SaveToFile(outputFile);
    // The exit code says nothing about failed tests; those show only in the written result.
    return 0;
}
