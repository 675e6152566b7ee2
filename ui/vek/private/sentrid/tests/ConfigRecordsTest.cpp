// The configuration-record pages in the program's directory: the current
// configuration, snapshot names, the listing, the base configuration, the
// header (exact bytes, saving, pickers and their post), the view mode and
// the compare view, and unreadable snapshots.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "ui/vek/private/sentrid/pages/ConfigRecords.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/tests/FakeDiagRequest.h"
#include "platform/jvrcommon/base/JvrError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

using diagtest::DiagProgram;
using diagtest::FakeRequest;
using diagtest::ReadFile;

using diagtest::Has;

// Runs the configuration-record pages against a program directory in a scratch folder and checks
// the files, the global configRecordState and the page text they leave. The tree below stands in
// DiagVekServer::IDObject as the identified hardware; its overview category and its test are there
// to be dropped from records. A post only stores the choices, ConfigRecordHeader loads the chosen
// configurations, and ConfigRecord compares what was loaded. So the header has to run between a
// new choice and the compare view.
const char identification[] =
    "<diagOutput type='identification' language='en' timeStamp='1079359509' timeStampCaption='Now' version='1'"
    " percentComplete='100' currentComponent=''>"
    "<category name='overview' caption='Overview 03/15/2004 14:05'><property name='model' caption='Model' "
    "value='Rack 9'/></category>"
    "<category name='system' caption='System'>"
    "<device name='cpu' caption='CPU' value='x86'><property name='speed' caption='Speed' value='2 GHz'/>"
    "<test name='cpuTest' caption='CPU test'/><structure name='cache' caption='Cache'>"
    "<property name='size' caption='Size' value='1 MB'/></structure></device>"
    "</category>"
    "</diagOutput>";

class ConfigRecords : public ::testing::Test {
protected:
    ScratchDir scratch;
    // Declared after scratch because its path lies inside that directory: it is built second and
    // destroyed first.
    DiagProgram program{scratch.File("program")};

    void SetUp() override {
        // Choices and loaded trees outlive a request, so they are cleared before and after each
        // test to keep one test's selection out of the next.
        configRecordState = ConfigRecordState();
        DiagVekServer::IDObject = XmlObject(identification);
    }
    void TearDown() override { configRecordState = ConfigRecordState(); }

    // Calls a page's handler directly and returns only what this call wrote, since the capture
    // buffer is emptied first. The request path is the header's whichever handler runs; only the
    // query varies.
    static std::string Run(TagHandler tag, const std::string& query = "") {
        FakeRequest request("GET", "/configrecordheader.htm", query);
        CapturedPage().clear();
        EXPECT_EQ(tag(&request.ecb, CapturingWriter, 0), 1);
        return CapturedPage();
    }
    void Write(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a page reads it.
        std::ofstream(program.path + "/" + name) << text;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(program.path + "/" + name); }
    // The names of the dated snapshots in the directory.
    std::vector<std::string> DatedSnapshots() const {
        std::vector<std::string> names;
        // The whole name has to match, which leaves out base.config.xml and names such as
        // "notes.config.xml". The directory's order is unspecified, so callers should not rely on
        // the order of the result.
        std::regex dated("[0-9]{2}-[0-9]{2}-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}\\.config\\.xml");
        for (const auto& entry : std::filesystem::directory_iterator(program.path))
            if (std::regex_match(entry.path().filename().string(), dated))
                names.push_back(entry.path().filename().string());
        return names;
    }
    // A snapshot of the current configuration with the CPU speed given.
    void Snapshot(const std::string& stem, const std::string& speed) const {
        XmlObject configuration = CurrentConfiguration(XmlObject(identification));
        // Only the speed is altered, so a compare with the current configuration can differ in
        // that one row, and not at all when "2 GHz" is given.
        configuration.FindFirstMatch("category/device/property", "@name='speed'")->SetAttribute("value", speed);
        configuration.SaveToFile(program.path + "/" + stem + ".config.xml");
    }
};

