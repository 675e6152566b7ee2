// The DiagVekServer object without a real server: the server's entry
// points are fakes that record the start record and the registration. Its
// start (configuration, mode, survey-only mode, event log, the boot
// environment's memory check and language), its stop, the engine's start
// for the process, the engine's event callback and the memory size of an
// SMBIOS document.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"

#include "xml/DebugOutput.h"
#include "ui/vek/EventLogFile.h"
#include "testsupport/ScopedEnv.h"
#include "webserver/core/ServerApi.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using diagtest::DiagProgram;
using diagtest::ReadFile;

// State shared by the fake entry points and the assertions. A test sets startStatus or
// registerStatus before it starts a DiagVekServer, the fakes copy what they receive into the
// remaining fields, and the test reads those afterwards. There is a single global instance, and
// the entry points are plain functions with no context argument, so SetUp assigns a fresh one to
// keep one test's records out of the next.
struct FakeServer {
    int startStatus = 0;
    int registerStatus = 0;
    WEXOStartupInfo info{};
    bool registered = false;
    WorkingSet* registeredWith = nullptr;
    WEXOIsapiExtension record{};
    std::string description, descriptionLanguage, propertyName, propertyDescription;
    uint32_t readAccess = 0, writeAccess = 0;
    uint32_t stackSize = 0;
    int shutdowns = 0, blocks = 0, allows = 0;
};
FakeServer fake;
char handleByte;
// A non-null address that stands for a running server. The fakes store it, compare it with null or
// ignore it, and never read through it, so one byte of storage is enough.
WorkingSet* const fakeHandle = reinterpret_cast<WorkingSet*>(&handleByte);

// Hands out the handle only on status 0. Any other status yields a null handle, which is what lets
// a test follow the path of a start that failed.
int FakeStartup(WEXOStartupInfo* info, WorkingSet** ws) {
    fake.info = *info;
    *ws = fake.startStatus == 0 ? fakeHandle : nullptr;
    return fake.startStatus;
}
void FakeShutdown(WorkingSet*) { ++fake.shutdowns; }
void FakeBlock() { ++fake.blocks; }
void FakeAllow() { ++fake.allows; }
void FakeStackSize(WorkingSet*, uint32_t size) { fake.stackSize = size; }
// Copies the nested texts into strings during the call, so the assertions do not depend on how
// long the caller keeps its description and property arrays. Only element 0 of each array is
// recorded, although the caller announces two. A null handle gives status 2 whatever
// registerStatus holds.
int FakeRegister(WorkingSet* ws, const WEXOIsapiExtension* extension) {
    fake.registered = true;
    fake.registeredWith = ws;
    fake.record = *extension;
    fake.descriptionLanguage = extension->Description[0].Language;
    fake.description = extension->Description[0].Content;
    fake.propertyName = extension->Properties[0].Name;
    fake.propertyDescription = extension->Properties[0].Description[0].Content;
    fake.readAccess = extension->Properties[0].ReadAccess;
    fake.writeAccess = extension->Properties[0].WriteAccess;
    return ws ? fake.registerStatus : 2;
}

// The member order matters: scratch comes first because the environment values and the program
// directory are built from its paths, and it is destroyed last. A server declared in a test body
// is destroyed before TearDown, so its stop still reaches the fakes.
class DiagStart : public ::testing::Test {
protected:
    ScratchDir scratch;
    ScopedEnv root{"SENTRID_ROOT", scratch.File("root")};
    ScopedEnv machine{"SENTRID_MACHINE", scratch.File("machine")};
    // The three mode variables start out unset, so values from the developer's shell cannot choose
    // the mode. A test that needs one declares its own ScopedEnv in a narrower scope.
    ScopedEnv factory{"FACTORY", std::nullopt};
    ScopedEnv bootCd{"SENTRID_CD", std::nullopt};
    ScopedEnv quillon{"QUILLON", std::nullopt};
    DiagProgram program{scratch.File("program")};

    void SetUp() override {
        fake = FakeServer();
        diagtest::SetServerEntryPoints(FakeStartup, FakeShutdown, FakeBlock, FakeAllow, FakeRegister, FakeStackSize);
        // The machine directory exists but is empty, so by default no SMBIOS memory arrays are
        // found. The small-memory test relies on that.
        std::filesystem::create_directories(scratch.File("machine"));
    }
    void TearDown() override {
        diagtest::ClearServerEntryPoints();
        // The debug switch outlives a single test, and a failed ASSERT leaves the test body early,
        // so it is switched off here rather than at the end of each test that turns it on.
        EnableDebugOutput(false);
    }
    std::string EventLog() const { return ReadFile(program.Pages() + "/eventlog.js"); }
    // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
    // text is on disk before the next Start reads it.
    void DiagConfig(const std::string& text) const { std::ofstream(program.path + "/diagconfig.xml") << text; }
};

