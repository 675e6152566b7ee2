// The framework through the real exported functions of the sample component,
// loaded with dlopen as the engine loads components. Every string that the
// component returns is freed with delete[], and the recorder's replies are
// allocated with new[], so AddressSanitizer reports a mismatch on either side.
#include "framework/tests/CallbackRecorder.h"
#include "framework/tests/ComponentLibrary.h"
#include "platform/jvrcommon/base/DataRepository.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/qhx.h"
#include "testsupport/ScratchDir.h"
#include "platform/jvrcommon/base/SystemException.h"
#include "testsupport/ThreadAffinity.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "framework/tests/XmlTestHelpers.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

// Names no persistentFilename, unlike the configuration of the persistence test, so components
// made with it have no file to come back from.
const std::string kConfig = "<diagConfig language='en' component='checksample' debugEnabled='0' factoryEnabled='0' />";

// The loaded sample component, shared by the tests of this file.
ComponentLibrary lib;

std::string WorkingDirectory() {
    char here[PATH_MAX];
    return getcwd(here, sizeof here);
}

// Gives the first direct child with the tag, or null. The pointer leads into the element, so it is
// valid only as long as that element lives, and callers must check it where the child may be
// absent.
const XmlObject* Child(const XmlObject& element, const std::string& tag) {
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
        if (child->GetTag() == tag)
            return child;
    return nullptr;
}

// Loads the library once for the suite and gives each test a new component in a directory of its
// own. Because the library and the recorder are shared, SetUp and TearDown must bring both back to
// a known state.
class SampleComponent : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A load that raises becomes a failed check here instead of an exception leaving the
        // function.
        ASSERT_NO_THROW(lib.Load(std::string(SAMPLE_COMPONENT_DIR) + "/libchecksample.so"));
    }
    static void TearDownTestSuite() { lib.Unload(); }

    // Runs in a scratch directory that holds what the component's directory
    // holds: the XML library and the component's catalogs.
    void SetUp() override {
        // With a null handle the function pointers may be null as well, so the test stops before
        // it calls one.
        ASSERT_NE(lib.handle, nullptr);
        previousDirectory = WorkingDirectory();
        namespace fs = std::filesystem;
        // The target is built from the working directory saved above, so the link still resolves
        // after the change of directory.
        fs::create_symlink(previousDirectory + "/libtextxml.so", dir.File("libtextxml.so"));
        for (const char* catalog : {"checksample.en.xml", "checksample.err.xml"})
            fs::create_symlink(std::string(SAMPLE_COMPONENT_DIR) + "/" + catalog, dir.File(catalog));
        // Comes before Initialize, so that the component already starts with the catalogs in its
        // working directory.
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        TranslatorInitialize("en");
        // The recorder's state is static and outlives a test. Without this, messages and a prompt
        // reply from the test before would still be there.
        CallbackRecorder::Reset();
        // Must come before SetCallback, which keeps nothing as long as there is no component.
        lib.initialize(kConfig.c_str());
        EXPECT_NE(Adopt(lib.setCallback(&CallbackRecorder::Callback)).find("setCallback"), std::string::npos);
    }
    void TearDown() override {
        // The null configuration names no file, so the component is deleted without being saved.
        lib.uninitialize(nullptr);
        TranslatorInitialize("");
        // The scratch directory is a member and is destroyed after TearDown, so the process has to
        // leave it here first.
        EXPECT_EQ(chdir(previousDirectory.c_str()), 0);
    }

    // Adopt copies the reply and frees it with delete[], so no caller has to deal with the raw
    // pointer.
    static std::string Execute(const std::string& command) { return Adopt(lib.executeXMLCommand(command.c_str())); }
    static XmlObject Reply(const std::string& command) { return XmlObject(Execute(command)); }
    static void Identify() { Execute("<id/>"); }
    // The text in "more" is placed into the element as ready-made attributes. Values are quoted
    // with single quotes, so they must not contain one themselves.
    static XmlObject Run(const std::string& device, const std::string& test, const std::string& more = "") {
        return Reply("<runTest device='" + device + "' test='" + test + "' component='checksample' " + more + "/>");
    }
    static XmlObject Cancel(const std::string& device, const std::string& test) {
        return Reply("<cancelTest device='" + device + "' test='" + test + "' component='checksample'/>");
    }
    // Waits until the test reports that it is under way with this
    // operation caption.
    static bool Reports(const std::string& device, const std::string& test, const std::string& operation) {
        // Messages already recorded count as well, so a report that came before this call is not
        // missed. For the same reason, a report left from an earlier run would match until the
        // recorder is reset. After the default limit of 60 seconds the result is false.
        return CallbackRecorder::WaitFor([&](const XmlObject& m) {
            return m.GetTag() == "diagUpdate" && Attr(m, "device") == device && Attr(m, "test") == test &&
                   Attr(m, "OperationCaption") == operation;
        });
    }

    ScratchDir dir;
    std::string previousDirectory;
};