TEST_F(ConfigRecords, TheCurrentConfigurationDropsTheOverviewAndTheTests) {
    XmlObject configuration = CurrentConfiguration(XmlObject(identification));
    EXPECT_EQ(configuration.GetTag(), "diagOutput");
    for (const char* attribute : {"type", "language", "timeStamp", "timeStampCaption", "version", "percentComplete"})
        EXPECT_TRUE(configuration.FindAttribute(attribute)) << attribute;
    // Of the two categories only "system" is left, the overview being dropped whole.
    ASSERT_EQ(configuration.GetNumberOfObjects(), 1u);
    EXPECT_EQ(configuration.GetObjectAt(0)->GetAttributeValue("name"), "system");
    EXPECT_TRUE(configuration.FindMatchingObjects("category/device/test", "").empty());
    // Structures inside a device are kept, unlike the tests beside them.
    EXPECT_EQ(configuration.FindMatchingObjects("category/device/structure", "").size(), 1u);
}

TEST_F(ConfigRecords, SnapshotNamesAndDisplayNames) {
    std::tm local = {};
    // tm counts years from 1900 and months from 0, so 104 and 2 stand for March 2004.
    local.tm_year = 104;
    local.tm_mon = 2;
    local.tm_mday = 15;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 9;
    EXPECT_EQ(SnapshotFileName(local), "03-15-2004-14-05-09.config.xml");
    const struct {
        const char* stem;
        const char* shown;
        bool postsBack;  // the reverse rule gives the stem again
    } cases[] = {
        {"03-15-2004-14-05-09", "03-15-2004 14:05:09", true},
        {"notes", "notes", true},
        {"12345678901234", "1234567890 23:", false},  // positions 10 and 13 only
        {"12345", "12345", true},
        {"", "", true},
    };
    // The display rule replaces the characters at positions 10, 13 and 16 whatever they are. In
    // "12345678901234" the 1 at position 10 becomes a space and the 4 at position 13 a colon,
    // while position 16 lies past the end.
    for (const auto& c : cases) {
        EXPECT_EQ(SnapshotDisplayName(c.stem), c.shown) << c.stem;
        if (c.postsBack) {
            EXPECT_EQ(SnapshotStem(c.shown), c.stem) << c.stem;
        }
    }
    // The reverse rule puts dashes at those positions, so the replaced digits 1 and 4 are lost and
    // such a stem cannot be found again from its label.
    EXPECT_EQ(SnapshotStem("1234567890 23:"), "1234567890-23-");
}

TEST_F(ConfigRecords, TheListingTakesNamesEndingInTheSuffixOnly) {
    for (const char* name :
         {"notes.config.xml", "x.config.xml.bak", "base.config.xml", "a.config.xml.config.xml", "plain.xml"})
        Write(name, "<diagOutput/>");
    // Starts false so that the true below can only come from the listing. The base is reported
    // through this flag and not among the stems.
    bool base = false;
    // "a.config.xml.config.xml" is left out too, although it ends in the suffix: the suffix may
    // not occur earlier in the name.
    EXPECT_EQ(ListSnapshotStems(&base), std::vector<std::string>{"notes"});
    EXPECT_TRUE(base);
}

