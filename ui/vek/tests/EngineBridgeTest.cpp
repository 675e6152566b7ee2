// The engine bridge against stand-in engines and the real one: fixed replies
// without a library or an entry, reopening after EngineUninitialize, and the
// engine's texts freed as they were allocated (new[], checked by the
// address sanitizer).
#include "ui/vek/EngineBridge.h"

#include "xml/DynamicLib.h"
#include "testsupport/ScratchDir.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// Both directories have to be absolute: they become symlink targets, and a relative target would
// be resolved from the scratch directory that holds the link.
const std::string fakeEngines = FAKE_ENGINE_DIR;
const std::string binDirectory = SENTRID_BIN_DIR;

// Global because the callback is a plain function pointer and cannot carry a fixture; SetUp
// empties it so that one test does not count the events of another.
std::vector<std::string> events;
void Collect(const char* text) { events.push_back(text); }

// Runs each test in a scratch directory that stands for the program's
// directory, with "libjvri.so" pointing at the engine under test.
class EngineBridge : public ::testing::Test {
protected:
    ScratchDir scratch;
    char started[4096] = {};

    void SetUp() override {
        ASSERT_TRUE(getcwd(started, sizeof started));
        // The bridge loads "./libjvri.so", so the working directory decides which engine a test
        // gets.
        ASSERT_EQ(0, chdir(scratch.path.c_str()));
        events.clear();
    }
    void TearDown() override {
        EngineSetCallback(nullptr);
        // The library handle is global and outlives the fixture. Left open, it would hand this
        // test's engine to the next test in the same process.
        EngineUninitialize();
        EXPECT_EQ(DLIB_NONE, engineLibraryHandle);
        ASSERT_EQ(0, chdir(started));
    }
    void Use(const std::string& library) {
        // create_symlink throws when the name exists, while remove accepts a name that is not
        // there. The target is not checked, so a wrong path shows up only as a failed load.
        std::filesystem::remove(scratch.File("libjvri.so"));
        std::filesystem::create_symlink(library, scratch.File("libjvri.so"));
    }
};

TEST_F(EngineBridge, WithoutTheLibraryEveryCallHasItsFixedAnswer) {
    EXPECT_EQ("<diagOutput type='ExecResult'/>", EngineExecute("<diagID/>"));
    EXPECT_EQ(
        "<diagOutput type='Exception' language='en'>Error: cannot load shared library: ./libjvri.so"
        "</diagOutput>",
        EngineInitialize("<diagConfig/>"));
    EXPECT_EQ(nullptr, EngineGetFirstSurveyFile());
    EXPECT_EQ(nullptr, EngineGetNextSurveyFile());
    EXPECT_EQ(0, EngineGetNumberOfSurveyFiles());
    EngineReadSurveyFiles();
    EngineSetCallback(&Collect);
    EXPECT_EQ("<diagOutput type='ExitResult'/>", EngineUninitialize());
    EXPECT_EQ(DLIB_NONE, engineLibraryHandle);

    // A library that appears later is opened by the next call.
    Use(fakeEngines + "/whole/libjvri.so");
    // The fake echoes its input and reports how many Initialize calls it has had: 0 here, as the
    // EngineInitialize above found no library to call.
    EXPECT_EQ("<diagOutput type='ExecResult' initializeCalls='0'><diagID/></diagOutput>", EngineExecute("<diagID/>"));
}

TEST_F(EngineBridge, AMissingEntryIsNamedInTheReply) {
    Use(fakeEngines + "/noexecute/libjvri.so");
    EXPECT_EQ("<diagOutput type='Exception' language='en'>Error: cannot get function address: Execute</diagOutput>",
              EngineExecute("<diagID/>"));
    EXPECT_EQ(
        "<diagOutput type='Exception' language='en'>Error: cannot get function address: Uninitialize"
        "</diagOutput>",
        MissingEntryReply("Uninitialize"));
    // An entry that cannot be found spoils only its own call: the library without Execute still
    // serves Initialize and Uninitialize.
    EXPECT_EQ("<diagOutput type='InitResult' calls='1'><diagConfig/></diagOutput>", EngineInitialize("<diagConfig/>"));
    EXPECT_EQ("", EngineUninitialize());
}

TEST_F(EngineBridge, UninitializeClosesAndTheNextCallReopens) {
    Use(fakeEngines + "/whole/libjvri.so");
    EXPECT_EQ("<diagOutput type='InitResult' calls='1'><diagConfig/></diagOutput>", EngineInitialize("<diagConfig/>"));
    EXPECT_NE(DLIB_NONE, engineLibraryHandle);
    EXPECT_EQ("", EngineUninitialize()) << "a good Uninitialize answers nothing";
    EXPECT_EQ(DLIB_NONE, engineLibraryHandle);

    // The count was 1 before the close and is 0 now, so the reopened engine starts afresh and the
    // bridge does not repeat Initialize by itself.
    EXPECT_EQ("<diagOutput type='ExecResult' initializeCalls='0'>x</diagOutput>", EngineExecute("x"));
    EXPECT_NE(DLIB_NONE, engineLibraryHandle);
    EXPECT_EQ("<diagOutput type='InitResult' calls='1'>again</diagOutput>", EngineInitialize("again"));
}

TEST_F(EngineBridge, PassesCallbackSurveyListAndNullReplies) {
    Use(fakeEngines + "/whole/libjvri.so");
    // A null reply from the engine comes out as an empty string.
    EXPECT_EQ("", EngineExecute("<null/>"));

    EngineSetCallback(&Collect);
    EngineExecute("<callback/>");
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("<diagEvent component='fake' caption='called' description='back'/>", events[0]);
    EngineSetCallback(nullptr);
    EngineExecute("<callback/>");
    // Still 1: the second callback request reached no collector once the callback was cleared.
    EXPECT_EQ(1u, events.size());

    // The list is read first, then walked with one First and repeated Next calls; with two files,
    // the second Next gives null.
    EngineReadSurveyFiles();
    EXPECT_EQ(2, EngineGetNumberOfSurveyFiles());
    const FileWithTimeStamp* first = EngineGetFirstSurveyFile();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("survey1.xml", first->GetFileName());
    const FileWithTimeStamp* second = EngineGetNextSurveyFile();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(200ul, second->GetTimeStamp());
    EXPECT_EQ(nullptr, EngineGetNextSurveyFile());
}

TEST_F(EngineBridge, ReachesTheRealEngine) {
    Use(binDirectory + "/libjvri.so");
    std::filesystem::create_symlink(binDirectory + "/libtextxml.so", scratch.File("libtextxml.so"));
    // The real engine's reply is parsed and only its type checked; the default "" makes an absent
    // attribute fail the comparison.
    XmlObject initialized(EngineInitialize("<diagConfig language='en'/>"));
    EXPECT_EQ("InitResult", initialized.GetAttributeValue("type", "")) << initialized.GetXmlString();
    XmlObject status(EngineExecute("<diagJobStatus/>"));
    // CompareTag gives 0 for a match, as strcmp does.
    EXPECT_EQ(0, status.CompareTag("diagOutput")) << status.GetXmlString();
    EXPECT_EQ("", EngineUninitialize());
}

}  // namespace