// A test run on a thread of its own, as the engine's test threads run them.
// A run still going when the object ends (a failed check) is canceled.
class BackgroundRun {
public:
    BackgroundRun(const std::string& device, const std::string& test, const std::string& more = "")
        : device(device), test(test) {
        std::string command = "<runTest device='" + device + "' test='" + test + "' " + more + "/>";
        // The command is captured by value because the constructor's local is gone while the
        // thread still runs. The thread writes the reply member, and Join reads it only after the
        // thread has ended.
        thread = std::thread([this, command] { reply = XmlObject(Adopt(lib.executeXMLCommand(command.c_str()))); });
    }
    // The running thread holds a pointer to this object, so it must not be copied.
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;
    // After Join the thread is no longer joinable and nothing happens here. After a failed ASSERT
    // it still is, and destroying a joinable std::thread would end the whole process, so the test
    // is canceled and waited for.
    ~BackgroundRun() {
        if (thread.joinable()) {
            Adopt(lib.executeXMLCommand(("<cancelTest device='" + device + "' test='" + test + "'/>").c_str()));
            thread.join();
        }
    }
    // Call this once: joining a second time raises std::system_error.
    XmlObject Join() {
        thread.join();
        return reply;
    }

private:
    std::string device;
    std::string test;
    XmlObject reply;
    std::thread thread;
};

}  // namespace

TEST_F(SampleComponent, ExportsAreTheComponentsOwn) {
    // libtextxml, which the component links, exports an Initialize of its
    // own; the component's must be the one found first.
    for (const char* name : {"Initialize", "Uninitialize", "IsInitialized", "ExecuteXMLCommand", "SetCallback",
                             "SetDataRepositoryProvider"}) {
        // dladdr tells which file an address belongs to. That is needed because dlsym on a handle
        // also searches the libraries that the component depends on, so finding a name does not
        // show whose it is.
        Dl_info info{};
        void* address = dlsym(lib.handle, name);
        ASSERT_NE(address, nullptr) << name;
        ASSERT_NE(dladdr(address, &info), 0) << name;
        EXPECT_EQ(std::filesystem::path(info.dli_fname).filename(), "libchecksample.so") << name;
    }
    // These two names are internal. Since dlsym searches the dependencies too, null means that
    // none of them exports the names either.
    EXPECT_EQ(dlsym(lib.handle, "CreateTestComponent"), nullptr);
    EXPECT_EQ(dlsym(lib.handle, "pTestComponent"), nullptr);
}

// Takes the component away and checks the exports that return text: both must answer with an error
// element, not with null or a crash.
TEST_F(SampleComponent, WithoutAComponentEveryReplyIsTheUninitializedError) {
    EXPECT_TRUE(lib.isInitialized());
    lib.uninitialize(nullptr);
    EXPECT_FALSE(lib.isInitialized());
    // Both replies are collected before the loop body runs, while there is still no component.
    for (const std::string& reply : {Execute("<id/>"), Adopt(lib.setCallback(&CallbackRecorder::Callback))}) {
        XmlObject error(reply);
        EXPECT_EQ(error.GetTag(), "error");
        EXPECT_EQ(Attr(error, "key"), "Uninitialized Test Component");
    }
    // The callback given before Initialize was not kept: the new component
    // has none, and its events fail the command.
    lib.initialize(kConfig.c_str());
    EXPECT_TRUE(lib.isInitialized());
    // The command itself is valid, but identification sends events. With no callback on the new
    // component, the first one turns the whole reply into an error.
    XmlObject error = Reply("<id/>");
    EXPECT_EQ(error.GetTag(), "error");
    EXPECT_EQ(Attr(error, "key"), "Event callback not registered!");
}

