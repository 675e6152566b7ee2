// tzkev run as a program on simulated machines: its listing document, the
// writes from text and hexadecimal digits, the usage text and the line of
// four or more arguments, and a foreign ROM.
#include "platform/jvrcommon/rom/EnvironmentStore.h"

#include "testsupport/BootCdFixture.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/ScratchMachine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Starts the built program as a child process on a scratch machine and compares its standard
// output, error output and exit code with exact text. Where a case names a variable, the test then
// reads the environment store from its own process to see what the run left there. The head and
// tail strings frame the listing that ALL prints, while a single variable is shown as its bare
// element. Failures are expected to show in the text, as the exit code stays 0.
const std::string head =
    "<TreskoServers xmlns:xsi=\"http://www.w3.org/2000/10/XMLSchema-instance\" "
    "xsi:noNamespaceSchemaLocation=\"kvev.xsd\">\n   <nvram>\n";
const std::string tail = "   </nvram>\n</TreskoServers>\n";
const std::string usage = "\nUsage: tzkev EVNAME [NumberOfBytes  [[0x]number string  ] || [char string]]\n";

class Tzkev : public ::testing::Test, protected ScratchMachine {
protected:
    void SetUp() override { ASSERT_TRUE(MakeRomImage("default", profile.File("rom.bin"))); }

    // Puts the program's path in front as argument 0, so tzkev sees one argument more than the
    // list holds: an empty list gives argc 1 and the usage text.
    ChildResult Run(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {TZKEV_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunChild(TZKEV_PROGRAM, argv, scratch.path, {{"SENTRID_DEBUG_CONSOLE", std::string()}}, scratch.path);
    }

    ScratchDir scratch;
};

TEST_F(Tzkev, CommandLineCases) {
    const std::string hln = "      <ev name=\"TKHLN\">ENG</ev>\n";
    // Holds the same three bytes as TKHLN but is shown in hexadecimal, so the form depends on the
    // variable and not on its content.
    const std::string pid = "      <ev name=\"TKPID\">0x454E47</ev>\n";
    // The bytes 6 and 5 are shown in stored order, two digits each.
    const std::string os = "      <ev name=\"TKHOS\">0x0605</ev>\n";
    // Each row is one command line with its expected streams and, if wanted, the variable
    // afterwards. "TKTEST 0" must leave an existing variable with no bytes, while "TKTEST 5"
    // prints the usage and creates nothing. A count of 131 is one more than the value buffer
    // holds, and a count of 3 asks for six digits where four are given.
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
        const char* variable;                       // checked afterwards, if any
        // An empty vector and no value are different: the first is a variable of length 0, the
        // second a variable that must not exist.
        std::optional<std::vector<uint8_t>> value;  // empty: the variable does not exist
    } cases[] = {
        {{"ALL"}, head + hln + pid + os + tail, "", nullptr, {}},
        {{"all"}, head + hln + pid + os + tail, "", nullptr, {}},
        {{"fall"}, head + hln + pid + os + tail, "", nullptr, {}},
        {{"TKHLN", "3", "ENG"}, hln, "", "TKHLN", Bytes("ENG")},
        {{"TKHLN", "9", "ENG"}, hln, "", "TKHLN", Bytes("ENG")},
        {{"tkhln", "3", "eng"}, "      <ev name=\"TKHLN\">eng</ev>\n", "", "TKHLN", Bytes("eng")},
        {{"TKPID"}, pid, "", nullptr, {}},
        {{"hlnx"}, "", "", nullptr, {}},
        {{"TKHORD", "2", "0x0a1B"},
         "      <ev name=\"TKHORD\">0x0A1B</ev>\n",
         "",
         "TKHORD",
         std::vector<uint8_t>{0x0A, 0x1B}},
        {{"TKTEST", "0"}, "", "", "TKTEST", std::vector<uint8_t>{}},
        {{"TKTEST", "5"}, "", usage, "TKTEST", std::nullopt},
        {{}, "", usage, nullptr, {}},
        {{"TKHORD", "131", "0x00"}, "", usage, "TKHORD", std::nullopt},
        {{"TKHORD", "3", "0x0a1B"}, "", usage, "TKHORD", std::nullopt},
        {{"a", "b", "c", "d"}, "default 5 a b c d\n", "", nullptr, {}},
        {{"a", "", "c", "d", "e"}, "default 6 a c d\n", "", nullptr, {}},
        {{"test"}, hln + os, "", nullptr, {}},
    };
    for (const Case& c : cases) {
        std::string what = "tzkev";
        for (const std::string& argument : c.arguments)
            what += " '" + argument + "'";
        // Written again for each row, together with the removal below, so that what one command
        // line writes cannot change the listing expected from a later one.
        profile.Write("ev.xml", EvDocument({{"TKHLN", Bytes("ENG")}, {"TKPID", Bytes("ENG")}, {"TKHOS", {6, 5}}}));
        // The result is ignored, since the file need not be there.
        std::remove(state.File("ev.xml").c_str());

        ChildResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << what;
        EXPECT_EQ(result.out, c.out) << what;
        EXPECT_EQ(result.err, c.err) << what;
        if (c.variable) {
            std::vector<uint8_t> value;
            bool exists = ReadEnvironmentVariable(c.variable, value);
            // Compared first, so that a variable which should not exist fails here without its
            // value being looked at.
            EXPECT_EQ(exists, c.value.has_value()) << what;
            if (exists && c.value) {
                EXPECT_EQ(value, *c.value) << what;
            }
        }
    }
}

