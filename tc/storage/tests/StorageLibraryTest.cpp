// The built libcheckbay.so: loaded with dlopen as the engine loads
// components, and inside the engine through the engine driver, on machine
// profiles with serial ports and a Digi board.
#include "ai/tests/EngineDriverRun.h"
#include "testsupport/ControllerProgram.h"
#include "testsupport/RunProgram.h"
#include "testsupport/ScopedEnv.h"
#include "xml/XmlObject.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using enginetest::DriverOutput;

namespace {

// The component is exercised in two ways: in this process, through entry points looked up with
// dlsym, and in an enginedriver process whose printed lines are searched for XML replies. A test
// first links the built files into a scratch directory and writes a machine profile there, which
// the SENTRID_ variables then point to. Tests that talk to the port also need a ControllerProgram
// that is ready before the engine starts. RunInEngine builds on RunJobInEngine, and each call
// starts a new engine, while the controller process lives on between calls.
const char* const componentFiles[] = {"libcheckbay.so", "checkbay.en.xml", "checkbay.err.xml", "vqt.en.xml",
                                      "vqt.err.xml"};

const std::string serialList =
    "serinfo:1.0 driver revision:\n0: uart:16550A port:000003F8 irq:4\n1: uart:16550A port:000002F8 irq:3\n";
const std::string digiResources =
    "<structure name='osHWResources'><structure name='PCIdevice114f00b1DigiInternational'/></structure>";

// Takes ownership of a reply: copies the text, then frees it with delete[], so the library must
// have allocated it with new[]. Null becomes an empty string.
std::string Adopt(char* text) {
    std::string copy = text ? text : "";
    delete[] text;
    return copy;
}

char* NoReply(const char*) { return nullptr; }

// dlsym returns an untyped address and the cast takes its type from the variable passed in.
// Nothing checks that type against the exported function, so the declarations in the test must
// follow the library's.
template <class F>
void Bind(void* handle, F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    ASSERT_NE(function, nullptr) << name;
}

std::vector<std::string> DeviceNames(const XmlObject& reply) {
    std::vector<std::string> names;
    for (const XmlObject* device : reply.FindObjects("device"))
        names.push_back(device->GetAttributeValue("name", ""));
    return names;
}

TEST(StorageLibrary, LoadedComponentIdentifiesAndCatalogs) {
    ScratchDir dir;
    for (const char* name : componentFiles)
        enginetest::Link(enginetest::BinDir(), name, dir);
    dir.Write("machine/root/proc/tty/driver/serial", serialList);
    dir.Write("machine/hwresources.xml", digiResources);
    ScopedEnv machine("SENTRID_MACHINE", dir.File("machine"));
    ScopedEnv state("SENTRID_STATE_DIR", dir.File("state"));
    WorkingDirectory work(dir.path);

    // RTLD_NOW resolves the functions the library needs at load, so a missing one fails here with
    // dlerror's text and not in a later call. RTLD_LOCAL keeps its symbols from serving libraries
    // loaded afterwards.
    void* handle = dlopen(dir.File("libcheckbay.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    void (*initialize)(const char*) = nullptr;
    void (*uninitialize)(const char*) = nullptr;
    char* (*execute)(const char*) = nullptr;
    char* (*setCallback)(char* (*)(const char*)) = nullptr;
    Bind(handle, initialize, "Initialize");
    Bind(handle, uninitialize, "Uninitialize");
    Bind(handle, execute, "ExecuteXMLCommand");
    Bind(handle, setCallback, "SetCallback");

    initialize("<diagConfig language='en' component='checkbay' debugEnabled='0' factoryEnabled='0'/>");
    Adopt(setCallback(NoReply));
    XmlObject identified(Adopt(execute("<id/>")));
    // Two ports come from the serial list, and the one Digi board in the resources stands for
    // eight. The comparison covers the order too.
    EXPECT_EQ(DeviceNames(identified),
              (std::vector<std::string>{"commPort0", "commPort1", "digiPort0", "digiPort1", "digiPort2", "digiPort3",
                                        "digiPort4", "digiPort5", "digiPort6", "digiPort7"}))
        << identified.GetXmlString();
    const XmlObject* first = identified.FindFirstMatch("device", "@name='commPort0'");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetAttributeValue("caption", ""), "Serial Port 1");
    EXPECT_EQ(first->GetAttributeValue("description", ""), "(Address 3F8h)");
    EXPECT_EQ(first->GetAttributeValue("category", ""), "Communication|Serial Port(s)");
    EXPECT_NE(first->FindFirstMatch("property", "@name='baseIRQ' @value='IRQ 4'"), nullptr);
    // The component leaves this file in the working directory, so WorkingDirectory keeps it inside
    // the scratch directory.
    EXPECT_TRUE(std::filesystem::exists(dir.File("qhxhwresinfo.xml")));

    XmlObject again(Adopt(execute("<id/>")));
    EXPECT_EQ(DeviceNames(again), DeviceNames(identified));

    // The catalog describes device classes and not the devices found: ten were identified, yet one
    // entry is expected.
    XmlObject catalog(Adopt(execute("<catalog/>")));
    ASSERT_EQ(catalog.FindObjects("device").size(), 1u) << catalog.GetXmlString();
    EXPECT_EQ(catalog.FindObjects("device")[0]->GetAttributeValue("class", ""), "kpdserialDevice");

    // Uninitialize has to run while the library is still loaded; after dlclose the function
    // pointers bound above may no longer be called.
    uninitialize(nullptr);
    dlclose(handle);
}

TEST(StorageLibrary, EngineDiscoveryShowsTheSerialPorts) {
    ScratchDir dir;
    for (const char* name : {"libtextxml.so", "libjvrcommon.so", "libjvri.so"})
        enginetest::Link(enginetest::BinDir(), name, dir);
    for (const char* name : componentFiles)
        enginetest::Link(enginetest::BinDir(), name, dir);
    dir.Write("machine/root/proc/tty/driver/serial", serialList);
    // No hwresources.xml is written here, so the expected names hold serial ports and no Digi
    // ports.
    dir.Write("machine/ports.xml", "<ports/>");
    ProgramOutput run = RunProgram(enginetest::BinDir() + "/enginedriver",
                                   {"<diagConfig language='en'/>", "@until", "percentComplete=\"100\"", "<diagID/>"},
                                   {{"SENTRID_MACHINE", dir.File("machine")}, {"SENTRID_STATE_DIR", dir.File("state")}},
                                   dir.path);
    ASSERT_EQ(run.status, 0) << run.text;
    DriverOutput output;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = run.text.find('\n', start)) != std::string::npos; start = end + 1)
        output.lines.push_back(run.text.substr(start, end - start));
    ASSERT_TRUE(output.With("TIMEOUT").empty());
    std::vector<std::string> replies = output.With("REPLY");
    ASSERT_EQ(replies.size(), 1u);
    XmlObject result(replies[0]);
    std::vector<XmlObject*> ports = result.FindMatchingObjects("category/device", "@class='kpdserialDevice'");
    std::vector<std::string> names;
    for (const XmlObject* port : ports)
        names.push_back(port->GetAttributeValue("name", "") + "@" + port->GetAttributeValue("component", ""));
    EXPECT_EQ(names, (std::vector<std::string>{"commPort0@libcheckbay.so", "commPort1@libcheckbay.so"})) << replies[0];
}