// No exception leaves an export. A command that does not parse is answered
// with the error element of the parse message; Initialize with such text
// leaves no component, Uninitialize removes the component all the same.
TEST_F(SampleComponent, MalformedTextNeverLeavesAnExport) {
    struct Case {
        const char* name;
        const char* text;
        // Only the beginning is given, because the position in a parse message depends on the
        // text.
        const char* replyKey;  // the start of the error's key
        bool initializes;
    } cases[] = {
        {"not XML", "not xml", "XML Parsing Error (line 1, position ", false},
        {"truncated", "<runTest device='sample0' test='pass'", "XML Parsing Error (line 1, position ", false},
        {"empty", "", "Invalid Command", true},
    };
    // Each case tries the same text on three exports: as a command, for Initialize and for
    // Uninitialize. Empty text is not a parse error: as a command it is merely invalid, and
    // Initialize does make a component from it.
    for (const Case& c : cases) {
        XmlObject reply = Reply(c.text);
        EXPECT_EQ(reply.GetTag(), "error") << c.name;
        // rfind with position 0 looks only at the start of the key, so the result 0 means that the
        // key begins with the expected text.
        EXPECT_EQ(Attr(reply, "key").rfind(c.replyKey, 0), 0u) << c.name << ": " << Attr(reply, "key");

        // SetUp's component still exists at this point. Text that does not parse must leave none,
        // not even the old one.
        lib.initialize(c.text);
        EXPECT_EQ(lib.isInitialized(), c.initializes) << c.name;
        // A working component is made first, so that Uninitialize has something to remove when it
        // gets the bad text.
        lib.initialize(kConfig.c_str());
        lib.uninitialize(c.text);
        EXPECT_FALSE(lib.isInitialized()) << c.name;
        // The next case begins with a command, which needs a component. The callback must be set
        // again as well, because an invalid command sends an event.
        lib.initialize(kConfig.c_str());
        Adopt(lib.setCallback(&CallbackRecorder::Callback));
    }
}

// A hardware fault inside a test, on a thread that takes faults as
// exceptions (as the engine's test threads do), reaches the test's own catch
// in the faulting frame, in every build type; the test fails with it and the
// process goes on.
TEST_F(SampleComponent, HardwareFaultIsCaughtWhereItHappens) {
    Identify();
    XmlObject result;
    // InitializeSystemException is called on the thread that then runs the test, since it prepares
    // the calling thread. The join comes before the result is read.
    std::thread([&result] {
        InitializeSystemException();
        result = Run("sample1", "raise", "retries='0' kind='fault'");
    }).join();
    EXPECT_EQ(Attr(result, "currentState"), "failed");
    const XmlObject* error = Child(result, "error");
    ASSERT_NE(error, nullptr);
    // This caption comes from the test's own catch. Had the fault got past it, the framework's
    // text for an unexpected exception would stand here.
    EXPECT_EQ(Attr(*error, "caption"), "SAMPLE_FAULT");
    // Compared as a beginning only, because further text may follow the details, such as the CPU
    // of the run.
    EXPECT_EQ(error->GetContent().rfind("invalid memory access (signal 11) at address 0x10", 0), 0u)
        << error->GetContent();
}

// The catalog describes a class of device and not the devices present, so there is one entry and
// its name has no number: "sample", where identification gives sample0 and sample1.
TEST_F(SampleComponent, CatalogHoldsOneUnnumberedDeviceClass) {
    XmlObject reply = Reply("<Catalog/>");
    ASSERT_EQ(reply.GetTag(), "catResult");
    ASSERT_EQ(reply.GetNumberOfObjects(), 1u);
    const XmlObject& device = *reply.GetObjectAt(0);
    EXPECT_EQ(device.GetTag(), "device");
    EXPECT_EQ(Attributes(device),
              (std::vector<std::string>{"name=sample", "class=sample", "caption=Sample Device", "description=Sample"}));
    EXPECT_EQ(device.FindObjects("test").size(), 7u);
    EXPECT_EQ(CallbackRecorder::Events(),
              (std::vector<std::string>{"Building Catalog|", "Device Discovered|Sample Device"}));
}

