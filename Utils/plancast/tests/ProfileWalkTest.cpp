// The profile walk and its conditions: a small profile per case, run by
// the plancast program over a small survey; the result is the list of the
// tests in the profile's script and what the profile's commands left in
// the file "marks".
#include "Utils/plancast/tests/PlancastStation.h"
#include "Utils/plancast/lib/XmlFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

using plancasttest::Station;

namespace {

const char* const survey = R"(<diagOutput type="idResult"><category name="system"><structure name="system">)"
                           R"(<property name="serialNumber" value="SN-1"/></structure>)"
                           R"(<device name="eth0" class="net" description="first"/></category></diagOutput>)";
// Another survey-shaped file that variables name.
const char* const other = R"(<survey><category><device class="disk" description="Spindle"/>)"
                          R"(<device class="net" description="Gigabit adapter"><property name="speed" value="1000"/>)"
                          R"(</device></category></survey>)";
const char* const changed =
    R"(<survey><category><device class="net" description="Other adapter"/></category></survey>)";
// Two file tests, one true and one false.
const char* const yesNo = R"(<primaryxpr keyword="yes" variable="FileExists" string="here.txt"/>)"
                          R"(<primaryxpr keyword="no" variable="FileExists" string="gone.txt"/>)";
const char* const serialIs = R"(option1="category/structure/property[@name='serialNumber']/@value")";

struct WalkCase {
    std::string name;
    std::string definitions;  // children of the profile document's root
    std::string body;         // children of the profile
    std::string tests;        // the script's tests, by their `test` attribute
    std::string marks;        // what the commands wrote
};

// The tests of a script, by their `test` attributes, joined with ",".
std::string ScriptTests(const std::string& path) {
    std::unique_ptr<xml::XmlDocument> script(xml::ReadXmlFile(path, false));
    if (!script)
        return "(no script)";
    std::string tests;
    for (const xml::XmlElement* test : script->FindElements("runTest"))
        tests += (tests.empty() ? "" : ",") + test->GetAttributeValue("test", "?");
    return tests;
}

std::string And(const std::string& conditions) { return "<and>" + conditions + R"(<runTest test="a"/></and>)"; }
std::string Equal(const std::string& serial) {
    return std::string("<equal ") + serialIs + " option2=\"" + serial + "\"/>";
}
std::string Expression(const std::string& keyword) { return "<expression keyword=\"" + keyword + "\"/>"; }

std::vector<WalkCase> GateCases() {
    struct Gate {
        const char* gate;
        const char* none;
        const char* allFalse;
        const char* oneTrue;
    };
    // What each gate gives without references, over false ones and over a
    // true one ("a" when true).
    const Gate gates[] = {{"NOR", "a", "a", ""},
                          {"OR", "a", "", "a"},
                          {"AND", "a", "", "a"},
                          {"NAND", "a", "a", ""},
                          {"XOR", "a", "", "a"}};
    std::vector<WalkCase> cases;
    for (const Gate& g : gates) {
        auto logical = [&g](const std::string& references) {
            return std::string(yesNo) + "<logicalxpr keyword=\"g\" gate=\"" + g.gate + "\">" + references +
                   "</logicalxpr>";
        };
        std::string gate = g.gate;
        cases.push_back({"Gate" + gate + "WithoutReferences", logical(""), And(Expression("g")), g.none, ""});
        // Any element name serves as a reference.
        cases.push_back({"Gate" + gate + "OverFalseReferences",
                         logical(R"(<referencexpr keyword="no"/><ref keyword="no"/>)"), And(Expression("g")),
                         g.allFalse, ""});
        cases.push_back({"Gate" + gate + "OverATrueReference", logical(R"(<referencexpr keyword="yes"/>)"),
                         And(Expression("g")), g.oneTrue, ""});
    }
    return cases;
}

std::vector<WalkCase> WalkCases() {
    const std::string classVariable = R"(<variable keyword="v" filename="other.xml" section="net"/>)";
    auto primary = [](const std::string& variable, const std::string& string, const std::string& relation) {
        return "<primaryxpr keyword=\"k\" variable=\"" + variable + "\" string=\"" + string + "\" relation=\"" +
               relation + "\"/>";
    };
    std::vector<WalkCase> cases = {
        // Commands: the value is the status, so success is false.
        {"SpawnThatSucceedsIsFalse", "", And(R"(<spawn executable="true"/>)"), "", ""},
        {"SpawnExitingThreeIsTrue", "", And(R"(<spawn executable="exit 3"/>)"), "a", ""},
        {"SpawnKeepsShellSyntax", "", And(R"(<spawn executable="echo one &gt;&gt; marks; echo two &gt;&gt; marks"/>)"),
         "", "one\ntwo\n"},
        {"SpawnSignalledIsTrue", "", And(R"(<spawn executable="kill -TERM $$"/>)"), "a", ""},
        // Survey values.
        {"EqualWithTheSurveyValue", "", And(Equal("SN-1")), "a", ""},
        {"EqualWithAnotherValue", "", And(Equal("SN-2")), "", ""},
        {"EqualFindingNothingIsFalseEvenForEmpty", "", And(R"(<equal option1="category/none/@value" option2=""/>)"), "",
         ""},
        // Files.
        {"FileWithoutOptions", "", And(R"(<file file="here.txt"/>)"), "a", ""},
        {"FileWithMatchingOptions", "",
         And(std::string(R"(<file file="here.txt" )") + serialIs + R"( option2="SN-1"/>)"), "a", ""},
        {"FileWithOtherOptions", "", And(std::string(R"(<file file="here.txt" )") + serialIs + R"( option2="SN-2"/>)"),
         "", ""},
        {"MissingFileWhateverTheOptions", "",
         And(std::string(R"(<file file="gone.txt" )") + serialIs + R"( option2="SN-1"/>)"), "", ""},
        {"MissingFileWithoutOptions", "", And(R"(<file file="gone.txt"/>)"), "", ""},
        // Definitions that expressions name.
        {"FileExistsTrue", primary("FileExists", "here.txt", ""), And(Expression("k")), "a", ""},
        {"FileExistsFalse", primary("FileExists", "gone.txt", ""), And(Expression("k")), "", ""},
        {"VariableOfADeviceClass", classVariable + primary("v", "Gigabit adapter", "EqualsExact"), And(Expression("k")),
         "a", ""},
        {"VariableOfADeviceProperty",
         R"(<variable keyword="v" filename="other.xml" section="net" keyname="speed"/>)" +
             primary("v", "00", "ContainsExact"),
         And(Expression("k")), "a", ""},
        {"VariableWithAPathAsSection",
         R"(<variable keyword="v" filename="other.xml" section="category/device/@class"/>)" +
             primary("v", "disk", "EqualsExact"),
         And(Expression("k")), "a", ""},
        {"ContainsWithAnEmptyString", classVariable + primary("v", "", "ContainsExact"), And(Expression("k")), "a", ""},
        {"UnknownRelation", classVariable + primary("v", "Gigabit adapter", "Equals"), And(Expression("k")), "", ""},
        {"EmptySection",
         R"(<variable keyword="v" filename="other.xml" section=""/>)" + primary("v", "Gigabit adapter", "EqualsExact"),
         And(Expression("k")), "", ""},
        {"VariableFileMissing",
         R"(<variable keyword="v" filename="gone.xml" section="net"/>)" +
             primary("v", "Gigabit adapter", "EqualsExact"),
         And(Expression("k")), "", ""},
        {"NoVariableDefinition", primary("v", "Gigabit adapter", "EqualsExact"), And(Expression("k")), "", ""},
        // The file is read again at the second evaluation, after the
        // command between them has changed it.
        {"VariableFileReadAnew", classVariable + primary("v", "Gigabit adapter", "EqualsExact"),
         And(Expression("k") + R"(<spawn executable="cp changed.xml other.xml; exit 1"/>)" + Expression("k")), "", ""},
        {"VariableFileUnchanged", classVariable + primary("v", "Gigabit adapter", "EqualsExact"),
         And(Expression("k") + R"(<spawn executable="exit 1"/>)" + Expression("k")), "a", ""},
        {"ExpressionPrefersPrimary",
         std::string(yesNo) + R"(<logicalxpr keyword="k" gate="AND"><r keyword="no"/></logicalxpr>)" +
             primary("FileExists", "here.txt", ""),
         And(Expression("k")), "a", ""},
        {"ExpressionWithoutDefinition", yesNo, And(Expression("nothing")), "", ""},
        {"ReferenceToALogicalDefinitionIsFalse",
         std::string(yesNo) + R"(<logicalxpr keyword="inner" gate="OR"><r keyword="yes"/></logicalxpr>)" +
             R"(<logicalxpr keyword="k" gate="OR"><r keyword="inner"/></logicalxpr>)",
         And(Expression("k")), "", ""},
        // Keywords match exactly, special characters included.
        {"KeywordWithSpecialCharacters",
         R"(<primaryxpr keyword="o'b&amp;c&lt;d&quot;" variable="FileExists" string="here.txt"/>)",
         And(R"(<expression keyword="o'b&amp;c&lt;d&quot;"/>)"), "a", ""},
        // Containers.
        {"LoopOfTwo", "", R"(<loop value="2"><runTest test="a"/></loop>)", "a,a", ""},
        {"LoopNotANumber", "", R"(<loop value="abc"><runTest test="a"/></loop>)", "", ""},
        {"LoopNegative", "", R"(<loop value="-2"><runTest test="a"/></loop>)", "", ""},
        {"LoopWithoutPassesIsTrue", "", And(R"(<loop value="0"/>)"), "a", ""},
        {"ConditionInALoopActsOnce", "",
         R"(<loop value="3"><condition><runTest test="a"/><spawn executable="echo x &gt;&gt; marks"/>)"
         R"(</condition><runTest test="b"/></loop>)",
         "a,b,b,b", "x\n"},
        {"ConditionGivesItsLastChildsValue", "",
         And("<condition>" + Equal("SN-2") + R"(<spawn executable="exit 2"/></condition>)"), "a", ""},
        {"ConditionHandlesEveryChild", "",
         And(R"(<condition><spawn executable="echo 1 &gt;&gt; marks"/>)" + Equal("SN-2") +
             R"(<spawn executable="echo 2 &gt;&gt; marks"/>)" + Equal("SN-2") + "</condition>"),
         "", "1\n2\n"},
        {"AndStopsAtItsFirstFalseChild", "", And(Equal("SN-2") + R"(<spawn executable="echo x &gt;&gt; marks"/>)"), "",
         ""},
        {"AndLetsTestsThroughWhileTrue", "",
         R"(<and><runTest test="b"/>)" + Equal("SN-2") + R"(<runTest test="c"/></and>)", "b", ""},
        {"AndPassesOverLoopsAndGroups", "",
         R"(<and><loop value="1"><runTest test="b"/></loop><if><runTest test="c"/></if><runTest test="a"/></and>)", "a",
         ""},
        // An `and` passes over an `or`; a `condition` takes its value.
        {"OrEndsAtItsFirstTrueChild", "",
         And(R"(<condition><or><spawn executable="true"/><spawn executable="exit 1"/>)"
             R"(<spawn executable="echo x &gt;&gt; marks"/></or></condition>)"),
         "a", ""},
        {"OrAllFalse", "", And("<condition><or>" + Equal("SN-2") + R"(<spawn executable="true"/></or></condition>)"),
         "", ""},
        {"AndPassesOverOr", "", And("<or>" + Equal("SN-2") + "</or>"), "a", ""},
        {"OrWalksDevicesAndPassesOverTests", "", R"(<or><runTest test="b"/><device><runTest test="a"/></device></or>)",
         "a", ""},
        {"GroupsAreWalked", "", R"(<if><device><runTest test="a"/></device></if><runTest test="b"/>)", "a,b", ""},
        {"ConditionsAtTheTopActForTheirEffects", "",
         R"(<spawn executable="echo x &gt;&gt; marks"/><equal option1="x" option2="y"/><runTest test="a"/>)", "a",
         "x\n"},
        {"CommentsAndTextArePassedOver", "",
         And(R"(<!-- comment -->text<![CDATA[<runTest test="b"/>]]><?note x="1"?>)" + Equal("SN-1") + "more"), "a", ""},
    };
    for (const WalkCase& gate : GateCases())
        cases.push_back(gate);
    return cases;
}

// A failing case is shown by its name.
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

class WalkTest : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, ScriptHoldsTheTestsLetThrough) {
    const WalkCase& c = GetParam();
    Station station;
    station.Write("diagconfig.xml", "<diagConfig/>");
    station.Write("act_cfg.xml", survey);
    station.Write("here.txt", "");
    station.Write("other.xml", other);
    station.Write("changed.xml", changed);
    station.Write("p.xml", "<profiles>" + c.definitions + "<profile abbrev=\"s\">" + c.body + "</profile></profiles>");
    ChildResult result = station.Run({"p.xml"});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(result.exitCode, 1);
    EXPECT_EQ(ScriptTests(station.Path("s.xml")), c.tests);
    EXPECT_EQ(station.Read("marks"), c.marks);
}

INSTANTIATE_TEST_SUITE_P(Plancast, WalkTest, testing::ValuesIn(WalkCases()),
                         [](const testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

}  // namespace