TEST_F(ConfigRecords, TheFirstViewWritesTheBaseAndSelectsBothLabels) {
    std::string header = Run(ConfigRecordHeader);
    ASSERT_TRUE(Exists("base.config.xml"));
    XmlObject base;
    ASSERT_TRUE(base.LoadFromFile(program.path + "/base.config.xml"));
    // The base is written from the filtered configuration, not from the raw identification.
    EXPECT_TRUE(base == CurrentConfiguration(XmlObject(identification)));
    std::string expected =
        "<SCRIPT Language='JavaScript'>\n"
        "function saveConfig()\n"
        "{\n"
        "  location = \"configrecordheader.htm?saveConfig=1\";\n"
        "}\n"
        "</SCRIPT>\n"
        "<form name='configRecordForm' method=post>\n"
        "<table width=100% cellspacing=10>\n"
        "  <tr><td class='head'>Configuration Record</td></tr>\n"
        "  <tr><td>" +
        BuildButton("Save Current Configuration", "saveConfig()", "") +
        "</td></tr>\n"
        "  <tr>\n"
        "    <td width=50%>Select configuration file for left window:<br>\n"
        "      <select name='leftConfigFile' onChange='document.configRecordForm.submit()'>\n"
        "        <option selected>Original Configuration</option>\n"
        "      </select>\n"
        "    </td>\n"
        "    <td width=50%>Select configuration file for right window:<br>\n"
        "      <select name='rightConfigFile' onChange='document.configRecordForm.submit()'>\n"
        "        <option selected>Current Configuration</option>\n"
        "      </select>\n"
        "    </td>\n"
        "  </tr>\n"
        "</table>\n"
        "</form>\n";
    // Compared byte for byte, so a change of spacing or attribute order in the header has to be
    // made in the text above as well.
    EXPECT_EQ(header, expected);

    // Equal trees: nothing in the changes view, every row in the all view.
    std::string changes = Run(ConfigRecord);
    // Only data rows carry a bgcolor, so its absence means that no row at all was listed.
    EXPECT_FALSE(Has(changes, "<tr bgcolor")) << changes;
    ConfigRecordMenuPost("compareView=all");
    std::string all = Run(ConfigRecord);
    for (const char* caption : {"System", "CPU", "Speed", "Cache", "Size"})
        EXPECT_TRUE(Has(all, caption)) << caption;
    // This colour marks a changed row; the all view lists equal rows without it.
    EXPECT_FALSE(Has(all, "#ff3333"));
    EXPECT_FALSE(Has(all, "CPU test"));

    // A later view keeps the base it found.
    DiagVekServer::IDObject.Edit()
        .FindFirstMatch("category/device/property", "@name='speed'")
        ->SetAttribute("value", "3 GHz");
    Run(ConfigRecordHeader);
    ASSERT_TRUE(base.LoadFromFile(program.path + "/base.config.xml"));
    // The current speed is now 3 GHz, but the base still holds the first 2 GHz; rewriting it at
    // each view would make every change disappear from the compare.
    EXPECT_EQ(base.FindFirstMatch("category/device/property", "@name='speed'")->GetAttributeValue("value"), "2 GHz");
}

// The identification result of a survey the disk could not hold carries
// the engine's write error: no record keeps it as configuration, and one a
// record of an earlier version kept is read around, so no compare shows it.
TEST_F(ConfigRecords, TheEnginesWriteErrorsAreNoConfiguration) {
    const std::string error =
        "<error caption='Unable to write to file'>/opt/sentrid/survey20040315140509.xml: No space left on device"
        "</error>";
    // Takes the text by value and inserts before the last closing tag, which makes the error the
    // final child of the root.
    auto withError = [&](std::string text) { return text.insert(text.rfind("</diagOutput>"), error); };
    auto shows = [](const std::string& page) { return Has(page, "Unable to write") || Has(page, "No space left"); };

    DiagVekServer::IDObject = XmlObject(withError(identification));
    // One request writes both kinds of record, the base because there is none yet and the dated
    // snapshot because of saveConfig.
    Run(ConfigRecordHeader, "saveConfig=1");
    std::vector<std::string> records = DatedSnapshots();
    // Added by hand, because DatedSnapshots matches dated names only.
    records.push_back("base.config.xml");
    for (const std::string& name : records) {
        XmlObject record;
        ASSERT_TRUE(record.LoadFromFile(program.path + "/" + name)) << name;
        EXPECT_TRUE(record == CurrentConfiguration(XmlObject(identification))) << name << ": " << ReadFile(name);
    }
    // Left is the base and right the current configuration, by default. They are equal once the
    // error is ignored, so neither mode may mark a row.
    for (const char* mode : {"changes", "all"}) {
        ConfigRecordMenuPost(std::string("compareView=") + mode);
        std::string page = Run(ConfigRecord);
        EXPECT_FALSE(shows(page)) << mode << ": " << page;
        EXPECT_FALSE(Has(page, "#ff3333")) << mode << ": " << page;
    }

    // A base and a snapshot that kept the error, against the survey as it
    // is now (saved whole).
    XmlObject kept(withError(CurrentConfiguration(XmlObject(identification)).GetXmlString()));
    // Makes sure the error really is in the tree; otherwise the checks below would pass without
    // testing anything.
    ASSERT_TRUE(kept.FindFirstMatch("error", ""));
    ASSERT_TRUE(kept.SaveToFile(program.path + "/base.config.xml"));
    ASSERT_TRUE(kept.SaveToFile(program.path + "/03-15-2004-14-05-09.config.xml"));
    // Forgets the trees loaded above, so that the header reads the overwritten files.
    configRecordState = ConfigRecordState();
    DiagVekServer::IDObject = XmlObject(identification);
    Run(ConfigRecordHeader);
    // The left side stays on the base, so both files that hold the error are compared with each
    // other.
    ConfigRecordHeaderPost("rightConfigFile=03-15-2004 14:05:09");
    for (const char* mode : {"changes", "all"}) {
        ConfigRecordMenuPost(std::string("compareView=") + mode);
        Run(ConfigRecordHeader);
        std::string page = Run(ConfigRecord);
        EXPECT_FALSE(shows(page)) << mode << ": " << page;
        EXPECT_FALSE(Has(page, "#ff3333")) << mode << ": " << page;
    }
}