// The inner block ends the server's life: what Start did is checked inside it, and what the
// destructor did is checked after it.
TEST_F(DiagStart, StartsTheServerAndRegistersTheExtension) {
    {
        DiagVekServer server("sentrid", "sentrid -w now 'quoted' 50%");
        ASSERT_EQ(server.Start(), 0);
        EXPECT_EQ(server.serverHandle, fakeHandle);

        EXPECT_EQ(fake.info.Size, 1579u);
        EXPECT_EQ(fake.info.Flags, 2u);
        EXPECT_STREQ(fake.info.WEXOName, "MarketingName: Orvane Perceva Diagnostics");
        EXPECT_STREQ(fake.info.ExtensionBase, "html");
        EXPECT_STREQ(fake.info.WBEMDirectory, "");
        EXPECT_EQ(fake.blocks, 1);
        EXPECT_EQ(fake.stackSize, 128000u);

        ASSERT_TRUE(fake.registered);
        EXPECT_EQ(fake.registeredWith, fakeHandle);
        EXPECT_EQ(fake.record.Size, sizeof(WEXOIsapiExtension));
        EXPECT_STREQ(fake.record.Name, "/diagnostics");
        EXPECT_STREQ(fake.record.File, "");
        EXPECT_EQ(std::string(fake.record.UrlBase), program.Pages());
        EXPECT_EQ(extensionDirectory, program.Pages());
        EXPECT_EQ(fake.record.Flags, 12u);
        EXPECT_EQ(fake.record.DescriptionCount, 2u);
        EXPECT_EQ(fake.descriptionLanguage, "ENG");
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the description begins with this text.
        EXPECT_EQ(fake.description.rfind("<table><tr><td><a href='diagnostics/default.htm' target='_blank' "
                                         "onClick=window.open('/diagnostics/diagstart.htm','diagStart',",
                                         0),
                  0u);
        EXPECT_NE(fake.description.find("<img src='/diagnostics/diagnostics.gif' alt='Orvane Perceva Diagnostics'>"),
                  std::string::npos);
        EXPECT_NE(fake.description.find("ensure your system is operating properly.</font></td></tr></table>"),
                  std::string::npos);
        // The configuration link appears only with debug output on, which is off here.
        EXPECT_EQ(fake.description.find("configframe"), std::string::npos);
        EXPECT_EQ(fake.record.PropertiesCount, 2u);
        EXPECT_EQ(fake.propertyName, "GENERIC");
        EXPECT_EQ(fake.propertyDescription, "<!=Configure>Configure the local HTTP Server<!/Configure>");
        EXPECT_EQ(fake.readAccess, 4u);
        EXPECT_EQ(fake.writeAccess, 4u);
        EXPECT_EQ(fake.record.StatusCount, 0u);
        EXPECT_EQ(fake.record.HttpExtensionProc, &HttpExtensionProc);
        EXPECT_EQ(fake.record.GetExtensionVersion, &GetExtensionVersion);
        EXPECT_EQ(fake.record.TerminateExtension, &TerminateExtension);

        std::string log = EventLog();
        // The log is a script file, so quotes in the command line must arrive escaped with a
        // backslash. The percent sign must pass through unchanged.
        EXPECT_NE(log.find("','sentrid','Diagnostics Started','sentrid -w now \\'quoted\\' 50%');\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Diagnostics Completed"), std::string::npos);
    }
    EXPECT_EQ(fake.shutdowns, 1);
    // Balances the single block counted after Start.
    EXPECT_EQ(fake.allows, 1);
    // The stop writes its closing entry and then leaves no event log behind, so the pointer must
    // be null once the server is gone.
    EXPECT_EQ(pEventLog, nullptr);
    EXPECT_NE(EventLog().find("','sentrid','Diagnostics Completed','');\n"), std::string::npos);
    EXPECT_NE(program.EngineLog().find("Uninitialize"), std::string::npos);
}

