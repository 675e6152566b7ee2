// How profiles and their tests become scripts, one small profile document
// and survey per case, the script compared byte for byte.
#include "Utils/plancast/tests/PlancastStation.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using plancasttest::Station;

namespace {

// Runs plancast once for each row of a table and compares the script it writes with the text in
// the row. A row holds a profile document and the name and text of the script; the survey is the
// same for every row. ScriptTest writes configuration, survey and document into a station of its
// own, runs the program on the document and only then reads the script back. Profile and Script
// supply the wrapping markup, so a row shows just what it is about.
const char* const survey =
    R"(<diagOutput type="idResult"><category name="one"><device name="d1" class="x"/><device name="e" class="y"/>)"
    R"(<device name="d2" class="x"/><device name="o'b&amp;c&lt;d" class="y"/><device name="floppy" class="z"/>)"
    R"(<device name="d3" class="x"/></category><category name="two"><device name="d4" class="x"/></category>)"
    R"(</diagOutput>)";

struct ScriptCase {
    // Becomes part of the gtest name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    std::string document;  // the profile document
    // The profile's abbreviation plus ".xml"; a profile without one gives just ".xml".
    std::string script;    // the name of the script written
    std::string expected;  // its text
};

std::string Profile(const std::string& body) {
    return "<profiles><profile abbrev=\"s\">" + body + "</profile></profiles>";
}
// Both arguments go in as they are: attributes must start with a space, and tests must be whole
// lines, already escaped and indented. Without tests the element closes itself, as in
// "<diagRun/>".
std::string Script(const std::string& attributes, const std::string& tests) {
    return "<diagRun" + attributes + (tests.empty() ? "/>\n" : ">\n" + tests + "</diagRun>\n");
}

// Totals are hours times 3600 plus minutes times 60. 1000000 hours give 3600000000, already more
// than an int holds. 99999999999 hours count as 2147483647, so with one minute the total is
// 2147483647 * 3600 + 60 = 7730941129260, while the TestHrs attribute keeps its text. "90min"
// counts as 90.
std::vector<ScriptCase> ScriptCases() {
    return {
        // Times are added in 64 bits; a value beyond int stops at its end.
        {"LargeHoursStayPositive", Profile(R"(<parameter keyword="TestHrs" value="1000000"/>)"), "s.xml",
         Script(R"( TestHrs="1000000" totalTestTime="3600000000")", "")},
        {"HoursBeyondIntStopAtItsEnd",
         Profile(R"(<parameter keyword="TestHrs" value="99999999999"/><parameter keyword="TestMins" value="1"/>)"),
         "s.xml", Script(R"( TestHrs="99999999999" TestMins="1" totalTestTime="7730941129260")", "")},
        {"MinutesAlone", Profile(R"(<parameter keyword="TestMins" value="90min"/>)"), "s.xml",
         Script(R"( TestMins="90min" totalTestTime="5400")", "")},
        {"NegativeHoursAsGiven", Profile(R"(<parameter keyword="TestHrs" value="-1"/>)"), "s.xml",
         Script(R"( TestHrs="-1" totalTestTime="-3600")", "")},
        {"DeployAllStaysInTheCategory", Profile(R"(<runTest device="d2" deployAll="1" component="c"/>)"), "s.xml",
         Script("",
                "  <runTest device=\"d1\" deployAll=\"1\" component=\"c.so\"/>\n"
                "  <runTest device=\"d2\" deployAll=\"1\" component=\"c.so\"/>\n"
                "  <runTest device=\"d3\" deployAll=\"1\" component=\"c.so\"/>\n")},
        {"DeployAllOfAMissingDeviceIsOneCopy", Profile(R"(<runTest device="gone" deployAll="1" component="c"/>)"),
         "s.xml", Script("", "  <runTest device=\"gone\" deployAll=\"1\" component=\"c.so\"/>\n")},
        // Device names match exactly, special characters included.
        {"DeviceNameWithSpecialCharacters", Profile(R"(<runTest device="o'b&amp;c&lt;d" required="1" component="c"/>)"),
         "s.xml", Script("", "  <runTest device=\"o&apos;b&amp;c&lt;d\" required=\"1\" component=\"c.so\"/>\n")},
        // "floppy" is looked up as "fd", which this survey lacks.
        {"FloppyIsLookedUpAsFd", Profile(R"(<runTest device="floppy" required="1" component="c"/>)"), "s.xml",
         Script("", "")},
        {"ParameterReplacesAnAttributeInPlace",
         Profile(R"(<runTest test="a" retries="3" component="c" device="d1"><parameter keyword="retries" value="1"/>)"
                 R"(<parameter keyword="extra" value="e"/></runTest>)"),
         "s.xml", Script("", "  <runTest test=\"a\" retries=\"1\" device=\"d1\" component=\"c.so\" extra=\"e\"/>\n")},
        {"WithoutComponentTheExtensionAlone", Profile(R"(<runTest device="d1"/>)"), "s.xml",
         Script("", "  <runTest device=\"d1\" component=\".so\"/>\n")},
        {"ProductOfTheContainingElement",
         R"(<profiles product="A"><if product="B"><profile abbrev="s" keyword="K"/></if></profiles>)", "s.xml",
         Script(R"( caption="K" product="B")", "")},
        {"NoAbbreviation", R"(<profiles><profile/></profiles>)", ".xml", Script("", "")},
        {"TestsAfterTheLastProfileAreWrittenNowhere",
         R"(<profiles><profile abbrev="s"/><runTest device="d1" component="c"/></profiles>)", "s.xml", Script("", "")},
    };
}

// A failing case is shown by its name.
void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

class ScriptTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptTest, ScriptIsWrittenAsTheCaseSays) {
    const ScriptCase& c = GetParam();
    Station station;
    // With no src element in the configuration, the script is expected directly in the station,
    // not in a subdirectory.
    station.Write("diagconfig.xml", "<diagConfig/>");
    station.Write("act_cfg.xml", survey);
    station.Write("p.xml", c.document);
    ChildResult result = station.Run({"p.xml"});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");
    // A run that writes its script ends with 1, not 0. The check on the error output comes first
    // and does not stop the test, so its text is still shown when the exit code is wrong.
    ASSERT_EQ(result.exitCode, 1);
    EXPECT_EQ(station.Read(c.script), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Plancast, ScriptTest, testing::ValuesIn(ScriptCases()),
                         [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

}  // namespace