// The engine and the component in the directory, on a machine with serial
// line 0.
void PrepareEngineMachine(ScratchDir& dir) {
    for (const char* name : {"libtextxml.so", "libjvrcommon.so", "libjvri.so"})
        enginetest::Link(enginetest::BinDir(), name, dir);
    for (const char* name : componentFiles)
        enginetest::Link(enginetest::BinDir(), name, dir);
    dir.Write("machine/root/proc/tty/driver/serial",
              "serinfo:1.0 driver revision:\n0: uart:16550A port:000003F8 irq:4\n");
    dir.Write("machine/ports.xml", "<ports/>");
}

// The settings that put the engine on that machine, with its root prefix;
// the component's pauses (a 5 s reset, 12 s for the firmware to start, 2 s
// before each answer is read, 1 s between polls) last a tenth of their time.
EnvironmentChanges EngineEnvironment(ScratchDir& dir) {
    // SENTRID_ROOT makes the port's /dev/ttyS0 resolve to the link that Controller places under
    // the same root.
    return {{"SENTRID_MACHINE", dir.File("machine")},
            {"SENTRID_STATE_DIR", dir.File("state")},
            {"SENTRID_ROOT", dir.File("root")},
            {"ENGINEDRIVER_PAUSE_DIVISOR", "10"}};
}