TEST_F(DiagStart, DebugOutputAddsTheConfigurationRowOutsideTheBootEnvironment) {
    EnableDebugOutput(true);
    {
        DiagVekServer server("sentrid", "sentrid");
        server.Start();
        EXPECT_NE(fake.description.find("<tr><td><a href='/diagnostics/configframe.htm'><img "
                                        "src='/diagnostics/diagconfig.gif' alt='Orvane Perceva Diagnostics "
                                        "Configuration'></a><"),
                  std::string::npos);
    }
    // Debug output stays on, so only the boot environment can remove the row. The fake is not
    // reset: the first description, which contains configframe, stays in place until the second
    // start registers again.
    ScopedEnv boot("QUILLON", std::string("1"));
    DiagVekServer server("sentrid", "sentrid");
    server.Start();
    EXPECT_EQ(fake.description.find("configframe"), std::string::npos);
}

TEST_F(DiagStart, AFailedStartReportsBothStatusesAndLeavesTheEngineAlone) {
    fake.startStatus = 5;
    {
        DiagVekServer server("sentrid", "sentrid");
        // The two statuses are combined bit by bit: 5 from the start and 2 from registering with a
        // null handle give 7.
        EXPECT_EQ(server.Start(), 5 | 2);
        EXPECT_TRUE(fake.registered) << "registration is tried with no server";
        EXPECT_EQ(server.serverHandle, nullptr);
    }
    // With no handle there is nothing to shut down, but the call that allows again is still made
    // once.
    EXPECT_EQ(fake.shutdowns, 0);
    EXPECT_EQ(fake.allows, 1);
    EXPECT_EQ(program.EngineLog().find("Uninitialize"), std::string::npos);
}

// Survey-only mode needs surveyOnly='1' in a mode element whose envior equals the current mode
// exactly. The table also fixes the precedence: the factory wins over the CD, and the CD over the
// boot environment. Advanced mode is expected only for the factory row.
TEST_F(DiagStart, ModeAndSurveyOnlyMode) {
    struct Case {
        const char* what;
        bool factoryMode, bootCd, bootEnvironment;
        const char* diagConfig;  // null: no file
        bool surveyOnly, advanced;
    } cases[] = {
        {"online", false, false, false, "<diagConfig><mode surveyOnly='1' envior='online'/></diagConfig>", true, false},
        {"another mode's", false, false, false, "<diagConfig><mode surveyOnly='1' envior='factory'/></diagConfig>",
         false, false},
        {"not survey-only", false, false, false, "<diagConfig><mode surveyOnly='0' envior='online'/></diagConfig>",
         false, false},
        {"factory before the CD", true, true, false, "<diagConfig><mode surveyOnly='1' envior='factory'/></diagConfig>",
         true, true},
        {"the CD", false, true, true, "<diagConfig><mode surveyOnly='1' envior='diagscd'/></diagConfig>", true, false},
        {"the boot environment", false, false, true, "<diagConfig><mode surveyOnly='1' envior='quillon'/></diagConfig>",
         true, false},
        {"case counts", false, false, false, "<diagConfig><mode surveyOnly='1' envior='Online'/></diagConfig>", false,
         false},
        {"no file", false, false, false, nullptr, false, false},
        {"a broken file", false, false, false, "<diagConfig><mode", false, false},
    };
    for (const Case& c : cases) {
        // The two flags are static and the scratch directory serves all rows, so both the state
        // and the configuration file are cleared. Otherwise a row without a file would see the
        // previous row's result.
        diagtest::ResetDiagState();
        std::filesystem::remove(program.path + "/diagconfig.xml");
        if (c.diagConfig)
            DiagConfig(c.diagConfig);
        // The factory variable is set to an empty string, so its presence alone selects the mode.
        ScopedEnv factoryMode("FACTORY", c.factoryMode ? std::optional<std::string>("") : std::nullopt);
        ScopedEnv bootCd("SENTRID_CD", c.bootCd ? std::optional<std::string>("1") : std::nullopt);
        ScopedEnv boot("QUILLON", c.bootEnvironment ? std::optional<std::string>("1") : std::nullopt);
        DiagVekServer server("sentrid", "sentrid");
        // A missing or broken configuration file must not fail the start; it only leaves
        // survey-only mode off.
        EXPECT_EQ(server.Start(), 0) << c.what;
        EXPECT_EQ(DiagVekServer::surveyOnlyEnvior, c.surveyOnly) << c.what;
        EXPECT_EQ(DiagVekServer::advancedMode, c.advanced) << c.what;
    }
}

