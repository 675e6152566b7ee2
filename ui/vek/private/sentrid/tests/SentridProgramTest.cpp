// The sentrid program as a user starts it: from a program directory of its
// own, on simulated machines (SENTRID_MACHINE), with the fixed system paths
// (SENTRID_ROOT) and the machine's state (SENTRID_STATE_DIR) in a scratch
// directory. Checks what it writes and its exit code.
#include "testsupport/ProgramRun.h"
#include "testsupport/FakeCrontab.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/SmbiosBytes.h"

#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace smbiosbytes;

// Binary mode keeps the bytes as they are. A missing file gives an empty string rather than an
// error, so a comparison with expected text then fails and shows nothing read.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string binDirectory = SENTRID_BIN_DIR;
// A job that needs neither an engine nor a daemon: the compare of a file
// with itself, to standard output.
const std::vector<std::string> fileCompare = {"-c", "old.xml", "old.xml", "-t"};
// The first line of a product refusal; the cases below append the details line that must follow
// it.
const std::string notSupported = "Orvane Perceva Diagnostics is not supported on this product.\n";

// Builds a raw table of one type 1 structure and the end marker. In its body {1, 2, 0, 0} the
// first two bytes are string numbers: 1 points to the manufacturer, 2 to the product, and 0 means
// no string. The result is made from the iterators, not from a C string, so that the zero bytes
// inside the table survive.
std::string SystemTable(const std::string& manufacturer, const std::string& product) {
    Bytes table = Join({Structure(1, 0x0100, {1, 2, 0, 0}, {manufacturer, product}), EndOfTable()});
    return std::string(table.begin(), table.end());
}

// The value goes into the attribute as it stands, so the caller gives it in the file's own hex
// form, such as 0x0ABC.
std::string BoardId(const char* value) {
    return std::string("<ports><port address='0x0C82' size='2' value='") + value + "'/></ports>";
}

// What the machine profile holds: empty texts leave a file out.
struct Machine {
    // "default" is a marker compared literally; another non-empty text is written to smbios.bin
    // byte for byte.
    std::string smbios;     // raw table; "default" copies the default profile's (and its ports.xml)
    std::string ports;      // ports.xml
    std::string osRelease;  // root/etc/os-release
};

// A test first calls Describe to set up the machine and then Run to start the program on it; SetUp
// alone leaves the machine profile an empty directory. The files live in the scratch directory,
// which is also the directory the program is started from.
class SentridProgram : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in the order of their declaration, and
    // the two paths below are made from this one.
    ScratchDir scratch;
    std::string program = scratch.File("program");
    std::string machine = scratch.File("machine");

    void SetUp() override {
        fs::create_directories(program);
        fs::create_directories(machine);
        // The program's directory as installed: the program, the XML library
        // its translator opens by name, and the supported-systems file.
        for (const char* file : {"sentrid", "libtextxml.so"})
            fs::create_symlink(binDirectory + "/" + file, program + "/" + file);
        // A copy and not a link, unlike the two files above, because SupportedSystemChecks removes
        // and rewrites it and must leave the build's own file alone.
        fs::copy_file(binDirectory + "/supportedsystems.dat", program + "/supportedsystems.dat");
        // The program directory and the caller's directory are different places here, and both
        // hold this minimal survey under the same name.
        scratch.Write("program/old.xml", "<diagOutput/>");
        scratch.Write("old.xml", "<diagOutput/>");  // in the caller's directory
        // Run puts this bin directory first in PATH, so that -s and -u find the fake crontab
        // before the system's. The schedule test reads the table back from the crontab file named
        // here.
        WriteFakeCrontab(scratch.File("bin"), scratch.File("crontab"), scratch.File("crontab.log"));
    }

    // Starts from an emptied profile, so that nothing of an earlier case stays behind when a test
    // describes several machines in turn.
    void Describe(const Machine& m) {
        fs::remove_all(machine);
        fs::create_directories(machine);
        if (m.smbios == "default")
            for (const char* file : {"smbios.bin", "ports.xml"})
                fs::copy_file(binDirectory + "/machines/default/" + file, machine + "/" + file);
        else if (!m.smbios.empty())
            scratch.Write("machine/smbios.bin", m.smbios);
        // Comes after the copy above so that a text given here wins. With an empty text the
        // default profile keeps its copied ports.xml, while a machine with its own table has no
        // ports.xml, which is how the case of the absent register is made.
        if (!m.ports.empty())
            scratch.Write("machine/ports.xml", m.ports);  // replaces the default's
        // This root belongs to the machine profile; it is not the scratch directory's root that
        // Run passes in SENTRID_ROOT.
        if (!m.osRelease.empty())
            scratch.Write("machine/root/etc/os-release", m.osRelease);
    }

    // A supported-systems file of our own, scrambled as the build writes it.
    void SupportedSystems(const std::string& text) {
        XmlObject document(text);
        // A failed ASSERT leaves only this function, which must return void for it; the calling
        // test records the failure and goes on.
        ASSERT_TRUE(document.SaveToFile(program + "/supportedsystems.dat", true));
    }

    // Takes the arguments by value, so putting the program's path in front leaves the caller's
    // list as it was, and the tests can still name a case by its first argument.
    ChildResult Run(std::vector<std::string> arguments, EnvironmentChanges changes = {}) {
        arguments.insert(arguments.begin(), program + "/sentrid");
        // A fixed environment keeps the caller's own settings from changing a result. An empty
        // string is a variable that is set but empty: the scheduled line tested below carries it
        // as SENTRID_DEBUG_CONSOLE=''.
        EnvironmentChanges settings = {
            {"SENTRID_MACHINE", machine},
            {"SENTRID_ROOT", scratch.File("root")},
            {"SENTRID_STATE_DIR", scratch.File("state")},
            {"SENTRID_DEBUG_CONSOLE", std::string()},
            {"SENTRID_SCRAMBLE_KEY", std::nullopt},
            {"QUILLON", std::nullopt},
            {"SENTRID_CD", std::nullopt},
            {"SENTRID_REQUIRE", std::nullopt},  // the harness's own
            {"LANG", std::string("C")},
            {"LC_ALL", std::nullopt},
            {"PATH", scratch.File("bin") + ":/usr/bin:/bin"},
        };
        // A case's own value replaces the default of the same name, as QUILLON=1 does for the
        // unset QUILLON above.
        for (const auto& change : changes)
            settings[change.first] = change.second;
        // Started from elsewhere: the program finds its own directory.
        return RunChild(arguments[0], arguments, scratch.path, settings, scratch.path);
    }
};

