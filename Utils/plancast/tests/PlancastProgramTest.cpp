// The plancast program as the station starts it: its command line, the
// files it reads and in which order, how it ends, and the floppy.
#include "Utils/plancast/tests/PlancastStation.h"
#include "Utils/plancast/lib/XmlDocument.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

using plancasttest::Station;

namespace {

const char* const survey =
    "<diagOutput type=\"idResult\"><category name=\"system\"><structure name=\"system\">"
    "<property name=\"serialNumber\" value=\"SN-4711\"/></structure>"
    "<device name=\"fd\" class=\"floppyDrive\"/></category></diagOutput>";
const char* const oneProfile =
    "<profiles><profile keyword=\"Burn-in\" abbrev=\"burn\"><runTest component=\"libx\" device=\"fd\" "
    "test=\"t\"/></profile></profiles>";
const char* const oldList = "<factory station=\"0\" serialnum=\"old\"/>";
const char* const brokenText = "<profiles><profile></profiles>";

// The parser's own message for a text it rejects.
std::string ParserMessage(const std::string& text) {
    try {
        xml::XmlDocument document;
        document.Parse(text, true);
    } catch (const xml::XmlParsingError& error) {
        return error.what();
    }
    return "(accepted)";
}

struct EntryCase {
    const char* name;
    std::map<std::string, std::string> files;  // written before the run
    std::vector<std::string> arguments;
    int status;
    std::string err;
    std::map<std::string, std::string> after;  // files and their text afterwards
    std::vector<std::string> absent;           // files that must not exist
};

std::map<std::string, std::string> Station0(const std::string& config) {
    return {{"diagconfig.xml", config}, {"act_cfg.xml", survey}, {"p.xml", oneProfile}, {"factory.xml", oldList}};
}

const char* const withPrefix = "<diagConfig><src path=\"out/\" name=\"out/factory.xml\"/></diagConfig>";

std::vector<EntryCase> EntryCases() {
    const std::string usage = "Syntax: plancast [src filename]\n";
    const std::string burn =
        "<diagRun caption=\"Burn-in\">\n  <runTest device=\"fd\" test=\"t\" component=\"libx.so\"/>"
        "\n</diagRun>\n";
    std::map<std::string, std::string> brokenProfile = Station0(withPrefix);
    brokenProfile["p.xml"] = brokenText;
    std::map<std::string, std::string> brokenVariable = Station0(withPrefix);
    brokenVariable["p.xml"] =
        "<profiles><variable keyword=\"v\" filename=\"other.xml\" section=\"x\"/>"
        "<primaryxpr keyword=\"k\" variable=\"v\" string=\"s\" relation=\"EqualsExact\"/>"
        "<profile abbrev=\"a\"/><profile abbrev=\"b\"><expression keyword=\"k\"/></profile></profiles>";
    brokenVariable["other.xml"] = brokenText;
    std::map<std::string, std::string> zeroConfig = Station0("");
    std::map<std::string, std::string> noSurvey = Station0(withPrefix);
    noSurvey.erase("act_cfg.xml");
    std::map<std::string, std::string> noProfiles = Station0("<diagConfig/>");
    noProfiles["p.xml"] = "<profiles><!-- none yet --><variable keyword=\"v\"/></profiles>";
    return {
        {"NoArgument", Station0(withPrefix), {}, 0, "Missing xml document argument\n", {}, {"out/factory.xml"}},
        {"UsageAlone", {}, {"-?"}, 1, usage, {}, {"factory.xml"}},
        {"UsageInsideTheArgument", {}, {"x-?y", "more"}, 1, usage, {}, {"factory.xml"}},
        {"ZeroByteConfiguration", zeroConfig, {"p.xml"}, 0, "Missing diagconfig.xml\n", {{"factory.xml", oldList}}, {}},
        {"MissingProfile", Station0(withPrefix), {"nothing.xml"}, 0, "Missing xml document\n", {}, {"out/factory.xml"}},
        {"MissingSurvey", noSurvey, {"p.xml"}, 0, "Missing idResult\n", {}, {"out/factory.xml", "out/burn.xml"}},
        {"ProfileTheParserRejects",
         brokenProfile,
         {"p.xml"},
         0,
         ParserMessage(brokenText) + "\n",
         {{"factory.xml", oldList}},
         {"out/factory.xml"}},
        // The first profile's script is written; the list is not.
        {"VariableFileTheParserRejects",
         brokenVariable,
         {"p.xml"},
         0,
         ParserMessage(brokenText) + "\n",
         {{"out/a.xml", "<diagRun/>\n"}},
         {"out/factory.xml", "out/b.xml"}},
        {"NoSourceWritesBareNames",
         Station0("<diagConfig><logDirectory name=\"x\"/></diagConfig>"),
         {"p.xml"},
         1,
         "",
         {{"burn.xml", burn},
          {"factory.xml",
           "<factory station=\"0\" serialnum=\"SN-4711\">\n  <src name=\"burn.xml\" caption=\"Burn-in\" "
           "station=\"0\"/>\n</factory>\n"}},
         {}},
        {"SourceWithoutPath",
         Station0("<diagConfig><src name=\"factory.xml\"/></diagConfig>"),
         {"p.xml"},
         1,
         "",
         {{"burn.xml", burn}},
         {}},
        {"NoProfileGivesTheRootAlone",
         noProfiles,
         {"p.xml"},
         1,
         "",
         {{"factory.xml", "<factory station=\"0\" serialnum=\"SN-4711\"/>\n"}},
         {}},
        {"PrefixGivesTheOutputDirectory",
         Station0(withPrefix),
         {"p.xml"},
         1,
         "",
         {{"out/burn.xml", burn}, {"factory.xml", oldList}},
         {"burn.xml"}},
    };
}

// A failing case is shown by its name.
void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

class EntryTest : public testing::TestWithParam<EntryCase> {};

TEST_P(EntryTest, EndsAsTheCaseSays) {
    const EntryCase& c = GetParam();
    Station station;
    for (const auto& file : c.files)
        station.Write(file.first, file.second);
    ChildResult result = station.Run(c.arguments);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    for (const auto& file : c.after)
        EXPECT_EQ(station.Read(file.first), file.second) << file.first;
    for (const std::string& name : c.absent)
        EXPECT_FALSE(station.Has(name)) << name;
    // Without the floppy prefix nothing is mounted.
    EXPECT_EQ(station.Calls(), "");
}

INSTANTIATE_TEST_SUITE_P(Plancast, EntryTest, testing::ValuesIn(EntryCases()),
                         [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

// The configuration that puts the output on the floppy, under the root
// prefix of the scratch directory.
std::string FloppyConfig(const Station& station) {
    return "<diagConfig><src path=\"" + station.FloppyDirectory() + "/\"/></diagConfig>";
}

TEST(PlancastFloppyTest, MountsBeforeTheProfileIsReadAndUnmountsAfterTheListIsWritten) {
    Station station;
    station.Write("diagconfig.xml", FloppyConfig(station));
    station.Write("act_cfg.xml", survey);
    // The profile exists only once the floppy is mounted.
    station.StageOnDisk(oneProfile);
    ChildResult result = station.Run({station.FloppyDirectory() + "/staged.xml"});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 1);
    std::string mountPoint = station.Path("root/mnt/floppy");
    EXPECT_EQ(station.Calls(), "mount " + mountPoint + "\numount " + mountPoint + " (factory.xml written)\n");
    EXPECT_EQ(plancasttest::ReadFile(mountPoint + "/factory.xml"),
              "<factory station=\"0\" serialnum=\"SN-4711\">\n  <src name=\"" + mountPoint +
                  "/burn.xml\" caption=\"Burn-in\" station=\"0\"/>\n</factory>\n");
}

// A failed run ends without unmounting: the floppy stays mounted.
TEST(PlancastFloppyTest, AFailedRunLeavesTheFloppyMounted) {
    struct FailureCase {
        const char* what;
        bool survey;
        bool profile;
        std::string err;
    };
    for (const FailureCase& c : {FailureCase{"no survey", false, true, "Missing idResult\n"},
                                 FailureCase{"no profile", true, false, "Missing xml document\n"}}) {
        SCOPED_TRACE(c.what);
        Station station;
        station.Write("diagconfig.xml", FloppyConfig(station));
        if (c.survey)
            station.Write("act_cfg.xml", survey);
        if (c.profile)
            station.StageOnDisk(oneProfile);
        ChildResult result = station.Run({station.FloppyDirectory() + "/staged.xml"});
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, c.err);
        std::string mountPoint = station.Path("root/mnt/floppy");
        EXPECT_EQ(station.Calls(), "mount " + mountPoint + "\n");
    }
}

// A script or list that cannot be written is a failure that names the file
// and the reason; the list is not written after a script failed.
TEST(PlancastWriteFailureTest, NamesTheFileAndTheReason) {
    Station station;
    station.Write("diagconfig.xml", "<diagConfig><src path=\"gone/\"/></diagConfig>");
    station.Write("act_cfg.xml", survey);
    station.Write("p.xml", oneProfile);
    ChildResult result = station.Run({"p.xml"});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "Cannot write gone/burn.xml: No such file or directory\n");

    // A profile document without profiles writes only the list.
    station.Write("p.xml", "<profiles/>");
    result = station.Run({"p.xml"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "Cannot write gone/factory.xml: No such file or directory\n");
}

}  // namespace