TEST_F(SampleComponent, IdentifyListsTheNumberedDevicesWithTheirTests) {
    // The three spellings show that the command is matched without regard to case. Repeating it
    // also shows that identification starts afresh: if old devices stayed, the second round would
    // number its devices from 2.
    for (const char* command : {"<ID/>", "<id/>", "<Id/>"}) {
        XmlObject reply = Reply(command);
        ASSERT_EQ(reply.GetTag(), "idResult") << command;
        ASSERT_EQ(reply.GetNumberOfObjects(), 2u);
        EXPECT_EQ(Attr(*reply.GetObjectAt(0), "name"), "sample0");
        EXPECT_EQ(Attr(*reply.GetObjectAt(1), "name"), "sample1");
    }
    // The device is copied out of the reply, which is a temporary and gone after this line. The
    // pointers below lead into the copy.
    XmlObject device = *Reply("<id/>").GetObjectAt(1);
    EXPECT_EQ(device.GetProperty("serial"), "SN-sample1");
    XmlObject* alone = device.FindFirstMatch("test", "@name='alone'");
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(Attributes(*alone),
              (std::vector<std::string>{"name=alone", "caption=Alone", "description=Sample test alone", "interactive=0",
                                        "requiresMedia=0", "requiresEquipment=0", "quick=1", "complete=1",
                                        "requiresWindow=0", "localOnly=0", "singleThread=1", "destructive=0",
                                        "fieldtest=0"}));
    XmlObject* retries = alone->FindFirstMatch("parameter", "@name='retries'");
    ASSERT_NE(retries, nullptr);
    EXPECT_EQ(Attr(*retries, "defaultValue"), "2");
    EXPECT_NE(alone->FindFirstMatch("parameter", "@name='untilFile'"), nullptr);
    EXPECT_EQ(Attr(*device.FindFirstMatch("test", "@name='prompt'"), "interactive"), "1");

    std::vector<std::string> events = CallbackRecorder::Events();
    // Four identifications were made, three in the loop and one after it. Each sends one start
    // event and one event for each of the two devices, and 4 times 3 is 12.
    ASSERT_EQ(events.size(), 12u);
    EXPECT_EQ(events[0], "Device Discovery Started|");
    EXPECT_EQ(events[1], "Device Discovered|Sample Device");
}

TEST_F(SampleComponent, PassingRunReportsFromRunningToPassed) {
    Identify();
    // Drops the events of the identification, so that the exact lists below hold the run alone.
    CallbackRecorder::Reset();
    // Four steps divide the run into quarters, so progress is reported at 0, 25, 50 and 75
    // percent. With the first update, which has no operation yet, and the final one at 100, that
    // makes six.
    XmlObject result = Run("sample1", "pass", "loop='3' recordNum='17' operation='warming up' steps='4'");

    std::vector<std::string> updates;
    for (const XmlObject& update : CallbackRecorder::Messages("diagUpdate")) {
        // Each update must name its device and repeat the loop and record number of the command,
        // or it could not be matched to its run.
        EXPECT_EQ(Attr(update, "device"), "sample1");
        EXPECT_EQ(Attr(update, "loop"), "3");
        EXPECT_EQ(Attr(update, "recordNum"), "17");
        updates.push_back(Attr(update, "currentState") + " " + Attr(update, "percentComplete") + " " +
                          Attr(update, "OperationCaption"));
    }
    EXPECT_EQ(updates,
              (std::vector<std::string>{"running 0 ", "running 0 warming up", "running 25 warming up",
                                        "running 50 warming up", "running 75 warming up", "passed 100 warming up"}));

    EXPECT_EQ(result.GetTag(), "testResult");
    EXPECT_EQ(Attr(result, "currentState"), "passed");
    EXPECT_EQ(Attr(result, "percentComplete"), "100");
    EXPECT_EQ(Attr(result, "test"), "pass");
    EXPECT_FALSE(Attr(result, "testTime").empty());
    ASSERT_NE(Child(result, "output"), nullptr);
    EXPECT_EQ(Child(result, "output")->GetContent(), "sample test passed");
    EXPECT_EQ(Child(result, "error"), nullptr);
    EXPECT_EQ(CallbackRecorder::Events(),
              (std::vector<std::string>{"Test Started|Sample Device - Pass", "Test passed|Sample Device - Pass;"}));
}

