// The category list built from identification documents.
#include "ai/survey/CategoryList.h"

#include "platform/jvrcommon/machine/MachineProfile.h"
#include "ai/survey/tests/SurveyTestEnvironment.h"
#include "xml/xmldef.h"

#include <unistd.h>

#include <vector>

namespace {

class CategoryListTest : public SurveyTestEnvironment {
protected:
    // Program files of the version list, dated 14 March 2023.
    void AddProgramFiles() {
        for (const char* file : {"sentrid", "libjvri.so"}) {
            WriteText(dir.File(file), "binary");
            // A fixed time keeps the files' date independent of the day the test runs. It is 13:20
            // UTC, so the local date is 14 March from UTC-12 up to UTC+10.
            SetModificationTime(dir.File(file), 1678800000);
        }
    }

    // A machine profile whose ROM host operating system value is `value`.
    void UseRomValue(const std::string& value) {
        // The value is pasted into the XML unescaped, so it must not contain quotes or markup. A
        // second call overwrites the same ev.xml.
        WriteText(dir.File("ev.xml"),
                  "<structure name='ev'><structure name='TKHOS0' caption='Host'>"
                  "<property name='0000' value='" +
                      value + "'/></structure></structure>");
        // Held in the fixture rather than in a local, so that the setting outlasts this call and
        // covers the build the test makes afterwards.
        romProfile.emplace("SENTRID_MACHINE", dir.path);
    }

    // Names in the order the categories are found, so comparing the result with a list checks the
    // order as well. A category without a name shows up as an empty string.
    static std::vector<std::string> CategoryNames(const XmlObject& categories) {
        std::vector<std::string> names;
        for (const XmlObject* category : categories.FindObjects(xmldef::category))
            names.push_back(category->GetAttributeValue(xmldef::name, ""));
        return names;
    }

    // The pointer leads into `categories`, which must outlive it; null when no category has that
    // name, which tests use to check for absence.
    static const XmlObject* Category(const XmlObject& categories, const std::string& name) {
        for (const XmlObject* category : categories.FindObjects(xmldef::category))
            if (category->GetAttributeValue(xmldef::name, "") == name)
                return category;
        return nullptr;
    }