// The simulated controller, linked at the root prefix's /dev/ttyS0 (with an
// image: waiting in boot mode for it; without one: running its diagnostic
// firmware); stopped at the end.
ControllerProgram Controller(ScratchDir& dir, const std::string& image) {
    // The caller has to keep the returned object for as long as engine runs need the port.
    // Declared after the directory, it is destroyed first, while its link and output file still
    // have a place.
    return ControllerProgram(enginetest::BinDir() + "/kpdsim", dir.File("root/dev/ttyS0"), image, dir.path,
                             dir.File("kpdsim.out"));
}

// One job of tests of commPort0 run by the engine, each given as its name
// and more attributes; the finished job's status (empty when there was
// none).
XmlObject RunJobInEngine(ScratchDir& dir, const std::vector<std::pair<std::string, std::string>>& tests) {
    std::string job = "<diagRun>";
    for (const auto& test : tests)
        job += "<runTest component='libcheckbay.so' device='commPort0' test='" + test.first + "' retries='0' " +
               test.second + "/>";
    job += "</diagRun>";
    DriverOutput output = enginetest::RunDriver(dir.path,
                                                {"<diagConfig language='en'/>", "@until", "percentComplete=\"100\"",
                                                 "<diagID/>", job, "@until", "currentState=\"\"", "<diagJobStatus/>"},
                                                EngineEnvironment(dir));
    std::vector<std::string> replies = output.With("REPLY");
    // A failed driver, a wait that ran out and a missing reply give the same empty object. Its
    // attributes read as empty, so a caller's check for "passed" or "failed" cannot succeed by
    // accident.
    if (output.status != 0 || !output.With("TIMEOUT").empty() || replies.empty())
        return XmlObject();
    // Earlier commands of the same run may have replied as well, so the status is taken from the
    // last reply.
    return XmlObject(replies.back());
}

// One test of commPort0 run by the engine; the testResult element of its
// finished job (empty when there was none).
XmlObject RunInEngine(ScratchDir& dir, const std::string& test, const std::string& parameters) {
    XmlObject status = RunJobInEngine(dir, {{test, parameters}});
    const XmlObject* result = status.FindFirstMatch("testResult", "");
    // The match points into status, which ends with this function, so the element is returned as a
    // copy.
    return result ? *result : XmlObject();
}

TEST(StorageLibrary, EngineDownloadsTheFirmwareAndChecksRevisions) {
    ScratchDir dir;
    PrepareEngineMachine(dir);
    std::string image;
    // Keeps the low byte of i * 13: i = 20 gives 260, stored as 4. Since 13 and 256 have no common
    // factor, the pattern runs through the 256 byte values before it repeats, so zero bytes and
    // control characters are in the image too.
    for (int i = 0; i < 5000; ++i)
        image += static_cast<char>(i * 13);
    dir.Write("DIAG.BIN", image);
    ControllerProgram controller = Controller(dir, dir.File("DIAG.BIN"));
    ASSERT_TRUE(controller.Ready());

    // The order matters: the controller waits in boot mode for the image, so the revision tests
    // have firmware to question once this test has passed.
    XmlObject download = RunInEngine(dir, "kpdfwTest", "");
    EXPECT_EQ(download.GetAttributeValue("currentState", ""), "passed") << download.GetXmlString();

    XmlObject diags = RunInEngine(dir, "KpdVerDiagFwRevTest", "fwRev='0100'");
    EXPECT_EQ(diags.GetAttributeValue("currentState", ""), "passed") << diags.GetXmlString();

    // The revision is compared as text: 100 and 0100 are the same number, yet the missing zero
    // makes the test fail.
    XmlObject main = RunInEngine(dir, "KpdVerMainFwRevTest", "fwRev='100'");
    EXPECT_EQ(main.GetAttributeValue("currentState", ""), "failed") << main.GetXmlString();
    const XmlObject* error = main.FindFirstMatch("error", "");
    ASSERT_NE(error, nullptr) << main.GetXmlString();
    EXPECT_NE(error->GetContent().find("Expected=100 Actual=0100"), std::string::npos) << error->GetContent();
}