TEST_F(SampleComponent, FailingRunGivesTheCrossReferencedErrorWithItsCpu) {
    Identify();
    unsigned available = qhxGetCpuAvailMask();
    // Searches for the highest CPU in the mask, from bit 31 downwards: a mask with bits 0 to 3 set
    // gives CPU 3. The search stops at 0 at the latest.
    int cpu = 31;
    while (cpu > 0 && !(available & (1u << cpu)))
        --cpu;
    // The command runs on the calling thread, so the pinning touches the test program's own
    // thread. The mask is noted here to be compared after the run.
    unsigned before = CallingThreadCpuMask();

    XmlObject result = Run("sample0", "fail", "retries='0' cpu='" + std::to_string(cpu) + "'");
    EXPECT_EQ(Attr(result, "currentState"), "failed");
    const XmlObject* error = Child(result, "error");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(Attr(*error, "errorCode"), "9001");
    EXPECT_EQ(Attr(*error, "caption"), "The sample device failed its check");
    // The details that the test gave are followed by the CPU of the try, which must be the one
    // asked for in the command.
    EXPECT_EQ(error->GetContent(), "sample failure on sample0 Ran on CPU " + std::to_string(cpu));
    ASSERT_NE(Child(*error, "repairAction"), nullptr);
    EXPECT_EQ(Child(*error, "repairAction")->GetContent(), "Replace the sample device");
    // The pinning of the try does not outlive it.
    EXPECT_EQ(CallingThreadCpuMask(), before);
}

// There is one try more than there are retries, and a pass ends them early. mode='false' makes a
// try fail without an error, which is the kind of failure that is tried again.
TEST_F(SampleComponent, TriesFollowTheRetries) {
    Identify();
    // retries='2' gives three tries and retries='0' gives one. A missing or unreadable number
    // counts as the default of 2, so three again. With retries='4' and passOnTry='2' the run stops
    // after the second of five possible tries.
    struct Case {
        std::string attributes;
        std::vector<std::string> tries;
        const char* state;
    } cases[] = {
        {"retries='2' mode='false'", {"try 1", "try 2", "try 3"}, "failed"},
        {"mode='false'", {"try 1", "try 2", "try 3"}, "failed"},
        {"retries='x' mode='false'", {"try 1", "try 2", "try 3"}, "failed"},
        {"retries='0' mode='false'", {"try 1"}, "failed"},
        {"retries='4' passOnTry='2' mode='false'", {"try 1", "try 2"}, "passed"},
        // An error ends the run in its try, whatever tries are left.
        {"retries='2'", {"try 1"}, "failed"},
        {"retries='4' passOnTry='2'", {"try 1"}, "failed"},
    };
    for (const Case& c : cases) {
        // Without the reset, the updates of the case before would be counted among this one's
        // tries.
        CallbackRecorder::Reset();
        XmlObject result = Run("sample0", "fail", c.attributes);
        std::vector<std::string> tries;
        // Counts the running updates that name an operation. The first update of a run has no
        // operation yet, and the last is no longer running but still carries the caption of the
        // last try, which would otherwise appear twice.
        for (const XmlObject& update : CallbackRecorder::Messages("diagUpdate"))
            if (Attr(update, "currentState") == "running" && !Attr(update, "OperationCaption").empty())
                tries.push_back(Attr(update, "OperationCaption"));
        EXPECT_EQ(tries, c.tries) << c.attributes;
        EXPECT_EQ(Attr(result, "currentState"), c.state) << c.attributes;
        // The output holds the text of the last try only, so each try begins with empty output.
        EXPECT_EQ(Child(result, "output")->GetContent(), c.tries.back()) << c.attributes;
    }
    // A failed try without an error still fails with an error element.
    XmlObject result = Run("sample0", "fail", "retries='0' mode='false'");
    // The framework supplies an error of its own here, so that a reader of a failed result finds
    // an error element even when the test gave none.
    ASSERT_NE(Child(result, "error"), nullptr);
    EXPECT_EQ(Attr(*Child(result, "error"), "key"), "Missing Error Description");
}