    std::optional<ScopedEnv> romProfile;
};

TEST_F(CategoryListTest, SmallServerGivesTheExpectedCategoryTree) {
    // The files must be in the directory before the build, which looks them up for its version
    // list.
    AddProgramFiles();
    XmlObject categories = GetCategoryList(LoadFixture("server-idresults.xml"));
    // The time in the overview differs from run to run, so it is evened out in the tree before the
    // tree becomes text for the comparison.
    NormaliseOverviewTime(categories);
    ExpectGolden(categories.GetXmlString(), "server-categories.xml");
}

TEST_F(CategoryListTest, RepeatedBuildsAreIndependent) {
    XmlObject server = LoadFixture("server-idresults.xml");
    XmlObject first = GetCategoryList(server);
    XmlObject small(
        "<diagOutput><idResult name='checkbay'><device name='serial0' class='kpdserialDevice'/>"
        "</idResult></diagOutput>");
    // A different and much smaller document is built between the two equal ones, so anything a
    // build leaves behind would show up as a difference in the third result.
    GetCategoryList(small);
    XmlObject again = GetCategoryList(XmlObject(server));
    NormaliseOverviewTime(first);
    NormaliseOverviewTime(again);
    EXPECT_EQ(first.GetXmlString(), again.GetXmlString());
}

TEST_F(CategoryListTest, EmptyDocumentStillHasOverviewAndMiscellaneous) {
    XmlObject categories = GetCategoryList(XmlObject("<diagOutput/>"));
    // The fixture machine's ROM names Linux, so Operating System stays.
    EXPECT_EQ((std::vector<std::string>{"overview", "miscellaneous", "operatingSystem"}), CategoryNames(categories));
    const XmlObject* overview = Category(categories, "overview");
    // Both structures are present although the document holds nothing: "system" with its single
    // line and "storage" empty. The count is asserted first because the lines below index into the
    // list.
    ASSERT_EQ(2u, overview->GetNumberOfObjects());
    EXPECT_EQ("system", overview->GetObjectAt(0)->GetAttributeValue("name", ""));
    // Only the line that names the machine the data comes from.
    ASSERT_EQ(1u, overview->GetObjectAt(0)->GetNumberOfObjects());
    EXPECT_EQ("simulated machine: profile machine",
              overview->GetObjectAt(0)->GetXpathValue("property[@name='machineData']/@value", ""));
    EXPECT_EQ("storage", overview->GetObjectAt(1)->GetAttributeValue("name", ""));
    EXPECT_EQ(0u, overview->GetObjectAt(1)->GetNumberOfObjects());
    const XmlObject* miscellaneous = Category(categories, "miscellaneous");
    ASSERT_EQ(1u, miscellaneous->GetNumberOfObjects());
    EXPECT_EQ("diagVersion", miscellaneous->GetObjectAt(0)->GetAttributeValue("name", ""));
}

// The survey says which machine it describes: a profile by its name (the
// profile's folder), or the machine the program runs on.
TEST_F(CategoryListTest, SystemStructureNamesTheMachineItDescribes) {
    // Each call builds anew, so the text reflects SENTRID_MACHINE as it is set at the moment of
    // the call.
    auto named = [] {
        XmlObject categories = GetCategoryList(XmlObject("<diagOutput/>"));
        return Category(categories, "overview")->GetXpathValue("structure/property[@name='machineData']/@value", "");
    };
    ScratchDir lab;
    // The same profile with and without a trailing slash: taking just the text after the last
    // slash would give an empty name for the second one.
    for (const std::string& directory : {lab.File("lab-7"), lab.File("lab-7") + "/"}) {
        ScopedEnv profile("SENTRID_MACHINE", directory);
        EXPECT_EQ("simulated machine: profile lab-7", named()) << directory;
    }
    ScopedEnv unset("SENTRID_MACHINE", std::nullopt);
    // Without a named profile the answer depends on the host: where the SMBIOS table can be read
    // the survey describes the real machine, elsewhere the default profile. Checking the access
    // here lets the test pass with and without that right.
    if (access(realSmbiosTablePath, R_OK) == 0)
        EXPECT_EQ("this machine", named());
    else
        EXPECT_EQ("simulated machine: profile default", named());
}

TEST_F(CategoryListTest, WithoutInspectionResultOnlyDeviceClassesAndComponentsCount) {
    XmlObject document = LoadFixture("server-idresults.xml");
    // Drops the inspection result, the one that carries structures such as smbios and pciSummary,
    // and puts in a checksys result with one processor, so that categories have to come from
    // device classes.
    document.DeleteObject(document.FindFirstMatch("idResult", "@name='checkscan'"));
    document.AddObject(
        XmlObject("<idResult name='checksys'><device name='cpu0' class='CPU' caption='Processor 1' "
                  "description='Xeon'/></idResult>"));
    XmlObject categories = GetCategoryList(document);
    // The overview comes first and the other categories follow in alphabetical order; the
    // comparison fails on a wrong order too.
    EXPECT_EQ((std::vector<std::string>{"overview", "assetControl", "communication", "graphics", "inputDevices",
                                        "memory", "miscellaneous", "operatingSystem", "storage", "system"}),
              CategoryNames(categories));
    const XmlObject* system = Category(categories, "system");
    ASSERT_EQ(1u, system->GetNumberOfObjects());
    EXPECT_EQ("device", system->GetObjectAt(0)->GetTag());
    const XmlObject* operatingSystem = Category(categories, "operatingSystem");
    // The one entry left comes from the machine profile's ROM value and not from the document,
    // which is why the category survives without the inspection result.
    ASSERT_EQ(1u, operatingSystem->GetNumberOfObjects());
    EXPECT_EQ("QSCUOSInfo", operatingSystem->GetObjectAt(0)->GetAttributeValue("name", ""));
}

TEST_F(CategoryListTest, BootEnvironmentsDropOperatingSystemAndSetTheEnvironmentText) {
    struct Case {
        const char* variable;
        const char* value;
        const char* environment;  // the Overview's operating-system environment; null when absent
    };
    // Being set is what counts, not the value: the empty string acts like "1" or "yes".
    const Case cases[] = {
        {"QUILLON", "", "Kelvora"},
        {"QUILLON", "1", "Kelvora"},
        {"SENTRID_CD", "", nullptr},
        {"SENTRID_CD", "yes", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "='" + c.value + "'");
        // QUILLON is set for every row. In its own rows the second setting replaces the value; in
        // the SENTRID_CD rows both variables are set, and the expected missing environment text
        // shows that SENTRID_CD wins.
        ScopedEnv both("QUILLON", std::string("1"));
        ScopedEnv setting(c.variable, std::string(c.value));
        XmlObject categories = GetCategoryList(LoadFixture("server-idresults.xml"));
        EXPECT_EQ(nullptr, Category(categories, "operatingSystem"));
        // The default "<absent>" tells a missing property from one whose value is empty.
        std::string environment =
            Category(categories, "overview")
                ->GetXpathValue("structure/property[@name='operatingSystemEnvironment']/@value", "<absent>");
        EXPECT_EQ(c.environment ? c.environment : "<absent>", environment);
    }
}

TEST_F(CategoryListTest, RomOperatingSystemIsNamedByTheFirstMatchingCode) {
    struct Case {
        const char* rom;
        const char* value;
        const char* caption;
    };
    // The value keeps the first two bytes of the ROM text: "04 06 00 00" gives "04 06", while "9"
    // is shorter and stays whole. The second byte matters for the name, as 04 06 is Linux but 04
    // 01 is DOS; a code that is not known becomes "Other" and still keeps its value.
    const Case cases[] = {
        {"04 06 00 00", "04 06", "Linux"},
        {"06 05 00", "06 05", "Microsoft Windows 2000/Windows Server 2003"},
        {"05 01", "05 01", "Windows NT"},
        {"04 01", "04 01", "DOS"},
        {"00 05", "00 05", "Netware"},
        {"03 07 01", "03 07", "Other"},
        {"9", "9", "Other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rom);
        romProfile.reset();
        // The profile path is the same for every row and just the content of ev.xml changes, so
        // the build has to read the file afresh. A result remembered by path would fail from the
        // second row on.
        UseRomValue(c.rom);
        XmlObject categories = GetCategoryList(XmlObject("<diagOutput/>"));
        const XmlObject* os = Category(categories, "operatingSystem");
        ASSERT_NE(nullptr, os);
        const XmlObject* property = os->FindFirstMatch("structure/property", "@name='QSCUOSName'");
        ASSERT_NE(nullptr, property);
        EXPECT_EQ(c.value, property->GetAttributeValue("value", ""));
        EXPECT_EQ(c.caption, property->GetAttributeValue("caption", ""));
    }
}

TEST_F(CategoryListTest, MachineWithoutRomVariablesHasNoRomStructure) {
    // This test writes no ev.xml into the directory. A missing file is no error: the ROM structure
    // is left out and the category stays.
    ScopedEnv emptyProfile("SENTRID_MACHINE", dir.path);
    XmlObject categories = GetCategoryList(LoadFixture("server-idresults.xml"));
    const XmlObject* os = Category(categories, "operatingSystem");
    ASSERT_NE(nullptr, os);
    EXPECT_EQ(nullptr, os->FindFirstMatch("structure", "@name='QSCUOSInfo'"));
}

TEST_F(CategoryListTest, BrokenRomVariablesRaiseTheParseError) {
    // The text breaks off inside a tag. Unlike a missing file, an unreadable one must not pass for
    // a machine without ROM variables, so the error reaches the caller.
    WriteText(dir.File("ev.xml"), "<structure name='ev'><structure");
    ScopedEnv brokenProfile("SENTRID_MACHINE", dir.path);
    EXPECT_THROW(GetCategoryList(XmlObject("<diagOutput/>")), std::runtime_error);
    // The next build is not hurt by the failed one.
    ScopedEnv goodProfile("SENTRID_MACHINE", FixturePath("machine"));
    EXPECT_NO_THROW(GetCategoryList(XmlObject("<diagOutput/>")));
}

TEST_F(CategoryListTest, ProcessorSummaryGainsItsSpeedOnlyWithoutAUnit) {
    // The first two descriptions already hold a unit, in capitals and in small letters, so their
    // speed of "1" must not appear. The third has none and becomes "Xeon" plus " @ " plus "2800
    // MHz"; the fourth has no speed to add and stays "Xeon".
    XmlObject document(
        "<diagOutput><idResult name='checksys'>"
        "<device name='cpu0' class='CPU' caption='P1' description='Xeon 3.0 GHZ'><property name='speed' "
        "value='1'/></device>"
        "<device name='cpu1' class='CPU' caption='P2' description='Xeon 2800 hz'><property name='speed' "
        "value='1'/></device>"
        "<device name='cpu2' class='CPU' caption='P3' description='Xeon'><property name='speed' value='2800 "
        "MHz'/></device>"
        "<device name='cpu3' class='CPU' caption='P4' description='Xeon'/>"
        "</idResult></diagOutput>");
    XmlObject categories = GetCategoryList(document);
    // The first assetControl entry holds one property per processor, in document order.
    const XmlObject* asset = Category(categories, "assetControl")->GetObjectAt(0);
    std::vector<std::string> values;
    for (const XmlObject* property : asset->FindObjects("property"))
        values.push_back(property->GetAttributeValue("value", ""));
    EXPECT_EQ((std::vector<std::string>{"Xeon 3.0 GHZ", "Xeon 2800 hz", "Xeon @ 2800 MHz", "Xeon"}), values);
}

TEST_F(CategoryListTest, SlotsWithoutIdentifiersMatchNoResource) {
    // Neither the slot nor PCIDevice1 carries any identifier. Two missing identifiers must not
    // count as equal, or the slot could be tied to a device that has nothing to do with it.
    XmlObject document(
        "<diagOutput><idResult name='checkscan'>"
        "<structure name='smbios'><structure name='slotInfo1'>"
        "<property name='slotDesignation' value='Riser PCI Slot 4 of 4'/><property name='CurrentUsage' value='In Use'/>"
        "</structure></structure>"
        "<structure name='pciSummary'><structure name='PCIDevice1'/></structure>"
        "<structure name='osHWResources'><structure name='unrelated' caption='Unrelated device'/></structure>"
        "</idResult></diagOutput>");
    XmlObject categories = GetCategoryList(document);
    // The slot's line is named after its structure, with the usage as value and the designation as
    // caption.
    const XmlObject* slot = Category(categories, "overview")->FindFirstMatch("structure/property", "@name='slotInfo1'");
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ("In Use", slot->GetAttributeValue("value", ""));
    EXPECT_EQ("Riser PCI Slot 4 of 4", slot->GetAttributeValue("caption", ""));
}

// Each dot becomes one underscore and neighbours are not merged, so "a..b" gives two underscores.
TEST(CategoryListHelpers, FileNamesBecomeElementNames) {
    EXPECT_EQ("libcheckgfx_so", ConvertFileNameToXmlObjectName("libcheckgfx.so"));
    EXPECT_EQ("jvri_dll", ConvertFileNameToXmlObjectName("jvri.dll"));
    EXPECT_EQ("a__b", ConvertFileNameToXmlObjectName("a..b"));
}

}  // namespace
