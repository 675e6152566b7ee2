// The built libcheckload.so, loaded with dlopen as the engine loads
// components: identification and catalog, the Bezier test with stand-ins of
// "beziertest" first in PATH, and a component saved and restored while
// libcheckram.so, which registers a class "MemoryTest" of its own, is
// loaded before it. And the stand-in "beziertest" itself.
#include "framework/tests/ComponentLibrary.h"
#include "testsupport/RunProgram.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;

const std::string binDirectory = SENTRID_BIN_DIR;

// A built component library of the output directory, loaded for the
// object's life.
struct Library : ComponentLibrary {
    explicit Library(const std::string& name) { Load(binDirectory + "/" + name); }
    ~Library() { Unload(); }
    // A copy would unload the same library a second time in its destructor.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The reply arrives as a raw buffer and is passed through Adopt, so callers hold an ordinary
    // string.
    std::string Execute(const std::string& command) { return Adopt(executeXMLCommand(command.c_str())); }
};

// Gives back a fresh buffer on each call, not a literal, because the buffer's ownership passes to
// the caller. The message itself is ignored.
char* Acknowledge(const char*) { return stringdup("<ACK/>"); }

// An empty name leaves the persistentFilename attribute out altogether instead of writing it
// empty.
std::string Config(const std::string& persistent = "") {
    return "<diagConfig language='en' component='checkload' debugEnabled='0' factoryEnabled='0'" +
           (persistent.empty() ? std::string() : " persistentFilename='" + persistent + "'") + "/>";
}

// Looks at direct children only and keeps document order and duplicates, so comparing the result
// with a list checks order and count as well. A child without a name shows up as an empty string.
std::vector<std::string> Names(const XmlObject& element, const char* tag) {
    std::vector<std::string> names;
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
        if (child->GetTag() == tag)
            names.push_back(child->GetAttributeValue(xmldef::name, ""));
    return names;
}

// Returns the first match among the direct children, or null. The pointer leads into the given
// element, which must therefore outlive it.
const XmlObject* Child(const XmlObject& element, const char* tag, const std::string& name) {
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
        if (child->GetTag() == tag && child->GetAttributeValue(xmldef::name, "") == name)
            return child;
    return nullptr;
}

// Gives each test its own current directory and a clean QUILLON. The members are built before
// SetUp and destroyed after TearDown, so the scratch directory exists for the whole time the
// process is inside it.
class StressLibrary : public ::testing::Test {
protected:
    // The old directory is noted before the change so that TearDown can return to it, and the
    // links are in place before the translator starts.
    void SetUp() override {
        char here[PATH_MAX];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previous = here;
        for (const char* file : {"libtextxml.so", "checkload.en.xml", "checkload.err.xml"})
            fs::create_symlink(binDirectory + "/" + file, dir.File(file));
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        TranslatorInitialize("en");
    }
    // Leaves the scratch directory before the member that owns it is destroyed.
    void TearDown() override {
        TranslatorInitialize("");
        EXPECT_EQ(chdir(previous.c_str()), 0);
    }
    // Initializes first and sets the callback second. The buffer that setCallback returns belongs
    // to the caller and is released here with delete[].
    void Start(Library& library, const std::string& persistent = "") {
        library.initialize(Config(persistent).c_str());
        delete[] library.setCallback(&Acknowledge);
    }

    ScratchDir dir;
    std::string previous;
    // Removes the variable for the length of a test, since the DatabaseTest disappears from the
    // lists when it is set.
    ScopedEnv noQuillon{"QUILLON", std::nullopt};
};