TEST_F(SampleComponent, RaisingTestIsAnsweredWithTheErrorsXml) {
    Identify();
    // Each kind makes the test raise something else. Where the exception has no details, the
    // content is only the added CPU text, which is why those entries begin with a space. The CPU
    // number varies, so the beginning alone is compared.
    struct Case {
        const char* kind;
        const char* caption;
        const char* details;
    } cases[] = {
        {"jvr", "SAMPLE_RAISE", "raised by the sample Ran on CPU "},
        {"std", "Internal exception error: sample exception", " Ran on CPU "},
        {"string", "Internal string error: sample string", " Ran on CPU "},
        {"cstr", "Internal char* error: sample text", " Ran on CPU "},
        {"other", "Unknown internal error", " Ran on CPU "},
        {"warning", "Unknown internal error", " Ran on CPU "},
        {"prompt", "Invalid Prompt: test is not interactive", " Ran on CPU "},
    };
    for (const Case& c : cases) {
        CallbackRecorder::Reset();
        XmlObject result = Run("sample1", "raise", std::string("retries='0' kind='") + c.kind + "'");
        EXPECT_EQ(Attr(result, "currentState"), "failed") << c.kind;
        const XmlObject* error = Child(result, "error");
        ASSERT_NE(error, nullptr) << c.kind;
        EXPECT_EQ(Attr(*error, "caption"), c.caption) << c.kind;
        EXPECT_EQ(error->GetContent().rfind(c.details, 0), 0u) << c.kind << ": " << error->GetContent();
        // This matters for the kind "prompt": a test that is not interactive must be refused
        // before a question reaches the user.
        EXPECT_TRUE(CallbackRecorder::Messages("diagPrompt").empty()) << c.kind;
    }
    // An error of another kind outside the tries becomes the export's error
    // element.
    XmlObject setup = Run("sample1", "raise", "kind='setup'");
    EXPECT_EQ(setup.GetTag(), "error");
    EXPECT_EQ(Attr(setup, "key"), "sample setup exception");
}

TEST_F(SampleComponent, PromptReturnsTheCallbacksAnswer) {
    Identify();
    // Set before the run, because the recorder answers the prompt while the command is still being
    // carried out.
    CallbackRecorder::SetPromptReply("<PromptResponse value='1'/>");
    // One retry would allow a second try and so a second prompt. That only one prompt is found
    // shows that the error ended the run.
    XmlObject result = Run("sample0", "prompt", "retries='1' loop='2' recordNum='5'");

    std::vector<XmlObject> prompts = CallbackRecorder::Messages("diagPrompt");
    ASSERT_EQ(prompts.size(), 1u);  // the error of the answer No ends the run
    const XmlObject& first = prompts[0];
    // Loop and record number come from the command, like those of the updates.
    EXPECT_EQ(Attributes(first), (std::vector<std::string>{"test=prompt", "device=sample0", "type=button", "width=500",
                                                           "height=200", "loop=2", "recordNum=5"}));
    EXPECT_EQ(first.GetContent(), "Is the sample light on?");
    // The position of an option is its answer: 0 is Yes and 1 is No.
    ASSERT_EQ(first.GetNumberOfObjects(), 2u);
    EXPECT_EQ(Attr(*first.GetObjectAt(0), "caption"), "Yes");
    EXPECT_EQ(Attr(*first.GetObjectAt(1), "caption"), "No");

    // Answer No (1): the test fails with its cross-referenced error.
    EXPECT_EQ(Attr(result, "currentState"), "failed");
    EXPECT_EQ(Attr(*Child(result, "error"), "errorCode"), "9002");
    EXPECT_EQ(Child(result, "output")->GetContent(), "answer: 1");
    std::vector<std::string> events = CallbackRecorder::Events();
    // Looks for the event anywhere in the list, since its place among the others is of no interest
    // here.
    EXPECT_NE(std::find(events.begin(), events.end(),
                        "Test Prompts User|Sample Device - Prompt;Is the sample light on?"),
              events.end());
    // The response event names the answer that came back.
    EXPECT_NE(std::find(events.begin(), events.end(), "Test Receives Response|Sample Device - Prompt;1 = No"),
              events.end());

    // Clears the first run's messages. It also sets the prompt reply back to the default, so a
    // reply has to be chosen after the reset and not before it.
    CallbackRecorder::Reset();
    CallbackRecorder::SetPromptReply("<PromptResponse value='0'/>");
    EXPECT_EQ(Attr(Run("sample0", "prompt"), "currentState"), "passed");

    // A text question offers no options and logs no response event.
    CallbackRecorder::Reset();
    CallbackRecorder::SetPromptReply("<PromptResponse value='all lit'/>");
    result = Run("sample0", "prompt", "kind='text'");
    // The answer is passed on as text and need not be a number.
    EXPECT_EQ(Child(result, "output")->GetContent(), "answer: all lit");
    ASSERT_EQ(CallbackRecorder::Messages("diagPrompt").size(), 1u);
    EXPECT_EQ(CallbackRecorder::Messages("diagPrompt")[0].GetNumberOfObjects(), 0u);
    for (const std::string& event : CallbackRecorder::Events())
        EXPECT_EQ(event.find("Test Receives Response"), std::string::npos);
}