TEST_F(SentridProgram, HelpWritesTheUsageTextByteForByte) {
    std::ifstream usage(SENTRID_USAGE_FILE, std::ios::binary);
    std::string expected((std::istreambuf_iterator<char>(usage)), std::istreambuf_iterator<char>());
    expected += "\n";
    // Pins the length as well: 1643 bytes of usage file and the newline added above. Another
    // length ends the test before a program is started.
    ASSERT_EQ(1644u, expected.size());
    Describe({"", "", ""});  // help comes before any check
    // Help wins wherever it stands, after another option (-rq -h) or before one (-h -x).
    for (std::vector<std::string> arguments :
         std::vector<std::vector<std::string>>{{"-h"}, {"-H"}, {"-?"}, {"-rq", "-h"}, {"-h", "-x"}}) {
        ChildResult result = Run(arguments);
        EXPECT_EQ(0, result.exitCode) << arguments[0];
        EXPECT_EQ(expected, result.out) << arguments[0];
        EXPECT_EQ("", result.err) << arguments[0];
    }
}

TEST_F(SentridProgram, OptionErrorsAreCaptionAndDetailsOnStandardError) {
    Describe({"default", "", ""});
    scratch.Write("existing.xml", "<survey/>");
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"-l", "xx"}, "Invalid language code\nxx\n"},
        {{"-l"}, "Missing language code\n"},
        {{"-v", "0"}, "Invalid verbosity argument\n0\n"},
        {{"-v", "6"}, "Invalid verbosity argument\n6\n"},
        {{"-v", "03"}, "Invalid verbosity argument\n03\n"},
        {{"-s", "0023**"}, "Invalid schedule argument\n0023**\n"},
        {{"-s", "6023***"}, "Invalid schedule argument\n6023***\n"},
        {{"-t", "-o", "x"}, "Cannot mix -t and -o arguments\n"},
        {{"-o", "x", "-t"}, "Cannot mix -t and -o arguments\n"},
        {{"-c", "missing.xml"}, "Input file does not exist\nmissing.xml\n"},
        {{"-c", "old.xml", "now"}, "Input file does not exist\nnow\n"},
        {{"a", "b"}, "Ivalid argument\na\n"},
        // Relative names are in the caller's directory.
        {{"-o", "existing.xml"},
         "Output file already exists. Use '-f' option to overwrite.\n" + scratch.File("existing.xml") + "\n"},
    };
    // The whole of standard error must match, and the argument is told as it was typed: -v 03 is
    // refused as 03, not read as 3.
    for (const Case& c : cases) {
        ChildResult result = Run(c.arguments);
        EXPECT_EQ(1, result.exitCode) << c.arguments[0];
        EXPECT_EQ(c.err, result.err) << c.arguments[0];
        EXPECT_EQ("", result.out) << c.arguments[0];
    }
    // -s schedules even when the -o file exists; -u comes before -w.
    ChildResult scheduled = Run({"-s", "0023***", "-o", "existing.xml"});
    // The schedule is read as minute, hour and three further fields: 0023*** becomes "0 23 * * *".
    // That is why 6023*** is refused above, for minute 60, and 0023** for a missing field.
    EXPECT_EQ(0, scheduled.exitCode) << scheduled.err;
    // The job first changes to the program directory, so the relative -o name has to be written as
    // a full path. It gets -f because the file is already there, and without it the run would end
    // with the "already exists" error. The SENTRID variables that have a value, and PATH, are
    // carried into the line; LANG is not.
    EXPECT_EQ("0 23 * * * (cd " + program + "; true >>scheduledruns.log && exec >>scheduledruns.log; date; PATH='" +
                  scratch.File("bin") + ":/usr/bin:/bin' SENTRID_DEBUG_CONSOLE='' SENTRID_MACHINE=" + machine +
                  " SENTRID_ROOT=" + scratch.File("root") + " SENTRID_STATE_DIR=" + scratch.File("state") +
                  " ./sentrid -o " + scratch.File("existing.xml") + " -f 2>&1; echo \"exit status $?\")\n",
              Read(scratch.File("crontab")));
    ChildResult removed = Run({"-u", "-w"});
    EXPECT_EQ(0, removed.exitCode) << removed.err;
    EXPECT_EQ("", removed.out) << "no daemon was started";
    // Neither the refused -o run nor the scheduling one has written to the file.
    EXPECT_EQ("<survey/>", Read(scratch.File("existing.xml")));
}