TEST_F(StressLibrary, IdentifiesOneStressDeviceWithItsTestsInOrder) {
    Library stress("libcheckload.so");
    Start(stress);
    // The second round shows that identifying again does not add a second device or repeat its
    // tests.
    for (int round = 0; round < 2; ++round) {
        XmlObject reply(stress.Execute("<id/>"));
        ASSERT_EQ(reply.GetTag(), xmldef::idResult) << reply.GetXmlString();
        ASSERT_EQ(Names(reply, "device"), std::vector<std::string>{"Stress0"}) << "round " << round;
        // This refers into the reply, so both must stay within the same round.
        const XmlObject& device = *reply.BeginObjects();
        EXPECT_EQ(device.GetAttributeValue("class", ""), "STRESS");
        EXPECT_EQ(device.GetAttributeValue(xmldef::caption, ""), "Stress Tests");
        EXPECT_EQ(device.GetAttributeValue(xmldef::description, ""), "Device");
        EXPECT_EQ(device.GetAttributeValue(xmldef::category, ""), "System|Stress");
        EXPECT_EQ(device.GetAttributeValue(xmldef::testOnly, ""), "1");
        EXPECT_EQ(Names(device, "test"),
                  (std::vector<std::string>{"BezierTest", "DatabaseTest", "MesiTest", "MemoryTest"}));
    }
    // The published parameters after the framework's own, attribute by
    // attribute.
    XmlObject reply(stress.Execute("<id/>"));
    const XmlObject* database = Child(*reply.BeginObjects(), "test", "DatabaseTest");
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(Names(*database, "parameter"),
              (std::vector<std::string>{"retries", "ThreadAllocation", "time", "MemSize"}));
    const XmlObject* seconds = Child(*database, "parameter", "time");
    ASSERT_NE(seconds, nullptr);
    std::string attributes;
    // Joining all attributes in their order makes one comparison check names, values, sequence and
    // the absence of extras.
    for (auto a = seconds->BeginAttributes(); a != seconds->EndAttributes(); ++a)
        attributes += a->GetName() + "=" + a->GetValue() + ";";
    EXPECT_EQ(attributes,
              "name=time;caption=Test Time (sec);description=Test Time (sec);type=dword;range=0h-ffffh;min=1h;"
              "max=ffffh;defaultValue=10;");
    const XmlObject* memory = Child(*reply.BeginObjects(), "test", "MemoryTest");
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(Names(*memory, "parameter"),
              (std::vector<std::string>{"retries", "ThreadAllocation", "MemSize", "time"}));
    const XmlObject* size = Child(*memory, "parameter", "MemSize");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->GetAttributeValue(xmldef::caption, ""), "Memory Allocation x10 (%)");
    EXPECT_EQ(size->GetAttributeValue(xmldef::defaultValue, ""), "1048576");
    EXPECT_EQ(Names(*Child(*reply.BeginObjects(), "test", "MesiTest"), "parameter"),
              (std::vector<std::string>{"retries", "ThreadAllocation", "time"}));

    XmlObject catalog(stress.Execute("<catalog/>"));
    ASSERT_EQ(Names(catalog, "device"), std::vector<std::string>{"STRESS"}) << catalog.GetXmlString();
    EXPECT_EQ(catalog.BeginObjects()->GetAttributeValue(xmldef::caption, ""), "Device");
    stress.uninitialize(nullptr);
}

// The library is started while QUILLON is still unset and is not started again, so the lists must
// follow the variable as it stands when a command arrives.
TEST_F(StressLibrary, InsideTheSetupEnvironmentThereIsNoDatabaseTest) {
    Library stress("libcheckload.so");
    Start(stress);
    // The empty value counts too: what matters is that the variable exists, not what it contains.
    for (const char* value : {"1", ""}) {
        ScopedEnv quillon("QUILLON", std::string(value));
        XmlObject reply(stress.Execute("<id/>"));
        EXPECT_EQ(Names(*reply.BeginObjects(), "test"),
                  (std::vector<std::string>{"BezierTest", "MesiTest", "MemoryTest"}))
            << "QUILLON='" << value << "'";
        XmlObject catalog(stress.Execute("<catalog/>"));
        EXPECT_EQ(Names(*catalog.BeginObjects(), "test"),
                  (std::vector<std::string>{"BezierTest", "MesiTest", "MemoryTest"}));
    }
    stress.uninitialize(nullptr);
}