// The elements of the tag anywhere below the element, in document order.
std::vector<const XmlObject*> Descendants(const XmlObject& element, const std::string& tag) {
    std::vector<const XmlObject*> found;
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child) {
        if (child->CompareTag(tag) == 0)
            found.push_back(child);
        // The child goes in before what lies below it, which gives document order. The search also
        // goes on below a match, so nested elements of the same tag are found. The pointers refer
        // into the caller's tree and are valid while it lives unchanged.
        std::vector<const XmlObject*> below = Descendants(*child, tag);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

// A machine with serial line 0 and the simulated controller running its
// diagnostic firmware behind it: discovery lists the port with the whole
// catalogue, and the engine runs catalogue tests on it.
TEST(StorageLibrary, EngineRunsCatalogueTestsOnThePort) {
    ScratchDir dir;
    PrepareEngineMachine(dir);
    ControllerProgram controller = Controller(dir, "");
    ASSERT_TRUE(controller.Ready());

    DriverOutput discovery =
        enginetest::RunDriver(dir.path,
                              {"<diagConfig language='en'/>", "@until", "percentComplete=\"100\"", "<diagID/>"},
                              EngineEnvironment(dir));
    std::vector<std::string> replies = discovery.With("REPLY");
    ASSERT_EQ(replies.size(), 1u);
    XmlObject survey(replies[0]);
    std::vector<XmlObject*> ports = survey.FindMatchingObjects("category/device", "@class='kpdserialDevice'");
    ASSERT_EQ(ports.size(), 1u) << replies[0];
    EXPECT_EQ(ports[0]->GetAttributeValue("name", ""), "commPort0");
    std::vector<std::string> names;
    for (const XmlObject* test : ports[0]->FindObjects("test"))
        names.push_back(test->GetAttributeValue("name", ""));
    // Asserted before the indexed checks, which would read past the end of a shorter list.
    // Positions count from 0, so the last test is at 86.
    ASSERT_EQ(names.size(), 87u);
    EXPECT_EQ(names.front(), "kpdfwTest");
    EXPECT_EQ(names[17], "KpdIclConnectivityTest");
    EXPECT_EQ(names[73], "KpdTestPowerSupplies");
    EXPECT_EQ(names[85], "KpdBaseTest");
    EXPECT_EQ(names.back(), "KpdPowerDownTest");

    XmlObject job = RunJobInEngine(dir, {{"KpdTestI2CDevices", "timeout='5'"}, {"KpdBaseTest", "timeout='5'"}});
    std::vector<std::string> outcomes;
    for (const XmlObject* result : Descendants(job, "testResult"))
        outcomes.push_back(result->GetAttributeValue("test", "") + "=" + result->GetAttributeValue("currentState", ""));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"KpdTestI2CDevices=passed", "KpdBaseTest=passed"}))
        << job.GetXmlString();

    // The port under test is named as its own second port, which the test refuses. Here the
    // error's text is read from the caption attribute, whereas the revision failure above is read
    // from the element's content.
    XmlObject link = RunInEngine(dir, "KpdIclConnectivityTest", "secPort='commPort0'");
    EXPECT_EQ(link.GetAttributeValue("currentState", ""), "failed") << link.GetXmlString();
    const XmlObject* error = link.FindFirstMatch("error", "");
    ASSERT_NE(error, nullptr) << link.GetXmlString();
    EXPECT_EQ(error->GetAttributeValue("caption", ""), "Can not be the same port");
}

}  // namespace