// Cancels a test that would not end by itself and checks both sides: the reply to the cancel
// command and the result of the run.
TEST_F(SampleComponent, CancelStopsALoopingTest) {
    Identify();
    BackgroundRun run("sample1", "loop", "loop='4' recordNum='9'");
    // The cancel must reach a test that is already running, so this waits for its first report.
    // ASSERT may leave here, and the destructor of the run then cancels and joins.
    ASSERT_TRUE(Reports("sample1", "loop", "looping"));
    XmlObject reply = Cancel("sample1", "loop");
    EXPECT_EQ(reply.GetTag(), "diagOutput");
    EXPECT_EQ(Attr(reply, "type"), "cancelTest");
    EXPECT_EQ(Attr(reply, "status"), "Success");
    // The cancel command carries neither number. Both come from what the test remembers of its
    // current run.
    EXPECT_EQ(Attr(reply, "loop"), "4");
    EXPECT_EQ(Attr(reply, "recordNum"), "9");
    XmlObject result = run.Join();
    EXPECT_EQ(Attr(result, "currentState"), "canceled");
    // Being canceled is not a failure, so the result has no error element.
    EXPECT_EQ(Child(result, "error"), nullptr);
}

TEST_F(SampleComponent, LockingTestBlocksItsDeviceOnlyWhileItRuns) {
    Identify();
    // The file does not exist yet. The locking test holds its device until the file appears, so
    // this test decides when the lock ends.
    std::string release = dir.File("release");
    BackgroundRun lock("sample0", "lock", "untilFile='" + release + "'");
    // Before this report the device might not be marked yet, and the run below could pass instead
    // of being blocked.
    ASSERT_TRUE(Reports("sample0", "lock", "holding the device"));

    // A blocked run is answered at once and does not wait for the device, hence the 0 percent. The
    // same goes for a second run of the locking test, while the other device stays usable.
    XmlObject blocked = Run("sample0", "pass");
    EXPECT_EQ(Attr(blocked, "currentState"), "blocked");
    EXPECT_EQ(Attr(blocked, "percentComplete"), "0");
    EXPECT_EQ(Attr(Run("sample0", "lock"), "currentState"), "blocked");
    EXPECT_EQ(Attr(Run("sample1", "pass"), "currentState"), "passed");

    { std::ofstream(release) << "go"; }
    EXPECT_EQ(Attr(lock.Join(), "currentState"), "passed");
    // The run has been joined, so the mark on the device must be gone again.
    EXPECT_EQ(Attr(Run("sample0", "pass"), "currentState"), "passed");
}

// The looping test runs on the other device, so the rule goes beyond a single device: a test
// marked singleThread fails while any other test of the component runs.
TEST_F(SampleComponent, SingleThreadTestFailsWhenAnotherTestRuns) {
    Identify();
    BackgroundRun loop("sample1", "loop");
    ASSERT_TRUE(Reports("sample1", "loop", "looping"));
    // With no retries the first failure is final.
    XmlObject crowded = Run("sample0", "alone", "retries='0'");
    EXPECT_EQ(Attr(crowded, "currentState"), "failed");
    EXPECT_EQ(Attr(*Child(crowded, "error"), "errorCode"), "9003");
    Cancel("sample1", "loop");
    // Cancel only asks the test to stop. The join makes sure that it has ended before the lone
    // test is tried again.
    loop.Join();
    EXPECT_EQ(Attr(Run("sample0", "alone"), "currentState"), "passed");
}