TEST_F(DiagStart, TheBootEnvironmentLeavesComponentsOutOnSmallMemory) {
    ScopedEnv boot("QUILLON", std::string("1"));
    // Covers three situations: a component with load='1' that is switched off, one without the
    // attribute that gains load='0', and one that keeps its value whatever the memory size.
    const std::string config =
        "<diagConfig><tc name='libcheckpointer.so' load='1'/><tc name='libcheckinput.so'/>"
        "<tc name='libcheckram.so' load='1'/></diagConfig>";
    DiagConfig(config);
    {
        DiagVekServer server("sentrid", "sentrid");  // a machine without SMBIOS arrays
        server.Start();
    }
    // Read back from disk, because the change must be saved to the file as well as made in the
    // configuration object checked below.
    XmlObject saved;
    ASSERT_TRUE(saved.LoadFromFile(program.path + "/diagconfig.xml"));
    EXPECT_EQ(saved.FindFirstMatch("tc", "@name='libcheckpointer.so'")->GetAttributeValue("load"), "0");
    EXPECT_EQ(saved.FindFirstMatch("tc", "@name='libcheckinput.so'")->GetAttributeValue("load"), "0");
    EXPECT_EQ(saved.FindFirstMatch("tc", "@name='libcheckram.so'")->GetAttributeValue("load"), "1");
    EXPECT_EQ(
        DiagVekServer::diagConfigObject.FindFirstMatch("tc", "@name='libcheckinput.so'")->GetAttributeValue("load"),
        "0");

    // The default machine has more than 128 MB: nothing changes.
    DiagConfig(config);
    // Overrides the fixture's empty machine, whose memory counts as 0 MB, until the end of the
    // test.
    ScopedEnv bigMachine("SENTRID_MACHINE", diagtest::binDirectory + "/machines/default");
    DiagVekServer server("sentrid", "sentrid");
    server.Start();
    // Compares the text itself, so even a rewrite that only changed the formatting would be
    // noticed.
    EXPECT_EQ(ReadFile(program.path + "/diagconfig.xml"), config);
}

