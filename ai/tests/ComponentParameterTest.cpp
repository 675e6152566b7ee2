// Every parameter that a built component publishes, given to its test
// through the real engine at 0, -1, its published bounds, far beyond them
// and as text. The engine driver loads the engine by file name in a fresh
// process, the engine loads the component from the directory, discovery
// lists the tests with their parameters, and each value then runs as a job
// of its own. Each job is taken (the test reads the value as it reads it:
// it clamps, refuses or fails), ends by itself or once canceled, and the
// process ends cleanly, so that the sanitizer build sees no access outside
// the run's own memory. The storage component's tests talk to the
// simulated controller on the machine's first serial line; the video tests'
// mode parameters are published on an X server that offers modes to
// switch to.
#include "ai/tests/EngineDriverRun.h"
#include "testsupport/PreloadEnvironment.h"
#include "testsupport/ControllerProgram.h"
#include "testsupport/DummyXorg.h"
#include "testsupport/Requirements.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

using enginetest::Children;
using enginetest::DriverOutput;

namespace {

// A value a test is given beside the one under trial, so that its run gets
// as far as the value under trial leads it.
struct Companion {
    const char* test;
    const char* parameter;
    const char* value;
};

struct ComponentCase {
    const char* name;
    const char* library;
    std::vector<const char*> files;  // catalogs beside the library
    // Runs last minutes by design (the stress tests' timed runs): each job
    // is canceled once its test is under way.
    bool timedRuns;
    // The memory-test driver stand-in is preloaded.
    bool memoryDriver;
    // The simulated storage controller answers on the first serial line.
    bool controller = false;
    // Only the video tests' mode parameters, on an X server with modes.
    bool modeServer = false;
    // The tests whose parameters are taken (empty: every test): one of each
    // class where many tests share their class's reading.
    std::vector<const char*> tests = {};
    // "test/parameter" of parameters left out: the test's run ends before
    // the value is used.
    std::vector<const char*> leftOut = {};
    std::vector<Companion> companions = {};
};

// The storage component's catalogs, beside its library in both cases.
const std::vector<const char*> storageFiles = {"checkbay.en.xml", "checkbay.err.xml", "vqt.en.xml", "vqt.err.xml"};
// The storage tests' time-outs where the run fails before its wait (no
// second port, no file of names) or the operator's test is canceled before
// it.
const std::vector<const char*> storageLeftOut = {"KpdIclConnectivityTest/timeout", "KpdReadWWNTest/timeout",
                                                 "KpdWriteWWNTest/timeout",        "KpdUIDTest/timeout",
                                                 "KpdReadSNTest/timeout",          "KpdWriteSNTest/timeout"};
// A revision and a full drive map, so that the time-out reaches the wait
// and each channel's value decides the map alone.
const std::vector<Companion> storageCompanions = {{"KpdVerDiagFwRevTest", "fwRev", "0100"},
                                                  {"KpdVerDriveMapTest", "ch0", "0000"},
                                                  {"KpdVerDriveMapTest", "ch1", "0000"},
                                                  {"KpdVerDriveMapTest", "ch2", "0000"},
                                                  {"KpdVerDriveMapTest", "ch3", "0000"}};

// A case of the storage component, on the simulated controller, taking
// the parameters of `tests`.
ComponentCase StorageCase(const char* name, std::vector<const char*> tests) {
    return {name,           "libcheckbay.so", storageFiles, false, false, true, false, std::move(tests),
            storageLeftOut, storageCompanions};
}

const ComponentCase components[] = {
    {"Memory", "libcheckram.so", {"checkbanks.en.xml", "checkbanks.err.xml"}, false, true},
    {"Parallel", "libchecklpt.so", {"checklpt.en.xml", "checklpt.err.xml"}, false, false},
    {"Process", "libchecksys.so", {"checksys.en.xml", "checksys.err.xml"}, false, false},
    {"Stress", "libcheckload.so", {"checkload.en.xml", "checkload.err.xml"}, true, false},
    {"Video",
     "libcheckgfx.so",
     {"checkscreen.en.xml", "checkscreen.err.xml", "checkpointer.en.xml", "checkpointer.err.xml"},
     false,
     false},
    // The storage tests in two cases, each within its time on loaded cores:
    // those whose time-outs reach the controller's waits, and the others.
    StorageCase("StorageWaits", {"KpdVerDiagFwRevTest", "KpdVerDriveMapTest"}),
    // The operator's tests that publish nothing but the time-out are left
    // out: they are canceled before they wait.
    StorageCase("Storage", {"KpdIclConnectivityTest", "KpdReadSNTest", "KpdWriteSNTest", "KpdTestI2CDevices",
                            "KpdReadWWNTest", "KpdWriteWWNTest", "KpdUIDTest", "KpdVerCacheSizeTest", "KpdBaseTest"}),
    // Every 2D test that runs once per selected mode.
    {"VideoModes",
     "libcheckgfx.so",
     {"checkscreen.en.xml", "checkscreen.err.xml", "checkpointer.en.xml", "checkpointer.err.xml"},
     false,
     false,
     false,
     true,
     {"BltTest", "LineTest", "PolygonTest", "RectangleTest", "AnimatedBltTest", "AnimatedLineTest"}},
};

// One published parameter of one test, on the first device that has it.
struct Published {
    std::string device;
    std::string test;
    std::string parameter;
    std::string min;
    std::string max;
    std::string type;
    bool interactive = false;
    // The values given, when not those of ValuesFor.
    std::vector<std::string> values = {};
};

// The values each parameter is given: zero, below zero, its published
// bounds, beyond 32 bits, beyond 64 bits either way, a size far beyond any
// memory, text and nothing; a switch also at what turns it on.
std::vector<std::string> ValuesFor(const Published& published) {
    std::vector<std::string> values = {"0",
                                       "-1",
                                       "4294967297",
                                       "99999999999999999999",
                                       "-99999999999999999999",
                                       "1000000G",
                                       "abc",
                                       ""};
    if (published.type == "bool")
        values.insert(values.end(), {"1", "on", "ON"});
    for (const std::string& bound : {published.min, published.max})
        if (!bound.empty() && std::find(values.begin(), values.end(), bound) == values.end())
            values.push_back(bound);
    return values;
}

std::string Quoted(const std::string& text) {
    std::string quoted;
    for (char c : text)
        quoted += c == '\'' ? std::string("&apos;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    return quoted;
}

// The engine's files and the component's in the directory; the engine
// process's environment.
EnvironmentChanges Prepare(const ComponentCase& c, const ScratchDir& dir) {
    for (const char* name : {"libtextxml.so", "libjvrcommon.so", "libjvri.so"})
        enginetest::Link(enginetest::BinDir(), name, dir);
    enginetest::Link(enginetest::BinDir(), c.library, dir);
    for (const char* name : c.files)
        enginetest::Link(enginetest::BinDir(), name, dir);
    EnvironmentChanges environment = {{"SENTRID_MACHINE", std::string(MACHINE_PROFILES) + "/default"},
                                      {"SENTRID_STATE_DIR", dir.File("state")},
                                      {"QUILLON", std::nullopt},
                                      {"DISPLAY", std::nullopt},
                                      // The tests only the administrator runs are given values too.
                                      {"ENGINEDRIVER_ADMINISTRATOR", std::string("1")}};
    if (c.controller) {
        // The serial lines' device nodes under a root of the run's own; the
        // controller's pauses (a reset and the firmware's start at every
        // run) last a fiftieth of their time.
        environment["SENTRID_ROOT"] = dir.File("root");
        environment["ENGINEDRIVER_PAUSE_DIVISOR"] = std::string("50");
    }
    if (c.modeServer) {
        environment["DISPLAY"] = DummyXorg::Instance().Name();
        // The GL renderer's allocations are reported at exit after it has
        // been unloaded, with no module a suppression could name.
        environment["LSAN_OPTIONS"] = std::string("detect_leaks=0");
    }
    if (c.memoryDriver) {
        SetPreload(environment, DRIVER_PRELOAD);
        // The engine with the stand-in preloaded leaves objects behind when
        // its library is unloaded at exit.
        environment["ASAN_OPTIONS"] = std::string("detect_leaks=0");
    }
    return environment;
}

class ComponentParameters : public ::testing::TestWithParam<ComponentCase> {
protected:
    void SetUp() override {
        const ComponentCase& c = GetParam();
        if (c.modeServer && !DummyXorg::Instance().Running())
            SKIP_FOR_WANT_OF("xorg", "no X server with modes: " << DummyXorg::Instance().Why());
        environment = Prepare(c, dir);
        if (c.controller) {
            controller = std::make_unique<ControllerProgram>(enginetest::BinDir() + "/kpdsim", dir.File("root/dev/ttyS0"),
                                                             "", dir.path, dir.File("kpdsim.out"));
            ASSERT_TRUE(controller->Ready()) << "the simulated controller did not start";
        }
    }

    bool Taken(const std::string& test) const {
        const std::vector<const char*>& tests = GetParam().tests;
        return tests.empty() || std::find(tests.begin(), tests.end(), test) != tests.end();
    }

    // The published parameters of the component's tests, each once.
    std::vector<Published> Discover() {
        DriverOutput output = enginetest::RunDriver(
            dir.path, {"<diagConfig language='en'/>", "@until", "percentComplete=\"100\"", "<diagID/>"}, environment);
        EXPECT_EQ(output.status, 0);
        std::vector<std::string> replies = output.With("REPLY");
        if (replies.empty())
            return {};
        XmlObject discovery(replies[0]);
        std::vector<Published> found;
        std::set<std::string> seen;
        bool retriesTaken = false;
        // Each mode with the tests that offer it, in the order of the list.
        std::map<std::string, std::vector<Published>> modes;
        std::vector<std::string> modeOrder;
        std::vector<const XmlObject*> devices;
        for (const XmlObject* category : Children(discovery, "category"))
            for (const XmlObject* device : Children(*category, "device"))
                devices.push_back(device);
        for (const XmlObject* device : devices) {
            if (device->GetAttributeValue("component", "") != GetParam().library)
                continue;
            for (const XmlObject* test : Children(*device, "test")) {
                if (!Taken(test->GetAttributeValue("name", "")))
                    continue;
                for (const XmlObject* parameter : Children(*test, "parameter")) {
                    Published p;
                    p.device = device->GetAttributeValue("name", "");
                    p.test = test->GetAttributeValue("name", "");
                    p.parameter = parameter->GetAttributeValue("name", "");
                    p.min = parameter->GetAttributeValue("min", "");
                    p.max = parameter->GetAttributeValue("max", "");
                    p.type = parameter->GetAttributeValue("type", "");
                    p.interactive = test->GetAttributeValue("interactive", "0") == "1";
                    // The framework's retries are read alike by every test.
                    if (p.parameter == "retries") {
                        if (retriesTaken)
                            continue;
                        retriesTaken = true;
                    }
                    if (GetParam().modeServer) {
                        // A size the server lists at several rates is one
                        // parameter name, offered once per test.
                        std::vector<Published>& offers = modes[p.parameter];
                        if (p.type == "bool" && offers.empty())
                            modeOrder.push_back(p.parameter);
                        if (p.type == "bool" && (offers.empty() || offers.back().test != p.test))
                            offers.push_back(p);
                        continue;
                    }
                    const std::vector<const char*>& leftOut = GetParam().leftOut;
                    if (std::find(leftOut.begin(), leftOut.end(), p.test + "/" + p.parameter) != leftOut.end())
                        continue;
                    if (seen.insert(p.test + "/" + p.parameter).second)
                        found.push_back(p);
                }
            }
        }
        // The tests read their modes alike: the first mode at every value,
        // each other mode once switched to, dealt out over the tests that
        // offer it in turn.
        for (size_t i = 0; i < modeOrder.size(); ++i) {
            const std::vector<Published>& offers = modes[modeOrder[i]];
            found.push_back(offers[i % offers.size()]);
            if (i > 0)
                found.back().values = {i % 2 ? "1" : "on"};
        }
        return found;
    }

    ScratchDir dir;
    EnvironmentChanges environment;
    std::unique_ptr<ControllerProgram> controller;
};


// One job of one test with the attributes given; a job whose test runs for
// minutes by design, or waits for the operator, is canceled once the test
// is under way.
struct Job {
    std::string device;
    std::string test;
    std::string attributes;
    bool cancelWhenRunning = false;
};

// How a job went: taken by the engine, ended, and the test's result.
struct Outcome {
    bool taken = false;
    bool ended = false;
    std::string state;
    std::string caption;  // of the result's error
    std::string text;     // the last status, for messages
};

// Files the engine's process writes stop at this size, as on a full disk,
// so that the largest pass buffer a stress test reads fails its write at
// once in place of filling the test's directory.
const rlim_t fileRoom = 8 << 20;

// The jobs, one after the other, in one engine process; the outcomes in
// their order (fewer when the process stopped early).
std::vector<Outcome> RunJobs(const ComponentCase& c, const ScratchDir& dir, const EnvironmentChanges& environment,
                             const std::vector<Job>& jobs, int& status,
                             const std::string& settings = "<diagConfig language='en'/>") {
    std::vector<std::string> steps = {settings, "@until", "percentComplete=\"100\"", "<diagID/>"};
    for (const Job& job : jobs) {
        steps.insert(steps.end(), {"@submit", "<diagRun><runTest component='" + std::string(c.library) + "' device='" +
                                                  job.device + "' test='" + job.test + "' " + job.attributes +
                                                  "/></diagRun>"});
        if (job.cancelWhenRunning)
            steps.insert(steps.end(), {"@cancelat", "CurrentState=\"running\"|CurrentState=\"waitingForPrompt\"",
                                       "currentState=\"\"|currentState=\"canceled\" caption=", "<diagJobStatus/>"});
        else
            steps.insert(steps.end(), {"@until", "currentState=\"\"", "<diagJobStatus/>"});
    }
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit room = {fileRoom, before.rlim_max};
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &room);
    DriverOutput output = enginetest::RunDriver(dir.path, steps, environment);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    status = output.status;

    std::vector<std::pair<bool, std::string>> answers;  // ended in time, text
    for (const std::string& line : output.lines)
        if (line.compare(0, 6, "REPLY ") == 0 || line.compare(0, 8, "TIMEOUT ") == 0)
            answers.push_back({line.compare(0, 6, "REPLY ") == 0, line.substr(line.find(' ') + 1)});
    std::vector<Outcome> outcomes;
    for (size_t i = 0; 2 + 2 * i < answers.size(); ++i) {
        Outcome outcome;
        // The submit's reply is the job's status: running, or already
        // ended when the test failed at once. A refusal or a busy engine
        // answers another type.
        outcome.taken = answers[1 + 2 * i].second.find("type=\"jobStatus\"") != std::string::npos;
        outcome.ended = answers[2 + 2 * i].first;
        outcome.text = answers[outcome.taken ? 2 + 2 * i : 1 + 2 * i].second.substr(0, 600);
        XmlObject last(answers[2 + 2 * i].second);
        if (const XmlObject* result = last.FindFirstMatch("testResult", "")) {
            outcome.state = result->GetAttributeValue("currentState", "");
            if (const XmlObject* error = result->FindFirstMatch("error", ""))
                outcome.caption = error->GetAttributeValue("caption", "");
        }
        outcomes.push_back(outcome);
    }
    return outcomes;
}

TEST_P(ComponentParameters, EveryPublishedParameterRunsAtEveryValue) {
    const ComponentCase& c = GetParam();
    std::vector<Published> parameters = Discover();
    if (std::string(c.name) == "Video" && parameters.empty())
        GTEST_SKIP() << "the video tests are listed only with a display";
    ASSERT_FALSE(parameters.empty()) << "no test of " << c.library << " publishes a parameter";

    std::vector<Job> jobs;
    std::vector<std::string> labels;
    for (const Published& p : parameters) {
        for (const std::string& value : p.values.empty() ? ValuesFor(p) : p.values) {
            std::string attributes = p.parameter == "retries" ? "" : "retries='0' ";
            attributes += p.parameter + "='" + Quoted(value) + "'";
            for (const Companion& companion : c.companions)
                if (p.test == companion.test && p.parameter != companion.parameter)
                    attributes += std::string(" ") + companion.parameter + "='" + companion.value + "'";
            jobs.push_back({p.device, p.test, attributes, c.timedRuns || p.interactive});
            labels.push_back(p.device + " " + p.test + " " + p.parameter + "='" + value + "'");
        }
    }
    int status = -1;
    std::vector<Outcome> outcomes = RunJobs(c, dir, environment, jobs, status);
    EXPECT_EQ(status, 0) << "the engine's process did not end cleanly";
    ASSERT_EQ(outcomes.size(), jobs.size()) << "the engine's process stopped early";

    std::map<std::string, std::set<std::string>> byState;
    for (size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_TRUE(outcomes[i].taken) << labels[i] << ": the job was not taken: " << outcomes[i].text;
        EXPECT_TRUE(outcomes[i].ended) << labels[i] << ": the job did not end: " << outcomes[i].text;
        EXPECT_NE(outcomes[i].state, "") << labels[i] << ": no result: " << outcomes[i].text;
        byState[outcomes[i].state + " " + outcomes[i].caption].insert(labels[i]);
    }
    for (const auto& outcome : byState) {
        std::ostringstream list;
        for (const std::string& label : outcome.second)
            list << "\n  " << label;
        std::printf("%s %s:%s\n", c.name, outcome.first.c_str(), list.str().c_str());
    }
}

// Values beyond what a parameter publishes, as the tests' own rules read
// them: the stress tests' time 0 is one unit and their buffer sizes are
// held to what each test takes (the database test up to 256 MiB, which
// here fails its first write on the full disk); the walk test turns a
// step of 15 or less into its error demonstration where the factory's
// output is on, and the memory tests' checks refuse a step that is no
// multiple of 16; the CMOS write takes the
// base its text chooses and the low bits of -1. Each is taken by the
// engine and ends as its test reads it.
TEST(ComponentReadings, ValuesBeyondThePublishedBoundsRunAsTheirTestsReadThem) {
    struct Case {
        const char* component;
        Job job;
        const char* state;
        const char* caption;  // of the result's error; empty: none
    } cases[] = {
        {"Stress", {"Stress0", "DatabaseTest", "retries='0' time='0' MemSize='100'"}, "passed", ""},
        {"Stress",
         {"Stress0", "DatabaseTest", "retries='0' time='0' MemSize='268435456'"},
         "failed",
         "Write to database failed.  Possible disk failure."},
        {"Stress", {"Stress0", "MesiTest", "retries='0' time='0'", true}, "canceled", ""},
        {"Stress", {"Stress0", "MemoryTest", "retries='0' time='0' MemSize='100'", true}, "canceled", ""},
        {"Memory", {"MEM_DEVICE_0", "walkTest", "retries='0' stepStart='1'"}, "failed", "Memory compare mismatch"},
        {"Memory", {"MEM_DEVICE_0", "walkTest", "retries='0' stepStart='8'"}, "failed", "End of memory errors"},
        {"Memory", {"MEM_DEVICE_0", "noiseTest", "retries='0' stepStart='100'"}, "failed", "Invalid parameters"},
        {"Memory", {"MEM_DEVICE_0", "noiseTest", "retries='0' stepStart='2M' stepEnd='4M'"}, "passed", ""},
        {"Process",
         {"process0", "CmosWriteTest", "retries='0' cmosWriteTestAddress='010' cmosWriteTestValue='17'"},
         "passed",
         ""},
        {"Process",
         {"process0", "CmosWriteTest", "retries='0' cmosWriteTestAddress='9' cmosWriteTestValue='-1'"},
         "passed",
         ""},
        {"Process",
         {"process0", "CmosByteVerificationTest", "retries='0' CmosAddress='8' ExpectedValue='17'"},
         "passed",
         ""},
        {"Process",
         {"process0", "CmosByteVerificationTest", "retries='0' CmosAddress='0x109' ExpectedValue='255'"},
         "passed",
         ""},
    };
    for (const ComponentCase& component : components) {
        std::vector<const Case*> mine;
        std::vector<Job> jobs;
        for (const Case& c : cases)
            if (std::string(c.component) == component.name) {
                mine.push_back(&c);
                jobs.push_back(c.job);
            }
        if (jobs.empty())
            continue;
        ScratchDir dir;
        EnvironmentChanges environment = Prepare(component, dir);
        int status = -1;
        std::string settings = std::string("<diagConfig language='en' factoryEnabled='") +
                               (component.memoryDriver ? "1" : "0") + "'/>";
        std::vector<Outcome> outcomes = RunJobs(component, dir, environment, jobs, status, settings);
        EXPECT_EQ(status, 0) << component.name;
        ASSERT_EQ(outcomes.size(), jobs.size()) << component.name;
        for (size_t i = 0; i < jobs.size(); ++i) {
            std::string label = jobs[i].test + " " + jobs[i].attributes;
            EXPECT_TRUE(outcomes[i].taken) << label << ": " << outcomes[i].text;
            EXPECT_TRUE(outcomes[i].ended) << label << ": " << outcomes[i].text;
            EXPECT_EQ(outcomes[i].state, mine[i]->state) << label << ": " << outcomes[i].text;
            EXPECT_EQ(outcomes[i].caption, mine[i]->caption) << label << ": " << outcomes[i].text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Components, ComponentParameters, ::testing::ValuesIn(components),
                         [](const ::testing::TestParamInfo<ComponentCase>& info) { return info.param.name; });

}  // namespace