// The shape of the reply depends on the command. A run that finds no device or test gives a
// testResult with the status failed, while a cancel gives a testResult without status for a
// missing device and a bare error for a missing test.
TEST_F(SampleComponent, CommandErrorsBecomeReplies) {
    Identify();
    // Drops the identification's events, so that the invalid command's event is the only one in
    // the list.
    CallbackRecorder::Reset();
    XmlObject invalid = Reply("<foo/>");
    EXPECT_EQ(invalid.GetTag(), "error");
    EXPECT_EQ(Attr(invalid, "key"), "Invalid Command");
    // The content names the tag that was not understood.
    EXPECT_EQ(invalid.GetContent(), "foo");
    EXPECT_EQ(CallbackRecorder::Events(), (std::vector<std::string>{"Error| - Invalid Command;foo"}));

    XmlObject noDevice = Run("sample9", "pass");
    EXPECT_EQ(noDevice.GetTag(), "testResult");
    EXPECT_EQ(Attr(noDevice, "status"), "failed");
    EXPECT_EQ(Attr(noDevice, "component"), "checksample");
    EXPECT_EQ(Attr(*Child(noDevice, "error"), "key"), "Device not found");
    EXPECT_EQ(Child(noDevice, "error")->GetContent(), "sample9");

    XmlObject noTest = Run("sample0", "nothing");
    EXPECT_EQ(Attr(noTest, "status"), "failed");
    EXPECT_EQ(Attr(*Child(noTest, "error"), "key"), "Test Not found");

    XmlObject cancelNoDevice = Cancel("sample9", "loop");
    EXPECT_EQ(cancelNoDevice.GetTag(), "testResult");
    // The absence of the attribute is checked, not an empty value: this is where the reply differs
    // from that of a run.
    EXPECT_EQ(cancelNoDevice.FindAttribute("status"), nullptr);
    EXPECT_EQ(Attr(*Child(cancelNoDevice, "error"), "key"), "Device not found");

    XmlObject cancelNoTest = Cancel("sample0", "nothing");
    EXPECT_EQ(cancelNoTest.GetTag(), "error");
    EXPECT_EQ(Attr(cancelNoTest, "key"), "Test Not found");

    EXPECT_EQ(Reply("<getDiagVersion/>").GetContent(), "1.0.0");
}

// Saves a component through Uninitialize, restores it through Initialize, and shows that devices,
// tests and the numbers of the last run survive.
TEST_F(SampleComponent, PersistentFileSavesAndRestoresTheComponent) {
    std::string file = dir.File("checksample.dat");
    // The same text is given to Uninitialize, which writes the file, and to Initialize, which
    // reads it, so both name the same path.
    std::string config = "<diagConfig component='checksample' persistentFilename='" + file + "'/>";
    lib.initialize(config.c_str());  // no file yet: a new component
    // Initialize replaced SetUp's component, and the callback went with it. Identification sends
    // events and would fail without a new one.
    Adopt(lib.setCallback(&CallbackRecorder::Callback));
    Identify();
    // Leaves loop 6 and record number 8 in the test, which serve below as marks of the saved
    // state.
    Run("sample1", "pass", "loop='6' recordNum='8'");
    lib.uninitialize(config.c_str());
    ASSERT_TRUE(std::filesystem::exists(file));

    lib.initialize(config.c_str());  // restored: the devices are back without identification
    // The callback is not part of the saved state and has to be given again.
    Adopt(lib.setCallback(&CallbackRecorder::Callback));
    // Nothing is running here. The cancel is used as a probe, because its reply shows the loop and
    // record number that the test remembers. A component built anew would have no device before an
    // identification and would answer with an error.
    XmlObject cancel = Cancel("sample1", "pass");
    EXPECT_EQ(Attr(cancel, "loop"), "6");
    EXPECT_EQ(Attr(cancel, "recordNum"), "8");
    CallbackRecorder::Reset();
    XmlObject result = Run("sample1", "pass");
    EXPECT_EQ(Attr(result, "currentState"), "passed");
    // The restored component carries the configured name.
    ASSERT_FALSE(CallbackRecorder::Messages("diagEvent").empty());
    EXPECT_EQ(Attr(CallbackRecorder::Messages("diagEvent")[0], "component"), "checksample");

    // The file is removed first, so that the check below can tell: it would exist again if
    // Uninitialize had saved without a configuration.
    std::filesystem::remove(file);
    lib.uninitialize(nullptr);  // deletes without saving
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SampleComponent, DataRepositoryProviderReachesTheCommonLibrary) {
    // Static, because the provider must be a plain function pointer. A lambda converts to one only
    // if it captures nothing, and a static object can be named without a capture.
    static DataRepository repository;
    lib.setDataRepositoryProvider([]() -> DataRepository* { return &repository; });
    // The test program asks its own link to the common library, not the component, so the provider
    // set through the export must have reached a library that both share.
    EXPECT_EQ(getDataRepository(), &repository);
    // Takes the provider away again, so that this repository is not handed out in the tests that
    // follow.
    lib.setDataRepositoryProvider(nullptr);
}