// A compare file that is empty or is not a saved survey (a page saved
// from the browser, under any name; another XML document) is told in one
// line naming it, with the exit code of every error; with one file that is
// before any survey is taken (none could be: the machine has no engine).
TEST_F(SentridProgram, ACompareFileThatIsNotASavedSurveyIsToldInOneLine) {
    Describe({"default", "", ""});
    scratch.Write("empty.xml", "");
    scratch.Write("page.xml",
                  "<html><head><title>Survey</title></head>\n<body><table><tr><td>Memory<td>1024 MB</tr>"
                  "</table></body></html>\n");
    // Well-formed XML with a foreign root element, whereas page.xml above has unclosed cells and
    // is no XML; both must get the same message.
    scratch.Write("other.xml", "<html><body/></html>");
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"-c", "empty.xml", "old.xml", "-t"}, "Input file is empty: empty.xml\n"},
        {{"-c", "old.xml", "empty.xml", "-t"}, "Input file is empty: empty.xml\n"},
        {{"-c", "page.xml", "old.xml", "-t"}, "Input file is not a saved survey: page.xml\n"},
        {{"-c", "old.xml", "other.xml", "-t"}, "Input file is not a saved survey: other.xml\n"},
        {{"-c", "empty.xml", "-t"}, "Input file is empty: empty.xml\n"},
        {{"-c", "page.xml", "-t"}, "Input file is not a saved survey: page.xml\n"},
    };
    // The first argument is -c in every case, so the messages name the case by the file after it.
    for (const Case& c : cases) {
        ChildResult result = Run(c.arguments);
        EXPECT_EQ(1, result.exitCode) << c.arguments[1];
        EXPECT_EQ(c.err, result.err) << c.arguments[1];
        EXPECT_EQ("", result.out) << c.arguments[1];
    }
    // The counter-check: with the same options, two files that do hold a diagOutput element are
    // compared without complaint.
    ChildResult same = Run(fileCompare);
    EXPECT_EQ(0, same.exitCode) << same.err;
}

