// The built libchecklpt.so, loaded with dlopen as the engine loads it, on
// machine profiles written by the tests: identification of the port and its
// chip, the catalog, the register tests and the loopback test with the
// operator's answers coming through the callback.
#include "testsupport/XmlChildren.h"
#include "framework/tests/CallbackRecorder.h"
#include "framework/tests/ComponentDirectory.h"
#include "framework/tests/ComponentLibrary.h"
#include "framework/tests/XmlTestHelpers.h"

#include "testsupport/BusLogText.h"
#include "testsupport/CaseName.h"
#include "platform/jvrcommon/ports/ParallelPort.h"
#include "platform/jvrcommon/qhx.h"
#include "platform/jvrcommon/ports/PortSpace.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Sends XML commands to the loaded component through its exported functions and checks each reply
// together with the log of simulated port accesses. A test writes a machine profile, runs
// identification and only then a named test, because the run addresses the device under the name
// that identification gave it. The bus log, the callback recorder and the port space are shared by
// all of these steps, so each is cleared at the point from which a test wants to count. The last
// test leaves the component out and checks the loopback plug's model directly.
const std::string config = "<diagConfig language='en' component='checklpt' debugEnabled='0' factoryEnabled='0' />";
const char* const lptChip = "<superio vendor='smc' index='0x2E'><register number='0x20' value='0x51'/></superio>";
const std::vector<std::string> testOrder = {"ctrlRegTest", "dataRegTest", "loopbackTest", "modesTest", "linesTest"};

// The function's static object gives the three fixture classes one library handle, created at
// first use and kept until the process ends.
ComponentLibrary& Library() {
    static ComponentLibrary library;
    return library;
}

// Names come in document order, so a comparison with testOrder also checks the order, on which the
// catalog test's fixed indices depend.
std::vector<std::string> TestNames(const XmlObject& device) {
    std::vector<std::string> names;
    for (const XmlObject* test : Children(device, "test"))
        names.push_back(Attr(*test, "name"));
    return names;
}

// Takes the first output element only. An empty string stands both for no output element and for
// an empty one.
std::string OutputOf(const XmlObject& result) {
    std::vector<const XmlObject*> outputs = Children(result, "output");
    return outputs.empty() ? std::string() : outputs.front()->GetContent();
}

// The pointer leads into the result's children and is not the caller's to delete. Callers keep the
// result in a local variable for as long as they use it.
const XmlObject* ErrorOf(const XmlObject& result) {
    std::vector<const XmlObject*> errors = Children(result, "error");
    return errors.empty() ? nullptr : errors.front();
}

class ParallelComponent : public ::testing::Test {
protected:
    // GoogleTest runs this once for each suite, including those of the derived fixtures, so the
    // handle check keeps the second and third suite from loading the library again. A failed load
    // leaves the handle null, which SetUp then reports for each test.
    static void SetUpTestSuite() {
        if (!Library().handle) {
            ASSERT_NO_THROW(Library().Load(std::string(COMPONENT_DIR) + "/libchecklpt.so"));
        }
    }

    // The working directory, the translator and the port space are prepared before the component
    // is initialized. The callback is registered after initialization and stays in force until a
    // derived fixture replaces it.
    void SetUp() override {
        ASSERT_NE(Library().handle, nullptr);
        ASSERT_NO_THROW(
            previousDirectory = EnterComponentDirectory(dir, COMPONENT_DIR, {"checklpt.en.xml", "checklpt.err.xml"}));
        TranslatorInitialize("en");
        CallbackRecorder::Reset();
        ResetPortSpace();
        Library().initialize(config.c_str());
        Adopt(Library().setCallback(&CallbackRecorder::Callback));
    }
    void TearDown() override {
        Library().uninitialize(nullptr);
        TranslatorInitialize("");
        ResetPortSpace();
        // The process must leave the scratch directory here, in TearDown, because the member that
        // owns it is destroyed just afterwards.
        EXPECT_EQ(chdir(previousDirectory.c_str()), 0);
    }

    void Ports(const std::string& elements) { profile.Write("ports.xml", "<ports>" + elements + "</ports>"); }

    static std::string Execute(const std::string& command) {
        return Adopt(Library().executeXMLCommand(command.c_str()));
    }
    static XmlObject Reply(const std::string& command) { return XmlObject(Execute(command)); }
    static XmlObject Identify() { return Reply("<id/>"); }
    // The device name lpt0 exists only after Identify, so a test must call that first. Extra
    // attributes such as retries='2' are pasted into the command as they are.
    static XmlObject Run(const std::string& test, const std::string& more = "") {
        return Reply("<runTest device='lpt0' test='" + test + "' component='checklpt' " + more + "/>");
    }