TEST_F(ConfigRecords, SavingListsTheSnapshotInTheSameAnswer) {
    std::string header = Run(ConfigRecordHeader, "saveConfig=1");
    std::vector<std::string> dated = DatedSnapshots();
    ASSERT_EQ(dated.size(), 1u);
    // The base is created in the same request from the same configuration, hence the equal bytes.
    EXPECT_EQ(ReadFile(program.path + "/" + dated[0]), ReadFile(program.path + "/base.config.xml"));
    // 11 is the length of ".config.xml"; cutting it off leaves the stem.
    std::string shown = SnapshotDisplayName(dated[0].substr(0, dated[0].size() - 11));
    std::string option = "        <option>" + shown + "</option>\n";
    auto first = header.find(option);
    ASSERT_NE(first, std::string::npos) << header;
    // The option has to occur a second time, once for each picker. It is not selected in either,
    // as saving does not change the choices.
    EXPECT_NE(header.find(option, first + 1), std::string::npos) << "both pickers";
    EXPECT_TRUE(DatedSnapshots().size() == 1u);
    std::string saved = ReadFile(program.path + "/" + dated[0]);
    EXPECT_FALSE(Has(saved, "<test"));
    EXPECT_FALSE(Has(saved, "overview"));
}

TEST_F(ConfigRecords, ChosenSnapshotsAreComparedAndChangesMarked) {
    Snapshot("03-15-2004-14-05-09", "1 GHz");
    Snapshot("notes", "2 GHz");
    Run(ConfigRecordHeader);
    // Sent as a browser encodes it: "+" is a space and "%3A" a colon. The decoded label
    // "03-15-2004 14:05:09" is then turned back into the file's stem.
    ConfigRecordHeaderPost("leftConfigFile=03-15-2004+14%3A05%3A09&rightConfigFile=Current+Configuration");
    EXPECT_EQ(configRecordState.leftConfigChoice, "03-15-2004-14-05-09");
    // The fixed labels are stored as they are, since they name no snapshot file.
    EXPECT_EQ(configRecordState.rightConfigChoice, "Current Configuration");
    std::string header = Run(ConfigRecordHeader);
    EXPECT_TRUE(Has(header, "        <option selected>03-15-2004 14:05:09</option>\n")) << header;
    EXPECT_TRUE(Has(header, "        <option selected>Current Configuration</option>\n"));
    EXPECT_TRUE(Has(header, "        <option>Original Configuration</option>\n"));

    std::string changes = Run(ConfigRecord);
    // Left has 1 GHz and right 2 GHz, so the speed row is marked and shows both values.
    EXPECT_TRUE(Has(changes, "#ff3333")) << changes;
    EXPECT_TRUE(Has(changes, "1 GHz"));
    EXPECT_TRUE(Has(changes, "2 GHz"));
    EXPECT_FALSE(Has(changes, "Size")) << "an unchanged row stays out of the changes view";

    // A view-mode post without the field shows all rows, none of them checked.
    ConfigRecordMenuPost("");
    // Without the field the mode is neither "changes" nor "all": unchanged rows such as Size
    // appear, and the menu has no button to check.
    EXPECT_TRUE(Has(Run(ConfigRecord), "Size"));
    std::string menu = Run(ConfigRecordMenu);
    EXPECT_FALSE(Has(menu, " checked"));
    ConfigRecordMenuPost("compareView=changes");
    EXPECT_TRUE(Has(Run(ConfigRecordMenu), "value='changes' onChange='configRecordMenuForm.submit()' checked>Changes"));

    // "notes" chosen on the right: the file notes.config.xml.
    ConfigRecordHeaderPost("rightConfigFile=notes");
    EXPECT_EQ(configRecordState.rightConfigChoice, "notes");
    Run(ConfigRecordHeader);
    // The tree is looked at only after the header has run, because the post stored no more than
    // the name.
    EXPECT_EQ(configRecordState.rightConfigObject.FindFirstMatch("category/device/property", "@name='speed'")
                  ->GetAttributeValue("value"),
              "2 GHz");
}