// A stand-in "beziertest" first in PATH for each case.
TEST_F(StressLibrary, BezierPassesOnlyWhenItsProgramRunsAndExitsZero) {
    Library stress("libcheckload.so");
    Start(stress);
    // Identification comes before the runs, which address the device by the name Stress0.
    stress.Execute("<id/>");
    struct Case {
        const char* what;
        const char* script;  // null: no program at all
        const char* state;
        const char* output;
    };
    const Case cases[] = {
        {"exit 0", "exit 0", "passed", ""},
        {"exit 3", "exit 3", "failed", "beziertest exit status 3"},
        {"a signal", "kill -9 $$", "failed", "beziertest ended by a signal"},
        {"missing", nullptr, "failed", "beziertest could not be started"},
    };
    for (const Case& c : cases) {
        ScratchDir bin;
        if (c.script) {
            // The temporary stream closes at the end of this statement, so the script is complete
            // and no longer open for writing when it is executed; Linux refuses to execute a file
            // that is still open for writing.
            std::ofstream(bin.File("beziertest")) << "#!/bin/sh\n" << c.script << "\n";
            fs::permissions(bin.File("beziertest"), fs::perms::owner_all);
        }
        // PATH holds this one directory and nothing else, so an installed beziertest cannot stand
        // in for the missing case. The scripts manage without PATH because exit and kill are built
        // into the shell.
        ScopedEnv path("PATH", bin.path);
        XmlObject result(stress.Execute("<runTest device='Stress0' test='BezierTest' component='checkload'/>"));
        EXPECT_EQ(result.GetAttributeValue(xmldef::currentState, ""), c.state) << c.what << result.GetXmlString();
        // An empty text means that only the state is checked, as for the passing case.
        if (*c.output) {
            EXPECT_NE(result.GetXmlString().find(c.output), std::string::npos) << c.what << result.GetXmlString();
        }
    }
    stress.uninitialize(nullptr);
}

// The memory component registers "MemoryTest" first; the restored stress
// component still gets the stress MemoryTest, which runs its batches and
// stops at a cancel.
TEST_F(StressLibrary, ARestoredComponentGetsItsOwnMemoryTestWhateverWasLoadedFirst) {
    // Both load orders are tried, since two libraries that register the same class name could
    // otherwise depend on which came first.
    for (bool memoryFirst : {true, false}) {
        std::unique_ptr<Library> memory, stress;
        if (memoryFirst)
            memory.reset(new Library("libcheckram.so"));
        stress.reset(new Library("libcheckload.so"));
        if (!memoryFirst)
            memory.reset(new Library("libcheckram.so"));
        std::string saved = dir.File("stress.dat");
        // A file left from the first round would satisfy the existence check below and be restored
        // by the next start.
        fs::remove(saved);
        Start(*stress, saved);
        stress->Execute("<id/>");
        // Shutting down with a configuration that names the file is what writes it.
        stress->uninitialize(Config(saved).c_str());
        ASSERT_TRUE(fs::exists(saved));

        // No identification follows this start, so the device and its test have to come from the
        // saved file.
        Start(*stress, saved);
        // The flag is atomic because both threads use it; the reply is a plain string and may be
        // read only after the join.
        std::atomic<bool> done{false};
        std::string reply;
        // Execute returns only when the test has ended, so it runs in a second thread while this
        // one sends the cancels.
        std::thread run([&] {
            reply =
                stress->Execute("<runTest device='Stress0' test='MemoryTest' component='checkload' MemSize='4096'/>");
            done = true;
        });
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The cancel is repeated every 20 ms because a single one could arrive before the test is
        // running. After 60 seconds the loop gives up, and the join waits for the run to end by
        // itself.
        while (!done && std::chrono::steady_clock::now() < limit) {
            stress->Execute("<cancelTest device='Stress0' test='MemoryTest' component='checkload'/>");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run.join();
        XmlObject result(reply);
        EXPECT_EQ(result.GetAttributeValue(xmldef::currentState, ""), xmldef::canceled)
            << (memoryFirst ? "memory first: " : "stress first: ") << reply;
        stress->uninitialize(nullptr);
    }
}

// Judges by exit status alone: 0 for one unit of time, 1 for a time of zero.
TEST(BezierStandIn, DrawsOnEveryProcessorAndRefusesABadOption) {
    ProgramOutput good = RunProgram(binDirectory + "/tools/beziertest", {"-t", "1"}, {}, ".");
    EXPECT_EQ(good.status, 0) << good.text;
    ProgramOutput bad = RunProgram(binDirectory + "/tools/beziertest", {"-t", "0"}, {}, ".");
    EXPECT_EQ(bad.status, 1);
}

}  // namespace