TEST_F(SentridProgram, SupportedSystemChecks) {
    // A machine whose board ID is looked at. The details line shows which check refused it: 0x0ABC
    // ends with "System ID: 0abch", while 0x0D41 passes that check and is then refused by the
    // supported-systems file, without a System ID.
    const std::string refused = SystemTable("M", "Sarveo P");
    // With this product the same 0xFFFF in the port does not matter: the case with acceptAll
    // passes, and the build's file refuses it without naming a System ID.
    const std::string otherLine = SystemTable("Orvane", "Vantor V10");
    const std::string foreignOs = "NAME=\"Foreign OS\"\nVERSION_ID=\"7\"\n";
    const std::string debian = "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n";
    const std::string noSystemInfo = [] {
        Bytes table = Join({Structure(3, 0x0300, {1, 0x17}, {"Orvane"}), EndOfTable()});
        return std::string(table.begin(), table.end());
    }();
    // A condition that is present but empty accepts every machine the cases try it on; a condition
    // that is absent, as in the next text, refuses.
    const std::string acceptAll =
        "<supportedSystems><conditionTest name='supportedMachine'/>"
        "<conditionTest name='supportedOperatingSystem'/></supportedSystems>";
    const std::string noConditions = "<supportedSystems><conditionTest name='other'/></supportedSystems>";

    // clang-format off
    struct Case {
        const char* what;
        Machine machine;
        std::optional<std::string> supportedSystems;  // empty optional: no file; "" the build's
        EnvironmentChanges environment;
        std::vector<std::string> arguments;
        // The exact standard error, or the marker "passes" for a run that must get through the
        // checks.
        std::string err;
    } cases[] = {
        {"the default profile passes", {"default", "", ""}, "", {}, {}, "passes"},
        {"a named Debian 12", {"default", "", debian}, "", {}, {}, "passes"},
        {"refused ID before the file is read", {refused, BoardId("0xFFFF"), debian}, std::nullopt, {}, {},
         notSupported + "Manufacturer: M, Product Name: Sarveo P, System ID: ffffh\n"},
        {"refused ID in lower-case hex", {refused, BoardId("0x0ABC"), debian}, "", {}, {},
         notSupported + "Manufacturer: M, Product Name: Sarveo P, System ID: 0abch\n"},
        {"an absent register is refused", {refused, "", debian}, "", {}, {},
         notSupported + "Manufacturer: M, Product Name: Sarveo P, System ID: ffffh\n"},
        {"a supported ID goes on to the file", {refused, BoardId("0x0D41"), debian}, "", {}, {},
         notSupported + "Manufacturer: M, Product Name: Sarveo P\n"},
        {"no sysInfo", {noSystemInfo, "", debian}, "", {}, {},
         notSupported + "Manufacturer: ???, Product Name: ???\n"},
        {"another product line is refused by the file", {otherLine, BoardId("0xFFFF"), debian}, "", {}, {},
         notSupported + "Manufacturer: Orvane, Product Name: Vantor V10\n"},
        {"another product line never reads the port", {otherLine, BoardId("0xFFFF"), debian}, acceptAll, {}, {},
         "passes"},
        {"no supported-systems file", {"default", "", ""}, std::nullopt, {}, {}, "Missing file\nsupportedsystems.dat\n"},
        {"a file without the conditions refuses", {"default", "", ""}, noConditions, {}, {},
         notSupported + "Manufacturer: Orvane, Product Name: Sarveo RX2200 Gen3\n"},
        {"a foreign operating system", {"default", "", foreignOs}, "", {}, {},
         "Unsupported operating system\nOperating System: Foreign OS, Version: 7\n"},
        {"an os-release without names", {"default", "", "ID=x\n"}, "", {}, {},
         "Unsupported operating system\nOperating System: ???, Version: ???\n"},
        {"anysystem skips both checks", {refused, BoardId("0xFFFF"), foreignOs}, std::nullopt, {}, {"anysystem"},
         "passes"},
        {"QUILLON skips both checks", {refused, BoardId("0xFFFF"), foreignOs}, std::nullopt,
         {{"QUILLON", std::string("1")}}, {}, "passes"},
        {"SENTRID_CD skips the operating-system check", {"default", "", foreignOs}, "",
         {{"SENTRID_CD", std::string("1")}}, {}, "passes"},
        {"SENTRID_CD keeps the product check", {refused, BoardId("0xFFFF"), foreignOs}, "",
         {{"SENTRID_CD", std::string("1")}}, {},
         notSupported + "Manufacturer: M, Product Name: Sarveo P, System ID: ffffh\n"},
        {"options are read before the checks", {refused, BoardId("0xFFFF"), foreignOs}, std::nullopt, {},
         {"-v", "9"}, "Invalid verbosity argument\n9\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        Describe(c.machine);
        // Needed before each case: copy_file fails when its target exists, and a case without a
        // file must not find the one of the case before.
        fs::remove(program + "/supportedsystems.dat");
        if (c.supportedSystems && c.supportedSystems->empty())
            fs::copy_file(binDirectory + "/supportedsystems.dat", program + "/supportedsystems.dat");
        else if (c.supportedSystems)
            SupportedSystems(*c.supportedSystems);
        std::vector<std::string> arguments = c.arguments;
        // A run that gets past the checks needs a job that ends by itself, so the file compare is
        // added after the case's own arguments: "anysystem" becomes "anysystem -c old.xml old.xml
        // -t". A refused case runs without it.
        if (c.err == "passes")
            arguments.insert(arguments.end(), fileCompare.begin(), fileCompare.end());
        ChildResult result = Run(arguments, c.environment);
        if (c.err == "passes") {
            EXPECT_EQ(0, result.exitCode) << c.what << ": " << result.err;
            EXPECT_EQ("", result.err) << c.what;
            // Exit code 0 alone would not show that the compare took place; its output names the
            // second file.
            EXPECT_NE(result.out.find("compareFile2=\"old.xml\""), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(1, result.exitCode) << c.what;
            EXPECT_EQ(c.err, result.err) << c.what;
        }
    }
}

}  // namespace