TEST_F(Tzkev, ListingWithoutVariablesIsHeadAndTail) {
    profile.Write("ev.xml", EvDocument({}));
    ChildResult result = Run({"ALL"});
    // With no elements between them the two frame strings must still be printed, directly after
    // each other.
    EXPECT_EQ(result.out, head + tail);
    EXPECT_EQ(result.exitCode, 0);
}

TEST_F(Tzkev, ForeignRomPrintsTheConstructorsTextOnceAndEachCallsText) {
    // The default image from SetUp is replaced before the child starts, because the program builds
    // its ev object from it.
    ASSERT_TRUE(MakeRomImage("foreign", profile.File("rom.bin")));
    profile.Write("ev.xml", EvDocument({{"TKHLN", Bytes("ENG")}}));
    const std::string constructor = "ev::ev        This is not a Tresko Server\n";
    const std::string call = "ev::romcall     This is not a Tresko Server\n";
    // One call line is enough here: showing a variable makes a single ROM call.
    EXPECT_EQ(Run({"TKHLN"}).out, constructor + "SetNameError: Not Enough free memory for source buffer.\n" + call);
    // The call's message lands between head and tail, as the listing prints its frame even when
    // the ROM refuses.
    EXPECT_EQ(Run({"ALL"}).out, constructor + head + call + tail);
    ChildResult write = Run({"TKHLN", "3", "FRE"});
    // A write reports five times: the constructor, the name, the value, then one ROM call for
    // writing and one for displaying.
    EXPECT_EQ(write.out, constructor + "SetNameError: Not Enough free memory for source buffer.\n" +
                             "ev::SetValue(char *)   Error: Not Enough free memory for source buffer.\n" + call + call);
    EXPECT_EQ(write.exitCode, 0);
    std::vector<uint8_t> value;
    // The messages alone would not show that the write had no effect, so the old value is checked
    // in the store.
    ASSERT_TRUE(ReadEnvironmentVariable("TKHLN", value));
    EXPECT_EQ(value, Bytes("ENG"));
}

// Uses no fixture, because it needs the default machine's directory and not a scratch one. The
// state directory is still a fresh one of its own, so earlier runs cannot influence the listing.
TEST(TzkevDefaultProfile, ListsTheDefaultMachinesVariables) {
    ScratchDir state, scratch;
    ChildResult result = RunChild(TZKEV_PROGRAM, {TZKEV_PROGRAM, "all"}, scratch.path,
                                  {{"SENTRID_MACHINE", std::string(DEFAULT_MACHINE_DIR)},
                                   {"SENTRID_STATE_DIR", state.path},
                                   {"SENTRID_DEBUG_CONSOLE", std::string()}},
                                  scratch.path);
    EXPECT_EQ(result.out, head + "      <ev name=\"TKHOS\">0x04060000</ev>\n" + tail);
    EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