TEST_F(DiagStart, TheBootEnvironmentsLanguageFile) {
    ScopedEnv boot("QUILLON", std::string("1"));
    // The rows show that three characters are taken, not a line: ENGLISH gives ENG and then en,
    // while SP with its line break is exactly three and is kept as it stands. An unknown code such
    // as XYZ is used unchanged, and fewer than three characters leave the language alone.
    struct Case {
        const char* firstLine;  // null: no file
        const char* language;
    } cases[] = {
        {"GER\n", "de"}, {"JPN", "ja"}, {"ENGLISH\n", "en"}, {"FRE\nITA\n", "fr"}, {"XYZ\n", "XYZ"},
        {"GE", "kept"},  {"", "kept"},  {nullptr, "kept"},   {"SP\n", "SP\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(scratch.File("root/root/tresko/language.txt"));
        if (c.firstLine)
            scratch.Write("root/root/tresko/language.txt", c.firstLine);
        // A marker value that no file produces, so an untouched language can be told from one that
        // was set.
        quillonLanguage = "kept";
        DiagVekServer server("sentrid", "sentrid");
        server.Start();
        EXPECT_EQ(quillonLanguage, c.language) << (c.firstLine ? c.firstLine : "no file");
    }
    // Outside the boot environment the file is not read.
    ScopedEnv online("QUILLON", std::nullopt);
    // A valid file is present again, so only the missing boot environment can explain why the
    // language stays as it was.
    scratch.Write("root/root/tresko/language.txt", "GER\n");
    quillonLanguage = "kept";
    DiagVekServer server("sentrid", "sentrid");
    server.Start();
    EXPECT_EQ(quillonLanguage, "kept");
}

TEST_F(DiagStart, TheEnginesStartForTheProcess) {
    EXPECT_FALSE(InitializeEngine()) << "no language: nothing is sent";
    // The callback is set before the language is checked, so it shows up in the log even though
    // the call returns false.
    EXPECT_EQ(program.EngineLog(), "SetCallback set\n");

    DiagVekServer::Language = "de";
    // Makes the engine throw while it initializes. The exception must turn into a false result
    // with the flag still clear, so that a later call can try again.
    program.Script("initialize='exception'");
    EXPECT_FALSE(InitializeEngine());
    EXPECT_FALSE(engineInitialized);

    program.Script("");
    EnableDebugOutput(true);
    EXPECT_TRUE(InitializeEngine());
    EnableDebugOutput(false);
    // Already initialized, so the call succeeds without sending the document again, although the
    // debug setting has changed since.
    EXPECT_TRUE(InitializeEngine());
    std::string log = program.EngineLog();
    EXPECT_NE(log.find("Initialize <?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<diagConfig language=\"de\" "
                       "debugEnabled=\"1\"/>"),
              std::string::npos)
        << log;
    // The search starts at the last debugEnabled, so anything logged by the earlier failed attempt
    // does not count.
    EXPECT_EQ(log.find("Initialize", log.rfind("debugEnabled")), std::string::npos) << "sent once";

    UninitializeEngine();
    EXPECT_FALSE(engineInitialized);
    log = program.EngineLog();
    // The callback is removed before the engine is shut down, so no event can arrive during the
    // shutdown.
    EXPECT_NE(log.find("SetCallback null\nUninitialize"), std::string::npos) << log;
}

TEST_F(DiagStart, EngineEventsGoToTheEventLog) {
    DiagVekServer::Language = "en";
    DiagVekServer server("sentrid", "sentrid");
    server.Start();
    // Setting the callback is part of this call, so without it the scripted event below would not
    // reach the log.
    ASSERT_TRUE(InitializeEngine());
    EngineExecute("<event/>");  // an event, then a text that is no XML
    // Upper case is accepted as well as the diagEvent spelling used below. The entry is built from
    // the three attributes, and the element's text is dropped.
    DiagCallback("<DIAGEVENT component='c1' caption='cap' description='desc'>ignored</DIAGEVENT>");
    // Another element and a null pointer are both ignored without an entry.
    DiagCallback("<other component='c2'/>");
    DiagCallback(nullptr);
    // Missing attributes become empty fields; the event is still logged.
    DiagCallback("<diagEvent/>");
    std::string log = EventLog();
    EXPECT_NE(log.find("','scripted','Event','from the engine');\n"), std::string::npos) << log;
    EXPECT_NE(log.find("','c1','cap','desc');\n"), std::string::npos);
    EXPECT_EQ(log.find("c2"), std::string::npos);
    EXPECT_NE(log.find("','','','');\n"), std::string::npos);
}

// These functions are called here with no server started. A null version pointer is refused with
// 0.
TEST_F(DiagStart, EntryPoints) {
    EXPECT_EQ(GetExtensionVersion(nullptr), 0);
    HSE_VERSION_INFO version{};
    EXPECT_EQ(GetExtensionVersion(&version), 1);
    EXPECT_EQ(version.dwExtensionVersion, 1u);
    EXPECT_EQ(TerminateExtension(0), 1);
    EXPECT_EQ(HttpExtensionProc(nullptr), 1u);
}

TEST(SystemMemorySize, CountsTheDevicesOfSystemMemoryArrays) {
    // Builds an array structure whose handle the devices refer to. Use 3 marks system memory;
    // arrays with another use are not counted.
    auto array = [](const char* handle, const char* use) {
        return std::string("<structure name='memArray' type='16' handle='") + handle + "'><property name='use' raw='" +
               use + "'/></structure>";
    };
    // A null size leaves the property out altogether, which must add nothing to the sum.
    auto device = [](const char* array, const char* size) {
        return std::string("<structure name='memDevice' type='17' handle='0x9' arrayHandle='") + array + "'>" +
               (size ? std::string("<property name='size' raw='") + size + "'/>" : std::string()) + "</structure>";
    };
    // Sizes are read as hexadecimal with or without a trailing H: 4000H and 3 add up to 0x4003,
    // and 80 and 40 on two arrays give 0xC0, or 192 MB. Text that is not a number counts as 0.
    struct Case {
        const char* what;
        std::string structures;
        unsigned megabytes;
    } cases[] = {
        {"nothing", "", 0},
        {"one array", array("0x1", "3") + device("0x1", "4000H") + device("0x1", "3") + device("0x1", nullptr), 0x4003},
        {"not system memory", array("0x1", "4") + device("0x1", "4000H"), 0},
        {"another array's device", array("0x1", "3") + device("0x2", "800H"), 0},
        {"two arrays", array("0x1", "3") + array("0x2", "3") + device("0x1", "80") + device("0x2", "40"), 0xC0},
        {"a size that does not read", array("0x1", "3") + device("0x1", "none"), 0},
    };
    for (const Case& c : cases) {
        XmlObject smbios("<structure name='smbios'>" + c.structures + "</structure>");
        EXPECT_EQ(GetSystemMemorySize(smbios), c.megabytes) << c.what;
    }
}

}  // namespace
