// tzkhwd run as a program on simulated machines with a boot CD's input files
// behind the root prefix: the hardware description it writes for each case
// (compared with a golden file), what it tells the operator, and the ROM
// variable it writes.
#include "platform/jvrcommon/rom/EnvironmentStore.h"

#include "testsupport/BootCdFixture.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/ScratchMachine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads the bytes unchanged, so golden comparisons also cover line ends. A file that cannot be
// opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The second model byte is printed first because the port value is one 32-bit number: Ports(0x41,
// 0x0D) gives 0x0D41A5F0, whose bytes from the lowest up are F0 A5 41 0D.
std::string Ports(unsigned char model0, unsigned char model1) {
    char text[160];
    std::snprintf(text, sizeof text, "<ports><port address='0xC80' size='4' value='0x%02X%02XA5F0'/></ports>", model1,
                  model0);
    return text;
}

// Byte 5 is the bus and byte 6 the device and function: 0x02 and 0x08 make 02:01.0, since 0x08 is
// device 1 shifted left by three bits plus function 0.
const std::vector<uint8_t> bootOrder = {0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x08, 0x00};
// Both tvrss drives sit at the boot order's location, bus 2 and devfn 0x08. Only c0d1 has LUN bit
// 16 set, so it is the one CheckForNonBootVoskel can count as shared.
const char* const blockDevices =
    "<blockDevices>"
    "<device path='/dev/kvsd' heads='255' sectors='63' cylinders='1305' lun='0'/>"
    "<device path='/dev/tvrss/c0d0' lun='0' bus='2' devfn='0x08'/>"
    "<device path='/dev/tvrss/c0d1' lun='0x10000' bus='2' devfn='0x08' board='0x4091F0A5'/>"
    "</blockDevices>";

// The cases' changes reach the machine and the variables, so they are public.
class Tzkhwd : public ::testing::Test, public ScratchMachine {
public:
    // The machine every case starts from: the default ROM image, its ID at
    // the port, a boot order naming 02:01.0, language 4 and system 0x0605,
    // and the boot CD's files.
    void SetUp() override {
        ASSERT_TRUE(MakeRomImage("default", profile.File("rom.bin")));
        profile.Write("ports.xml", Ports(0x41, 0x0D));
        profile.Write("blockdevices.xml", blockDevices);
        // The order matters: the golden cases change the language as variables[1] and the
        // operating system as variables[2].
        variables = {{"TKHORD", bootOrder}, {"TKHRBL", {4}}, {"TKHOS", {0x06, 0x05}}};
        fs::copy(TZKHWD_FIXTURE, root.path, fs::copy_options::recursive);
    }