TEST_F(ConfigRecords, AnUnlistedChoiceIsRefusedAndBothChoicesKept) {
    Snapshot("notes", "2 GHz");
    // A valid choice to begin with, so that the loop can tell a kept choice from one that was
    // reset.
    ConfigRecordHeaderPost("leftConfigFile=notes");
    // The second form pairs a valid left name with a missing right one. "base" is not offered as a
    // snapshot, and "Current Configuration" belongs to the right picker only.
    for (const char* form :
         {"leftConfigFile=..%2F..%2Fetc%2Fpasswd&rightConfigFile=notes", "leftConfigFile=notes&rightConfigFile=missing",
          "rightConfigFile=base", "leftConfigFile=Current+Configuration"}) {
        EXPECT_THROW(ConfigRecordHeaderPost(form), JvrError) << form;
        EXPECT_EQ(configRecordState.leftConfigChoice, "notes") << form;
        // Still empty, as no post was accepted for the right side and no header has run to fill in
        // its default.
        EXPECT_EQ(configRecordState.rightConfigChoice, "") << form;
    }
}

TEST_F(ConfigRecords, UnreadableFilesAreReportedOrSetAside) {
    // Cut off in the middle of a tag, so neither file can be parsed.
    Write("base.config.xml", "<diagOutput><category");
    Write("broken.config.xml", "<diagOutput><category");
    Run(ConfigRecordHeader);
    // An unreadable base is renamed, not overwritten, and a new one is written from the current
    // configuration; the view itself goes on without an error.
    EXPECT_TRUE(Exists("base.config.xml.bad"));
    XmlObject base;
    ASSERT_TRUE(base.LoadFromFile(program.path + "/base.config.xml"));
    EXPECT_TRUE(base == CurrentConfiguration(XmlObject(identification)));

    // The post accepts the name because the file is listed; its content is first read by the
    // header.
    ConfigRecordHeaderPost("leftConfigFile=broken");
    try {
        Run(ConfigRecordHeader);
        ADD_FAILURE() << "no error for a snapshot that does not parse";
    } catch (const JvrError& error) {
        EXPECT_TRUE(Has(error.GetDetails(), "broken.config.xml"));
    }
    // The failed choice falls back to the default before the error leaves the header. Otherwise
    // each later view would load the same file and fail again.
    EXPECT_EQ(configRecordState.leftConfigChoice, "Original Configuration");
    EXPECT_TRUE(Has(Run(ConfigRecordHeader), "<option selected>Original Configuration</option>"));
}

}  // namespace