    ScratchDir dir;
    ScratchDir profile;
    ScratchDir state;
    // The environment guards are declared after the directories whose paths they use: members are
    // built in this order and destroyed in reverse, so each variable is given up while its
    // directory still exists. Being members, they are in place before SetUp initializes the
    // component.
    ScopedEnv machine{"SENTRID_MACHINE", profile.path};
    ScopedEnv stateDirectory{"SENTRID_STATE_DIR", state.path};
    ScopedEnv console{"SENTRID_DEBUG_CONSOLE", std::string()};
    std::string previousDirectory;
};

// Each candidate base costs three accesses: a read, a write of 0 and a second read, which must
// give 0. The order is 0x278, 0x378, 0x3BC and the first hit ends the search. With a port at 0x378
// only, 0x278 answers FF after the write and is passed over, then 0x378 answers 00 and is taken. A
// case with a port compares just the start of the log, since more accesses may follow the probe.
TEST_F(ParallelComponent, IdentificationFindsTheFirstPortThatReadsBackZero) {
    struct Case {
        const char* what;
        std::string ports;
        std::string probe;  // the bus log's start
        const char* base;   // null: no device
    } cases[] = {
        {"a port at 0x378", std::string(lptChip) + "<parallel base='0x378'/>",
         "<278:FF >278:00 <278:FF <378:00 >378:00 <378:00", "378"},
        {"ports at 0x278 and 0x378", std::string(lptChip) + "<parallel base='0x278'/><parallel base='0x378'/>",
         "<278:00 >278:00 <278:00", "278"},
        {"a port at 0x3BC", std::string(lptChip) + "<parallel base='0x3BC'/>",
         "<278:FF >278:00 <278:FF <378:FF >378:00 <378:FF <3BC:00 >3BC:00 <3BC:00", "3bc"},
        // Nothing else is probed: no Super-I/O register is touched.
        {"no port", lptChip, "<278:FF >278:00 <278:FF <378:FF >378:00 <378:FF <3BC:FF >3BC:00 <3BC:FF", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ports(c.ports);
        ResetPortSpace();
        for (int round = 0; round < 2; ++round) {  // the second purges the first
            ClearBusLog();
            XmlObject reply = Identify();
            ASSERT_EQ(reply.GetTag(), "idResult") << reply.GetXmlString();
            std::string log = BusLogText(ReadBusLog());
            EXPECT_EQ(log.substr(0, c.probe.size()), c.probe);
            std::vector<const XmlObject*> devices = Children(reply, "device");
            if (!c.base) {
                EXPECT_TRUE(devices.empty()) << reply.GetXmlString();
                EXPECT_EQ(log, c.probe);
                continue;
            }
            ASSERT_EQ(devices.size(), 1u) << reply.GetXmlString();
            const XmlObject& device = *devices[0];
            EXPECT_EQ(Attr(device, "name"), "lpt0");
            EXPECT_EQ(Attr(device, "class"), "parallelDevice");
            EXPECT_EQ(Attr(device, "caption"), "Parallel Port 1");
            // The base appears in lower-case hex without a prefix and with an h behind it: 0x3BC
            // gives "(Address 3bch)" here and "3bch" as the property's value. The name lpt0 and
            // the caption's number stay the same whichever base was found.
            EXPECT_EQ(Attr(device, "description"), std::string("(Address ") + c.base + "h)");
            EXPECT_EQ(Attr(device, "category"), "Communication|Parallel Port(s)");
            std::vector<const XmlObject*> properties = Children(device, "property");
            ASSERT_EQ(properties.size(), 1u);
            EXPECT_EQ(Attributes(*properties[0]),
                      (std::vector<std::string>{"name=baseAddress", "caption=Base Address",
                                                std::string("value=") + c.base + "h", "techDetail=1"}));
            EXPECT_EQ(TestNames(device), testOrder);
        }
    }
    std::vector<std::pair<uint16_t, unsigned>> requests = ReadPortAccessRequests();
    // Guards the call of back(), which is undefined on an empty vector. Only the last request is
    // compared, so earlier ones may differ.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), (std::pair<uint16_t, unsigned>(0, 0x3FF)));
}

TEST_F(ParallelComponent, CatalogOffersTheDeviceWithoutProperties) {
    XmlObject reply = Reply("<catalog/>");
    ASSERT_EQ(reply.GetTag(), "catResult") << reply.GetXmlString();
    std::vector<const XmlObject*> devices = Children(reply, "device");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(Attr(*devices[0], "name"), "lpt");
    EXPECT_EQ(Attr(*devices[0], "category"), "Communication|Parallel Port(s)");
    EXPECT_TRUE(Children(*devices[0], "property").empty());
    EXPECT_EQ(TestNames(*devices[0]), testOrder);
    EXPECT_TRUE(ReadBusLog().empty());  // no discovery

    // The fixture tests: interactive, claiming the device; the modes test
    // with its three switches, each naming its mode in English.
    std::vector<const XmlObject*> tests = Children(*devices[0], "test");
    // Must stop the test on failure, because the fixed indices below reach up to 4: by testOrder,
    // 3 is the modes test and 4 the lines test.
    ASSERT_EQ(tests.size(), 5u);
    for (const XmlObject* test : {tests[3], tests[4]}) {
        EXPECT_EQ(Attr(*test, "interactive"), "1") << test->GetXmlString();
        EXPECT_EQ(Attr(*test, "fieldtest"), "0") << test->GetXmlString();
        EXPECT_EQ(Attr(*test, "destructive"), "0") << test->GetXmlString();
    }
    EXPECT_EQ(Attr(*tests[3], "caption"), "Modes Test");
    EXPECT_EQ(Attr(*tests[3], "description"), "Tests the EPP ECP and standard modes");
    EXPECT_EQ(Attr(*tests[4], "caption"), "Lines Test");
    // The framework's own parameters come first.
    size_t common = Children(*tests[0], "parameter").size();
    EXPECT_EQ(Children(*tests[4], "parameter").size(), common);
    std::vector<const XmlObject*> parameters = Children(*tests[3], "parameter");
    ASSERT_GE(parameters.size(), common);
    // The control register test's parameter count serves as the size of the common block, so the
    // modes test's own switches are what remains after dropping that many. The size check above
    // must be fatal, since erasing past the end would be undefined.
    parameters.erase(parameters.begin(), parameters.begin() + static_cast<long>(common));
    std::vector<std::vector<std::string>> expected = {
        {"name=standard", "caption=Standard Mode (SPP)", "description=Standard Mode (SPP)", "type=bool",
         "defaultValue=1"},
        {"name=extended", "caption=Extended Mode (EPP)", "description=Extended Mode (EPP)", "type=bool",
         "defaultValue=1"},
        {"name=enhanced", "caption=Enhanced Mode (ECP)", "description=Enhanced Mode (ECP)", "type=bool",
         "defaultValue=1"},
    };
    ASSERT_EQ(parameters.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Attributes(*parameters[i]), expected[i]);
}

// Each case: the port's stuck bits, then the runs and what each gives.
TEST_F(ParallelComponent, RegisterTestsCheckEveryLine) {
    // The count of tries tells two kinds of failure apart. The control test reports its failure as
    // output, so with two retries it runs three times and writes 4 * 3 = 12 zeros. The data test
    // raises an error, which stops the run after one try and its 8 zeros. In the control case two
    // bits are stuck, yet the output names one line.
    struct Case {
        const char* what;
        const char* stuck;
        const char* test;
        const char* state;
        std::string output;
        const char* error;  // caption, or null
        int tries;          // writes of 0 to the register: 4 or 8 per try
    } cases[] = {
        {"control passes with nothing attached", "", "ctrlRegTest", "passed", "", nullptr, 4},
        {"data passes with nothing attached", "", "dataRegTest", "passed", "", nullptr, 8},
        {"control bits 1 stuck at 0 and 3 at 1", "<stuck offset='2' mask='0x0A' value='0x08'/>", "ctrlRegTest",
         "failed", "Invalid data on auto feed line", nullptr, 4 * 3},
        // Stuck at 0: the port is still found (discovery writes 0).
        {"data bit 7 stuck", "<stuck offset='0' mask='0x80' value='0x00'/>", "dataRegTest", "failed", "",
         "Invalid data on data lines", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ports(std::string(lptChip) + "<parallel base='0x378'>" + c.stuck + "</parallel>");
        // Each case rewrites the profile after the previous case has already used the ports, so
        // the port space is reset between writing the profile and identifying.
        ResetPortSpace();
        Identify();
        // Discovery itself writes 0 to 0x378. Left in the log, that write would raise the data
        // test's count from 8 to at least 9.
        ClearBusLog();
        // A raised error ends the run in its first try, retries or not.
        XmlObject result = Run(c.test, "retries='2'");
        EXPECT_EQ(Attr(result, "currentState"), c.state) << result.GetXmlString();
        EXPECT_EQ(OutputOf(result), c.output);
        const XmlObject* error = ErrorOf(result);
        if (c.error) {
            ASSERT_NE(error, nullptr) << result.GetXmlString();
            EXPECT_EQ(Attr(*error, "caption"), c.error);
            EXPECT_EQ(Attr(*error, "errorCode"), "1");
        } else if (error) {
            // A result without a raised error may still carry an error element, so its presence
            // proves nothing. What counts is that its code is empty.
            EXPECT_EQ(Attr(*error, "errorCode"), "") << result.GetXmlString();
        }
        uint16_t port = std::string(c.test) == "ctrlRegTest" ? 0x37A : 0x378;
        int zeros = 0;
        for (const BusAccess& access : ReadBusLog())
            if (access.direction == BusAccess::Write && access.port == port && access.value == 0)
                ++zeros;
        EXPECT_EQ(zeros, c.tries);
    }
}

// The data test turns the data lines to output: control bits 5-7 cleared,
// bits 0-4 kept, and not put back.
TEST_F(ParallelComponent, DataTestLeavesTheControlRegisterWithItsLowBits) {
    Ports(std::string(lptChip) + "<parallel base='0x378'/>");
    ResetPortSpace();
    Identify();
    // Set after identification and before the log is cleared, so the log starts with the test's
    // own read. 0xEB is 1110 1011 in binary; clearing bits 5 to 7 leaves 0000 1011, which is 0x0B.
    qhxIoportoutb(0x37A, 0xEB);
    ClearBusLog();
    XmlObject result = Run("dataRegTest");
    EXPECT_EQ(Attr(result, "currentState"), "passed") << result.GetXmlString();
    EXPECT_EQ(BusLogText(ReadBusLog()).substr(0, 15), "<37A:EB >37A:0B");
    EXPECT_EQ(qhxIoportinb(0x37A), 0x0B);
}

// The pause and PCI stand-ins stay inside the component.
TEST_F(ParallelComponent, KeepsItsStandInsToItself) {
    // This lookup must succeed for the null results below to mean anything. Those names are
    // mangled C++ names that include the parameter types, so changing a signature changes the
    // name, and the check would then pass without testing anything until the string here is
    // updated.
    EXPECT_NE(dlsym(Library().handle, "ExecuteXMLCommand"), nullptr);
    for (const char* symbol : {"_Z5Sleepi", "_Z13PCIUnitSearchtthPt", "_Z12PCIWriteBytethh"})
        EXPECT_EQ(dlsym(Library().handle, symbol), nullptr) << symbol;
}

class LoopbackRuns : public ParallelComponent {
protected:
    // The recorder is reset before each run, so Prompts() counts this run alone, and the reply is
    // set after the reset. The component runs inside the test process, so capturing standard
    // output yields its trace; the member holds the latest run's text only. The tests use answer 0
    // to confirm the plug and 1 to refuse.
    XmlObject RunLoopback(const char* answer, const std::string& more = "retries='2'") {
        CallbackRecorder::Reset();
        CallbackRecorder::SetPromptReply(std::string("<PromptResponse value=\"") + answer + "\"/>");
        testing::internal::CaptureStdout();
        XmlObject result = Run("loopbackTest", more);
        trace = testing::internal::GetCapturedStdout();
        return result;
    }
    static size_t Prompts() { return CallbackRecorder::Messages("diagPrompt").size(); }
    std::string trace;
};

// The confirmation outlives the command: both runs follow a single Identify, and the second passes
// without a prompt.
TEST_F(LoopbackRuns, PassesWithThePlugAndAsksOnlyOnce) {
    Ports(std::string(lptChip) + "<parallel base='0x378' attached='plug'/>");
    Identify();
    XmlObject result = RunLoopback("0");
    EXPECT_EQ(Attr(result, "currentState"), "passed") << result.GetXmlString();
    ASSERT_EQ(Prompts(), 1u);
    EXPECT_EQ(CallbackRecorder::Messages("diagPrompt")[0].GetContent(),
              "Parallel Port External Loop Back Test.Please INSERT the External Loopback DONGLE, (DRIM 824) , Before "
              "Starting the TEST");
    EXPECT_NE(trace.find("Cancel button\nRunning RunWalkingOnesTest()\nBaseAddress = 378\n"), std::string::npos)
        << trace;
    // The walking ones test counts the status lines it goes through, so 5 means that all five were
    // reached and the test for shorts may start.
    EXPECT_NE(trace.find("Ending Walking ones test\n I = 5\nRunShortsTest()\n"), std::string::npos) << trace;

    result = RunLoopback("0");  // confirmed already
    EXPECT_EQ(Attr(result, "currentState"), "passed");
    EXPECT_EQ(Prompts(), 0u);
}

TEST_F(LoopbackRuns, NoFailsEveryTryWithoutOutput) {
    Ports(std::string(lptChip) + "<parallel base='0x378' attached='plug'/>");
    Identify();
    // Removes identification's probing from the log, so an empty log afterwards proves that a
    // refused prompt keeps the test off the ports. The refusal is not remembered either: every try
    // asks again.
    ClearBusLog();
    XmlObject result = RunLoopback("1", "retries='2'");
    EXPECT_EQ(Attr(result, "currentState"), "failed") << result.GetXmlString();
    EXPECT_EQ(OutputOf(result), "");
    EXPECT_EQ(Prompts(), 3u);  // the first try and two retries
    EXPECT_TRUE(ReadBusLog().empty());
}

TEST_F(LoopbackRuns, ALineErrorEndsTheRunAndAsksForThePlugAgain) {
    // Status bit 5 (paper end) reads 1 whatever the control register says.
    Ports(std::string(lptChip) +
          "<parallel base='0x378' attached='plug'><stuck offset='1' mask='0x20' value='0x20'/></parallel>");
    Identify();
    XmlObject result = RunLoopback("0", "retries='0'");
    EXPECT_EQ(Attr(result, "currentState"), "failed") << result.GetXmlString();
    const XmlObject* error = ErrorOf(result);
    ASSERT_NE(error, nullptr) << result.GetXmlString();
    EXPECT_EQ(Attr(*error, "caption"), "Invalid data on PE line");
    EXPECT_EQ(Attr(*error, "errorCode"), "4");
    EXPECT_EQ(Prompts(), 1u);
    // With 2 in the control register the plug pulls paper end low, and the status should read
    // 0x17. The stuck bit adds 0x20, which gives the 37 in the trace. Paper end is the third line
    // in the order busy, ack, paper end, select, error, hence I = 3, and the test for shorts is
    // never reached.
    EXPECT_NE(trace.find(" Input data address =37a data =2\nOutput data address =379 data =37\n"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find(" I = 3\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("RunShortsTest"), std::string::npos) << trace;

    // Unlike a passed run, a line error discards the earlier confirmation. The recorder was reset
    // in between, so the single prompt belongs to this second run.
    RunLoopback("0", "retries='0'");
    EXPECT_EQ(Prompts(), 1u);  // asked again
}

TEST_F(LoopbackRuns, WithoutThePlugTheBusyLineFails) {
    Ports(std::string(lptChip) + "<parallel base='0x378'/>");
    Identify();
    // An unconnected port reads 0x7F from its status register, so busy, in bit 7, stays 0. Busy is
    // the first line tested, and it fails at the step that expects 1.
    XmlObject result = RunLoopback("0");
    const XmlObject* error = ErrorOf(result);
    ASSERT_NE(error, nullptr) << result.GetXmlString();
    EXPECT_EQ(Attr(*error, "caption"), "Invalid data on busy line");
    EXPECT_EQ(Attr(*error, "errorCode"), "2");
}

// ---- the lines and modes tests with the test fixture ----

// The SMC chip with its parallel port's mode register (logical device 3,
// 0xF0) holding EPP: the tests must put that back.
const char* const modesChip =
    "<superio vendor='smc' index='0x2E'><register number='0x20' value='0x51'/>"
    "<register device='3' number='0xF0' value='0x39'/></superio>";
// Must equal the value of register 0xF0 in the profile above. Change both together, or the checks
// that the mode was put back will fail.
const uint8_t savedMode = 0x39;

// The chip's mode register, read through its ports as a controller does.
uint8_t ChipModeRegister() {
    // The two 0x55 writes open the SMC chip's configuration and the final 0xAA closes it. In
    // between, register 0x07 selects logical device 3, and only then does 0xF0 mean the parallel
    // port's mode. These accesses enter the bus log too, but on 0x2E and 0x2F, which the fixture
    // tests do not count.
    for (uint8_t byte : {0x55, 0x55})
        qhxIoportoutb(0x2E, byte);
    qhxIoportoutb(0x2E, 0x07);
    qhxIoportoutb(0x2F, 0x03);
    qhxIoportoutb(0x2E, 0xF0);
    uint8_t value = qhxIoportinb(0x2F);
    qhxIoportoutb(0x2E, 0xAA);
    return value;
}

class FixtureRuns : public ParallelComponent {
protected:
    void SetUp() override {
        ParallelComponent::SetUp();
        modesAtPrompt().clear();
        // Replaces the recorder's callback that the base SetUp has just registered, so it has to
        // come after that call.
        Adopt(Library().setCallback(&FixtureRuns::Callback));
    }

    // The engine's answer, after noting the chip's mode register at each
    // prompt: the attempt before it has ended.
    static char* Callback(const char* message) {
        // The register is read while the command is still running, before the prompt is answered.
        // Other messages go straight on to the recorder, which supplies the reply in either case.
        if (XmlObject(std::string(message)).GetTag() == "diagPrompt")
            modesAtPrompt().push_back(ChipModeRegister());
        return CallbackRecorder::Callback(message);
    }
    // The callback is a plain function without an object, so its notes live in a static. They
    // outlast a test and are therefore cleared in SetUp and again before each run.
    static std::vector<uint8_t>& modesAtPrompt() {
        static std::vector<uint8_t> modes;
        return modes;
    }

    // Identifies the port of `ports` with the control register at 0xE5,
    // then runs `test` once.
    XmlObject RunOnce(const std::string& ports, const std::string& test, const std::string& more = "") {
        Ports(ports);
        ResetPortSpace();
        Identify();
        // Written after identification and before the log is cleared, so the first access to 0x37A
        // in the log is the component reading back 0xE5.
        qhxIoportoutb(0x37A, 0xE5);
        ClearBusLog();
        CallbackRecorder::Reset();
        modesAtPrompt().clear();
        return Run(test, "retries='0' " + more);
    }

    static std::vector<XmlObject> Prompts() { return CallbackRecorder::Messages("diagPrompt"); }

    // A negative value counts writes of any byte to the port; otherwise only writes of that exact
    // byte count.
    static size_t Writes(uint16_t port, int value = -1) {
        size_t count = 0;
        for (const BusAccess& access : ReadBusLog())
            if (access.direction == BusAccess::Write && access.port == port &&
                (value < 0 || access.value == static_cast<unsigned>(value)))
                ++count;
        return count;
    }

    // The control register read first and, with bit 5 cleared, written
    // last, whatever way the run ended.
    static void ExpectControlPutBack() {
        // Keeps only the control register's accesses, so traffic on the chip's ports before or
        // after does not disturb first and last. 0xE5 without bit 5 (0x20) is 0xC5.
        std::vector<BusAccess> control = OnPorts(ReadBusLog(), {0x37A});
        ASSERT_FALSE(control.empty());
        EXPECT_EQ(BusAccessText(control.front()), "<37A:E5");
        EXPECT_EQ(BusAccessText(control.back()), ">37A:C5");
    }
};

// The lines test tries first and asks only after a failure, so a pass shows no prompt. A failing
// case prompts once, tries again and raises its error, even with retries set to 0. When busy and
// ack are both high, busy is the one named.
TEST_F(FixtureRuns, LinesTestAsksForTheFixtureOnceAfterAFailure) {
    struct Case {
        const char* what;
        std::string port;
        const char* error;  // null: passed
        const char* code;
    } cases[] = {
        {"the fixture", "<parallel base='0x378' attached='fixture'/>", nullptr, ""},
        {"nothing attached", "<parallel base='0x378'/>", "Invalid data on error line", "15"},
        {"the fixture, paper end stuck high",
         "<parallel base='0x378' attached='fixture'><stuck offset='1' mask='0x20' value='0x20'/></parallel>",
         "Invalid data on PE line", "13"},
        {"the fixture, busy and ack stuck high",
         "<parallel base='0x378' attached='fixture'><stuck offset='1' mask='0xC0' value='0xC0'/></parallel>",
         "Invalid data on busy line", "11"},
        // Select low after 0x02 reads 0x08: no line of the four, so busy.
        {"the fixture, select stuck low",
         "<parallel base='0x378' attached='fixture'><stuck offset='1' mask='0x10' value='0x00'/></parallel>",
         "Invalid data on busy line", "11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmlObject result = RunOnce(std::string(lptChip) + c.port, "linesTest");
        std::vector<XmlObject> prompts = Prompts();
        const XmlObject* error = ErrorOf(result);
        if (!c.error) {
            EXPECT_EQ(Attr(result, "currentState"), "passed") << result.GetXmlString();
            EXPECT_TRUE(prompts.empty());
        } else {
            EXPECT_EQ(Attr(result, "currentState"), "failed") << result.GetXmlString();
            ASSERT_NE(error, nullptr) << result.GetXmlString();
            EXPECT_EQ(Attr(*error, "caption"), c.error);
            EXPECT_EQ(Attr(*error, "errorCode"), c.code);
            ASSERT_EQ(prompts.size(), 1u);
            EXPECT_EQ(prompts[0].GetContent(), "Attach a KAV 901 to :Parallel Port 1");
            std::vector<const XmlObject*> options = Children(prompts[0], "option");
            ASSERT_EQ(options.size(), 1u);
            EXPECT_EQ(Attr(*options[0], "caption"), "OK");
        }
        ExpectControlPutBack();
    }
}

// A mode runs when its attribute is 1 or absent; 0 and the word true both leave it out, and a run
// with no mode left fails without an error code. The modes go in the order standard, EPP, ECP, and
// a later failure replaces an earlier one: standard and EPP failing gives code 8, all three
// failing gives 9. The flags say which transfers touched the bus, so a failed transfer still
// counts as run.
TEST_F(FixtureRuns, ModesTestRunsTheSelectedModesAndNamesTheLastFailure) {
    const std::string port = "<parallel base='0x378' superio='0x2E' device='3' attached='fixture'>";
    struct Case {
        const char* what;
        std::string ports;
        std::string attributes;
        const char* error;  // null: no error
        const char* code;
        bool passed;
        bool spp, epp, ecp;  // which transfers ran
    } cases[] = {
        {"every mode", port + "</parallel>", "", nullptr, "", true, true, true, true},
        {"standard 0, extended 1, no enhanced", port + "</parallel>", "standard='0' extended='1'", nullptr, "", true,
         false, true, true},
        {"letter case of the attributes", port + "</parallel>", "STANDARD='0' Extended='0'", nullptr, "", true, false,
         false, true},
        {"true selects nothing", port + "</parallel>", "standard='true' extended='true' enhanced='true'", nullptr, "",
         false, false, false, false},
        {"a wrong standard byte in both attempts", port + "<fixture fault='wrongByte' mode='spp' pass='1'/></parallel>",
         "", "Standard Mode: Data Invalid", "7", false, true, true, true},
        {"EPP alone fails twice", port + "<fixture fault='noEcho' mode='epp'/></parallel>", "",
         "Enhanced Mode: Data Invalid", "8", false, true, true, true},
        {"ECP alone fails twice", port + "<fixture fault='noEcho' mode='ecp'/></parallel>", "",
         "Extended Mode: Data Invalid", "9", false, true, true, true},
        {"standard and EPP fail: EPP is named",
         port + "<fixture fault='noEcho' mode='spp'/><fixture fault='noEcho' mode='epp'/></parallel>", "",
         "Enhanced Mode: Data Invalid", "8", false, true, true, true},
        {"nothing attached: ECP is named last", "<parallel base='0x378' superio='0x2E' device='3'/>", "",
         "Extended Mode: Data Invalid", "9", false, true, true, true},
        {"a port whose modes never change", "<parallel base='0x378' attached='fixture'/>", "standard='0'",
         "Extended Mode: Data Invalid", "9", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmlObject result = RunOnce(modesChip + c.ports, "modesTest", c.attributes);
        EXPECT_EQ(Attr(result, "currentState"), c.passed ? "passed" : "failed") << result.GetXmlString();
        const XmlObject* error = ErrorOf(result);
        if (c.error) {
            ASSERT_NE(error, nullptr) << result.GetXmlString();
            EXPECT_EQ(Attr(*error, "caption"), c.error);
            EXPECT_EQ(Attr(*error, "errorCode"), c.code);
        } else if (error) {
            EXPECT_EQ(Attr(*error, "errorCode"), "") << result.GetXmlString();
        }
        // A failed first attempt asks once before the second.
        std::vector<XmlObject> prompts = Prompts();
        ASSERT_EQ(prompts.size(), c.passed ? 0u : 1u);
        if (!c.passed) {
            EXPECT_EQ(prompts[0].GetContent(), "Attach a KAV 901 to :Parallel Port 1");
        }
        // Every transfer writes the control register, so for the standard mode only this
        // particular byte is telling.
        EXPECT_EQ(Writes(0x37A, 0x09) > 0, c.spp);  // the strobe of the standard transfer
        // These two registers belong to one mode each, so any write will do: 0x37C is the base
        // plus 4, the EPP data port, and 0x77A is the base plus 0x402, the ECP control register.
        EXPECT_EQ(Writes(0x37C) > 0, c.epp);
        EXPECT_EQ(Writes(0x77A) > 0, c.ecp);
        // Each attempt ends with the chip's mode register as it was found.
        EXPECT_EQ(modesAtPrompt(), std::vector<uint8_t>(c.passed ? 0 : 1, savedMode));
        // The callback's note covers the attempt before the prompt and this read covers the last
        // one. A passed case has no prompt, so this is its only check.
        EXPECT_EQ(ChipModeRegister(), savedMode);
        ExpectControlPutBack();
    }
}

// The plug's wiring against every row the test checks: the five walking
// ones and the forty steps for shorts.
TEST(LoopbackPlugModel, AnswersEveryRowOfTheTest) {
    // The rows below amount to this wiring: status bit 7 follows control bit 3, bit 6 follows
    // control bit 2, bits 5 and 4 are the inverse of control bits 1 and 0, and bit 3 follows data
    // bit 0.
    ParallelPortModel plug(0x378, ParallelPortModel::Attached::LoopbackPlug);
    struct Step {
        uint16_t port;  // 0x37A control or 0x378 data
        uint8_t value;
        int bit;
        int expected;
    };
    // Each status line is checked at both levels, low first. A step writes one register and leaves
    // the other as the step before left it.
    std::vector<Step> steps = {
        {0x37A, 0x00, 7, 0}, {0x37A, 0x08, 7, 1}, {0x37A, 0x00, 6, 0}, {0x37A, 0x04, 6, 1}, {0x37A, 0x02, 5, 0},
        {0x37A, 0x00, 5, 1}, {0x37A, 0x01, 4, 0}, {0x37A, 0x00, 4, 1}, {0x378, 0x00, 3, 0}, {0x378, 0x01, 3, 1},
    };
    // Ten rows of four bits make the forty steps. The first two rows hold four lines at one level;
    // from the third row on, bit 7 is opposite to the other three bits listed, so a short between
    // them would show. For 0x0F with data 0x00, bit 7 is 1 while bits 5, 4 and 3 are 0.
    struct Group {
        uint8_t control, data;
        int bits[4], expected[4];
    } groups[] = {
        {0x03, 0x00, {6, 5, 4, 3}, {0, 0, 0, 0}}, {0x0C, 0xFF, {6, 5, 4, 3}, {1, 1, 1, 1}},
        {0x0F, 0x00, {7, 5, 4, 3}, {1, 0, 0, 0}}, {0x00, 0xFF, {7, 5, 4, 3}, {0, 1, 1, 1}},
        {0x09, 0x00, {6, 7, 4, 3}, {0, 1, 0, 0}}, {0x06, 0xFF, {6, 7, 4, 3}, {1, 0, 1, 1}},
        {0x0A, 0x00, {6, 5, 7, 3}, {0, 0, 1, 0}}, {0x05, 0xFF, {6, 5, 7, 3}, {1, 1, 0, 1}},
        {0x0B, 0xFF, {6, 5, 4, 7}, {0, 0, 0, 1}}, {0x04, 0x00, {6, 5, 4, 7}, {1, 1, 1, 0}},
    };
    for (const Step& s : steps) {
        plug.Out(s.port, s.value);
        EXPECT_EQ((plug.In(0x379) >> s.bit) & 1, s.expected) << std::hex << s.port << " " << int(s.value);
    }
    for (const Group& g : groups)
        for (int i = 0; i < 4; ++i) {
            // Both registers are written again for each bit, since the status depends on both:
            // control drives bits 7 to 4 and data drives bit 3.
            plug.Out(0x37A, g.control);
            plug.Out(0x378, g.data);
            EXPECT_EQ((plug.In(0x379) >> g.bits[i]) & 1, g.expected[i])
                << std::hex << int(g.control) << "/" << int(g.data) << " bit " << g.bits[i];
        }
    // The three lowest status bits are not wired to the plug and read as ones, whatever was
    // written.
    EXPECT_EQ(plug.In(0x379) & 0x07, 0x07);
    ParallelPortModel nothing(0x378);
    EXPECT_EQ(nothing.In(0x379), 0x7F);
}

}  // namespace