    // The variables are written out here and not in SetUp, so a change made to them between the
    // two reaches the program. The same holds for the other machine files, which the changes
    // overwrite directly.
    ChildResult Run(const std::vector<std::string>& arguments) {
        profile.Write("ev.xml", EvDocument(variables));
        // The program's own path takes the place of argv[0]; the case's arguments follow it.
        std::vector<std::string> argv = {TZKHWD_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunChild(TZKHWD_PROGRAM, argv, scratch.path,
                        {{"SENTRID_ROOT", root.path}, {"SENTRID_DEBUG_CONSOLE", std::string()}}, scratch.path);
    }

    std::string Document() const { return ReadAll(root.File("root/tresko/kvhwd.xml")); }

    ScratchDir root, scratch;
    EvList variables;
};

// Removes the first variable of that name and does nothing when there is none. It returns straight
// after the erase because the iterator is no longer valid, and the variables behind it move down
// one index.
void Without(EvList& variables, const std::string& name) {
    for (auto at = variables.begin(); at != variables.end(); ++at)
        if (at->first == name) {
            variables.erase(at);
            return;
        }
}

// Each case starts from the machine of SetUp, applies one change, runs the program without
// arguments and compares the whole document. The operator's lines are checked separately in
// standard output, and the exit status stays 0 even where the program reports a problem.
TEST_F(Tzkhwd, DocumentsMatchTheirGoldenFiles) {
    const std::string waitPrompt = "press the Enter key to continue\n";
    struct Case {
        const char* golden;
        std::function<void(Tzkhwd&)> change;
        std::vector<std::string> told;  // lines the operator is shown, in order
    } cases[] = {
        {"base", [](Tzkhwd&) {}, {}},
        {"language9",
         [](Tzkhwd& t) { t.variables[1].second = {9}; },
         {"getQSCULanguag:  TKHRBL was not found \n",
          "Error: This was a problem finding NVRAM values for Language/Country.\n", waitPrompt}},
        {"languageFromTkhln",
         [](Tzkhwd& t) {
             // The number must go first, so that the language can only come from the text
             // variable. Both edits go by name or to the end, so the shifted indexes do no harm.
             Without(t.variables, "TKHRBL");
             t.variables.push_back({"TKHLN", Bytes("GERGRDgr  ")});
         },
         {}},
        {"os0005",
         [](Tzkhwd& t) {
             // Only the first byte differs from SetUp's 0x06 0x05, so the reported problem hangs
             // on that byte alone.
             t.variables[2].second = {0x00, 0x05};
         },
         {"Error:  This was a problem finding NVRAM values for Operating System.\n",
          "            selected an Operating System. [000]\n", waitPrompt}},
        {"noOs",
         [](Tzkhwd& t) { Without(t.variables, "TKHOS"); },
         {"Error:   This was a problem with the NVRAM settings.\n"}},
        {"noBootOrder", [](Tzkhwd& t) { Without(t.variables, "TKHORD"); }, {}},
        {"portModel6010", [](Tzkhwd& t) { t.profile.Write("ports.xml", Ports(0x60, 0x10)); }, {}},
        {"romCandidates",
         [](Tzkhwd& t) {
             t.profile.Write("ports.xml", "<ports/>");
             ASSERT_TRUE(MakeRomImage("candidates", t.profile.File("rom.bin")));
         },
         {}},
        {"smallMemory",
         [](Tzkhwd& t) {
             // The same port value as in portModel6010, which leaves the ROM image as the only
             // difference between the two cases.
             t.profile.Write("ports.xml", Ports(0x60, 0x10));
             ASSERT_TRUE(MakeRomImage("smallmemory", t.profile.File("rom.bin")));
         },
         {}},
        {"tableBelowTheSystemRom",
         [](Tzkhwd& t) { ASSERT_TRUE(MakeRomImage("lowtable", t.profile.File("rom.bin"))); },
         {}},
        {"longSupportLevel",
         [](Tzkhwd& t) { t.profile.Write("ports.xml", Ports(0x77, 0x77)); },
         {"This server is not on the supported list for this CD.\n", "    The server ID is  7777. \n", waitPrompt}},
        {"nameFromSupportFile",
         [](Tzkhwd& t) {
             // The same server ID as in productNameWins, but with another ROM image: the pair
             // shows where the name comes from with and without a product name in the ROM.
             t.profile.Write("ports.xml", Ports(0x77, 0x78));
             ASSERT_TRUE(MakeRomImage("noproduct", t.profile.File("rom.bin")));
         },
         {}},
        {"productNameWins", [](Tzkhwd& t) { t.profile.Write("ports.xml", Ports(0x77, 0x78)); }, {}},
        {"testCaseModel",
         [](Tzkhwd& t) { t.profile.Write("ports.xml", Ports(0xFF, 0xFF)); },
         {"This server has an unkown ID and is not supported by this CD.\n", "    The server ID is  ffff. \n",
          waitPrompt}},
        {"notShared", [](Tzkhwd& t) { t.root.Write("proc/partitions", "major minor  #blocks  name\n\n"); }, {}},
    };
    for (const Case& c : cases) {
        // Names the case in each failure below, since all cases share the same checks.
        SCOPED_TRACE(c.golden);
        // A run writes variables back, as the TKHLN test shows, so what the previous case stored
        // is removed before the next one starts.
        fs::remove(state.File("ev.xml"));
        // The whole root goes, because the recursive copy in SetUp reports an error for a file
        // that already exists. The copy creates the directory again.
        fs::remove_all(root.path);
        SetUp();
        // An ASSERT_TRUE that fails inside a change returns from that lambda only; the failure is
        // recorded and the case still runs.
        c.change(*this);
        ChildResult result = Run({});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(Document(), ReadAll(std::string(TZKHWD_GOLDEN) + "/" + c.golden + ".xml"));
        // Each search starts behind the previous match, so the lines must appear in the listed
        // order and a repeated line needs a second occurrence. After a miss the position stays, so
        // the remaining lines are still looked for.
        size_t from = 0;
        for (const std::string& line : c.told) {
            size_t at = result.out.find(line, from);
            EXPECT_NE(at, std::string::npos) << "not told, or not in order: " << line << "\n" << result.out;
            from = at == std::string::npos ? from : at + line.size();
        }
    }
}

// SetUp gives the language only as number 4 and sets no TKHLN, so the code read here can only have
// been written by the run. The two trailing spaces belong to the value.
TEST_F(Tzkhwd, LanguageNumberIsWrittenBackAsItsCode) {
    Run({});
    std::vector<uint8_t> code;
    ASSERT_TRUE(ReadEnvironmentVariable("TKHLN", code));
    EXPECT_EQ(code, Bytes("FREFRAfr  "));
}

// The level after "--debug" is read in either case, and without one nothing is traced. The row
// with six arguments expects neither trace nor help, just the document; "-v" ahead of "--debugF"
// prints the version alone.
TEST_F(Tzkhwd, ArgumentsChooseDebugLevelHelpAndVersion) {
    const std::string base = ReadAll(std::string(TZKHWD_GOLDEN) + "/base.xml");
    const std::string banner = "###    Debug Mode 15  ###\n## tzkhwd ver 0.2.0-1\n";
    struct Case {
        std::vector<std::string> arguments;
        bool document;         // the whole document, else an empty file
        std::string outStart;  // what standard output begins with
        bool traced;
    } cases[] = {
        {{"--debugF"}, true, banner, true},
        {{"--test", "--debugf"}, true, banner, true},
        {{"--debug"}, true, "", false},
        {{"--debugF", "--help", "a", "b", "c", "d"}, true, "", false},
        {{"--help"},
         false,
         "tzkhwd ver 0.2.0-1\n         -v displays v\nersion of dorvix \n"
         "         --test  suspends actual write to the hard drive\n         --help Displays this information.\n",
         false},
        {{"--version"}, false, "tzkhwd ver 0.2.0-1\n", false},
        {{"-v", "--debugF"}, false, "tzkhwd ver 0.2.0-1\n", false},
    };
    for (const Case& c : cases) {
        std::string what = c.arguments.empty() ? ""
                                               : c.arguments[0] + " ... (" + std::to_string(c.arguments.size()) + ")";
        ChildResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << what;
        // The earlier rows leave a full document in the same root, so an empty text in the help
        // and version rows shows that those runs did not keep the old one.
        EXPECT_EQ(Document(), c.document ? base : "") << what;
        EXPECT_EQ(result.out.substr(0, c.outStart.size()), c.outStart) << what;
        // Runs that write a document may print more after the expected start; help and version
        // must print exactly their text.
        if (!c.document) {
            EXPECT_EQ(result.out, c.outStart) << what;
        }
        // The first and the last numbered step stand for the trace as a whole: both appear when
        // tracing is on and neither when it is off.
        EXPECT_EQ(result.out.find("## 01. create PCIinfo class   \n") != std::string::npos, c.traced) << what;
        EXPECT_EQ(result.out.find("## 10. close   ") != std::string::npos, c.traced) << what;
    }
}

TEST_F(Tzkhwd, MissingInputFilesAreToldAndTheDocumentStillWritten) {
    // The files are deleted from the scratch copy made by SetUp, so the fixture itself stays
    // complete for the other tests.
    fs::remove(root.File("root/tresko/pcihex"));
    fs::remove(root.File("root/tresko/allboards.xml"));
    fs::remove(root.File("root/tresko/kvhwsup.xml"));
    ChildResult result = Run({});
    EXPECT_EQ(result.exitCode, 0);
    // Unlike in the golden test, each search begins at the start of the output, so the order of
    // these messages is left open.
    for (const char* line : {"getSystemID:  ERROR opening /root/tresko/kvhwsup.xml, file was not found\n",
                             "lloadAllboards: Error file was not found\n", "loadHex: Error file was not found\n",
                             "   'root/tresko/tzkihwd.sh'  from the console.\n"})
        EXPECT_NE(result.out.find(line), std::string::npos) << line;
    for (const char* line : {"loadAllboards: Error file was not found\n", "CloseHex: Error file was already closed\n"})
        EXPECT_NE(result.err.find(line), std::string::npos) << line;
    std::string document = Document();
    // With its inputs gone the PCI list is empty but its element is still written and the document
    // properly closed. The boot controller's address remains, as the boot order is still there.
    EXPECT_NE(document.find("  <pci>\n  </pci>\n</Kelvora>\n</ServerSystem>\n"), std::string::npos) << document;
    EXPECT_NE(document.find("<busdevfun>02:01.0</busdevfun>"), std::string::npos) << document;
}

// Runs on the default machine directory instead of the one SetUp builds, and checks selected lines
// rather than a golden file.
TEST(TzkhwdDefaultProfile, DescribesTheDefaultMachine) {
    ScratchDir state, root, scratch;
    // No fixture is copied here, so the directory that receives the document has to be made first.
    fs::create_directories(root.File("root/tresko"));
    ChildResult result = RunChild(TZKHWD_PROGRAM, {TZKHWD_PROGRAM}, scratch.path,
                                  {{"SENTRID_MACHINE", std::string(DEFAULT_MACHINE_DIR)},
                                   {"SENTRID_STATE_DIR", state.path},
                                   {"SENTRID_ROOT", root.path},
                                   {"SENTRID_DEBUG_CONSOLE", std::string()}},
                                  scratch.path);
    EXPECT_EQ(result.exitCode, 0);
    std::string document = ReadAll(root.File("root/tresko/kvhwd.xml"));
    for (const char* line : {"  <systemid>410d</systemid> \n", "  <ram>98304</ram>\n", "  <rom>R38 03/14/2023</rom>\n",
                             "  <supportedos>0604</supportedos>\n", "    <size>10236</size>\n", "</ServerSystem>\n"})
        EXPECT_NE(document.find(line), std::string::npos) << line << document;
}

}  // namespace
