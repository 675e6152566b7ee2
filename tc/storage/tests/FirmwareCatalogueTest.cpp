// The firmware test catalogue as a port's identification lists it, the
// parameters the test classes offer, and the classes in streams.
#include "testsupport/XmlChildren.h"
#include "tc/storage/tests/FirmwareRun.h"

#include "tc/storage/FirmwareCatalogue.h"
#include "tc/storage/KpdBaseTest.h"
#include "tc/storage/KpdDataDisplayTest.h"
#include "tc/storage/KpdLEDTest.h"
#include "tc/storage/KpdNonDataTest.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "xml/Persistent.h"
#include "xml/Translator.h"
#include "tc/storage/kpdxml.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

using storagetest::FirmwareRun;
using storagetest::RoundTrip;

namespace {

// Joins the parameters in document order as "name=default;", so that one string comparison checks
// names, defaults and order together. A missing attribute reads as empty, so a parameter with an
// empty default gives "configCode=;".
std::string ParameterNames(const XmlObject& test) {
    std::string names;
    for (const XmlObject* parameter : Children(test, xmldef::parameter))
        names += parameter->GetAttributeValue(xmldef::name, "") + "=" +
                 parameter->GetAttributeValue(xmldef::defaultValue, "") + ";";
    return names;
}

// Compares the listing with FirmwareCatalogue() position by position, so moving an entry in the
// catalogue moves the expected listing with it. Only the first and last names are fixed here as
// literals.
TEST(FirmwareCatalogue, PortListsTheTestsInCatalogueOrder) {
    FirmwareRun run;
    XmlObject catalog(run.component.ExecuteXMLCommand("<catalog/>"));
    const XmlObject* device = catalog.FindFirstMatch(xmldef::device, "");
    ASSERT_NE(device, nullptr);
    std::vector<const XmlObject*> tests = Children(*device, xmldef::test);
    // Stops the test on a difference, since the loop below indexes both lists with the same i, and
    // front() and back() need at least one element.
    ASSERT_EQ(tests.size(), FirmwareCatalogue().size());
    EXPECT_EQ(tests.front()->GetAttributeValue(xmldef::name, ""), "kpdfwTest");
    EXPECT_EQ(tests.back()->GetAttributeValue(xmldef::name, ""), "KpdPowerDownTest");
    std::set<std::string> names;
    // Counts the entries per test id. Names have to be unique, while one id may be used twice.
    std::map<unsigned short, int> ids;
    for (size_t i = 0; i < tests.size(); ++i) {
        const CatalogueEntry& entry = FirmwareCatalogue()[i];
        EXPECT_EQ(tests[i]->GetAttributeValue(xmldef::name, ""), entry.name);
        EXPECT_EQ(tests[i]->GetAttributeValue(xmldef::caption, ""), entry.caption);
        names.insert(entry.name);
        ++ids[entry.testId];
    }
    EXPECT_EQ(names.size(), tests.size()) << "names are unique";
    EXPECT_EQ(ids[89], 2) << "the two serial-number tests share 89";
    // Id 89 is let through with any count because the expectation above has already judged it;
    // every other id must have a count of exactly 1.
    for (const auto& id : ids)
        EXPECT_TRUE(id.first == 89 || id.second == 1) << id.first;

    // The attribute values are compared as text, "0" or "1". The parameters string is in
    // ParameterNames form and holds what follows "retries=2;", so an empty string means that
    // retries is the only parameter.
    struct Expected {
        const char* name;
        const char* interactive;
        const char* singleThread;
        const char* parameters;  // after the framework's retries
    } expected[] = {
        {"kpdfwTest", "0", "0", ""},
        {"KpdVerDiagFwRevTest", "0", "0", "timeout=10;fwRev=0000;"},
        {"KpdVerDriveMapTest", "0", "0", "timeout=120;ch0=0000;ch1=0000;ch2=0000;ch3=0000;"},
        {"KpdCheckEMUStatusTest", "0", "0", "timeout=120;"},
        {"KpdGetBPMP1NvramTest", "1", "1", "timeout=120;"},
        {"KpdReadSNTest", "1", "1", "timeout=120;verSerialNumber=No;"},
        {"KpdWriteSNTest", "1", "1", "timeout=120;digits=10;configCode=;"},
        {"KpdReadWWNTest", "0", "0", "timeout=120;fileName=./wwidlist.xml;"},
        {"KpdWriteWWNTest", "0", "0", "timeout=120;fileName=wwid.txt;"},
        {"KpdLCDPanelTest", "1", "0", "timeout=120;"},
        {"KpdUIDTest", "1", "0", "timeout=120;uidtestprompt=Please press the UID button;"},
        {"KpdVerCacheSizeTest", "0", "0", "timeout=120;dimmQuantity=2;size=128;"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        // Selects by attribute, for example @name='KpdUIDTest', so the order of the rows above
        // does not matter.
        const XmlObject* test = device->FindFirstMatch(xmldef::test, std::string("@name='") + e.name + "'");
        ASSERT_NE(test, nullptr);
        EXPECT_EQ(test->GetAttributeValue(xmldef::interactive, ""), e.interactive);
        EXPECT_EQ(test->GetAttributeValue(xmldef::singleThread, ""), e.singleThread);
        EXPECT_EQ(ParameterNames(*test), std::string("retries=2;") + e.parameters);
    }

    // A second identification keeps one test of each name.
    XmlObject again(run.component.ExecuteXMLCommand("<id/>"));
    const XmlObject* port = again.FindFirstMatch(xmldef::device, "");
    ASSERT_NE(port, nullptr);
    // The same component answered the catalog command before. A port that added its tests again
    // would list 174 instead of 87.
    EXPECT_EQ(Children(*port, xmldef::test).size(), FirmwareCatalogue().size());
}

// An element as "tag name=value ... [children]", attributes in their order,
// content left out.
std::string Render(const XmlObject& element) {
    // Works recursively: each child starts a new line with two blanks, whatever its depth, and the
    // closing bracket follows the last child directly. A device with one test gives device
    // name="p" [, then on the next line test name="t" []]. A change in attribute order changes the
    // text, and so fails the comparison.
    std::string text = element.GetTag();
    for (const XmlAttribute* attribute = element.BeginAttributes(); attribute != element.EndAttributes(); ++attribute)
        text += " " + attribute->GetName() + "=\"" + attribute->GetValue() + "\"";
    text += " [";
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
        text += "\n  " + Render(*child);
    return text + "]";
}

// The golden test elements, "{device}" replaced by the port's name.
std::vector<std::string> Golden(const std::string& deviceName) {
    // The whole file is read as text first, because the placeholders have to be replaced before
    // the XML is parsed.
    std::ifstream in(GOLDEN_CATALOGUE);
    std::stringstream text;
    text << in.rdbuf();
    std::string golden = text.str();
    // Each round searches from the start again and ends when no placeholder is left, so the device
    // name must not contain "{device}" itself. The 8 is the length of that placeholder.
    for (std::string::size_type at; (at = golden.find("{device}")) != std::string::npos;)
        golden.replace(at, 8, deviceName);
    XmlObject root(golden);
    std::vector<std::string> tests;
    for (const XmlObject* test : Children(root, xmldef::test))
        tests.push_back(Render(*test));
    return tests;
}

// Uses the same Render and the same child order as Golden, so that the two lists can be compared
// entry by entry as strings.
std::vector<std::string> Rendered(const XmlObject& device) {
    std::vector<std::string> tests;
    for (const XmlObject* test : Children(device, xmldef::test))
        tests.push_back(Render(*test));
    return tests;
}

// The catalog and the identification list the catalogue's 87 tests, each
// equal to the golden element written from the test classes' definitions.
TEST(FirmwareCatalogue, CatalogAndIdentifyEqualTheGolden) {
    // The catalogs loaded as the component loads them.
    TranslatorInitialize("en");
    TranslatorAddCatalog(std::string(CATALOG_DIR) + "/vqt");
    TranslatorAddCatalog(std::string(CATALOG_DIR) + "/checkbay");
    FirmwareRun run;
    std::vector<std::string> golden = Golden("commPort0");
    // Fixes the number as a literal. Comparing only the two sizes would also pass if the golden
    // file and the catalogue had lost the same test.
    ASSERT_EQ(golden.size(), 87u);

    XmlObject identified(run.component.ExecuteXMLCommand("<id/>"));
    const XmlObject* port = identified.FindFirstMatch(xmldef::device, "@name='commPort0'");
    ASSERT_NE(port, nullptr);
    std::vector<std::string> tests = Rendered(*port);
    ASSERT_EQ(tests.size(), golden.size());
    // Compares entry by entry instead of whole vectors, so that a failure names the entry, counted
    // from 1.
    for (size_t i = 0; i < tests.size(); ++i)
        EXPECT_EQ(tests[i], golden[i]) << "entry " << i + 1;

    XmlObject catalog(run.component.ExecuteXMLCommand("<catalog/>"));
    const XmlObject* device = catalog.FindFirstMatch(xmldef::device, "");
    ASSERT_NE(device, nullptr);
    // The name in the catalog form is taken from the element itself and put into the golden text,
    // whereas the identification above is searched for commPort0.
    std::vector<std::string> catalogGolden = Golden(device->GetAttributeValue(xmldef::name, ""));
    std::vector<std::string> listed = Rendered(*device);
    ASSERT_EQ(listed.size(), catalogGolden.size());
    for (size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(listed[i], catalogGolden[i]) << "entry " << i + 1;
}

// Every failure of every test of the port is completed from the error
// catalog: the component's own captions with their codes, the firmware's
// explanations with the firmware's return code, each with a repair action.
TEST(FirmwareCatalogue, EveryFailureOfEveryTestHasACodeAndARepair) {
    TranslatorInitialize("en");
    TranslatorAddCatalog(std::string(CATALOG_DIR) + "/vqt");
    TranslatorAddCatalog(std::string(CATALOG_DIR) + "/checkbay");
    // Pairs of caption and expected code, the code as decimal text because GetErrorCode is
    // compared as a string. The caption is what the error is made from below, so each one has to
    // be spelled exactly as the tests report it.
    std::vector<std::pair<std::string, std::string>> failures = {
        {"Open Error", "1"},
        {"Error", "4"},
        {"Unable to write serial port", "5"},
        {"No valid ACK received", "7"},
        {"Did not recieve valid response", "8"},
        {"Download incomplete", "9"},
        {"Unknown return code", "11"},
        {"Timeout", "14"},
        {"Drive failure map", "18"},
        {"No UID light was seen by the user", "19"},
        {"Battery has no charge", "31"},
        {"Must specify a second port", "32"},
        {"Can not be the same port", "33"},
        {"LED was expected to blink but instead it turn On solid.", "34"},
        {"LED was expected to blink but instead the LED state did not change.", "37"},
        {"Failed to verify that all power supply can be shut off by the PFI board.", "38"},
        {"Failed to verify that the fans on the power supply and fan control module FRU's are able to function at "
         "their maximum speed.",
         "39"},
        {"No SCSI chip was found during PCI device discovery.", "141"},
        {"An error was encountered when a HIM_PROBE (CHIM term) was generated to scan the bus to find the different "
         "SCSI devices connected.",
         "145"},
    };
    // Adds each code from 101 to 239 that has a text, and skips those without one. The SCSI
    // captions listed above for 141 and 145 are the drive map test's own wording for 0x8D and
    // 0x91, so they are tried in addition to any text found here for the same numbers.
    for (unsigned short code = 101; code <= 239; ++code)
        if (!KpdReturnCodeText(code).empty())
            failures.emplace_back(KpdReturnCodeText(code), std::to_string(code));

    FirmwareRun run;
    XmlObject catalog(run.component.ExecuteXMLCommand("<catalog/>"));
    const XmlObject* device = catalog.FindFirstMatch(xmldef::device, "");
    ASSERT_NE(device, nullptr);
    std::vector<const XmlObject*> tests = Children(*device, xmldef::test);
    ASSERT_EQ(tests.size(), 87u);
    for (const XmlObject* test : tests) {
        std::string name = test->GetAttributeValue(xmldef::name, "");
        for (const auto& failure : failures) {
            // The error gets a caption and empty details, but no code. CrossReference is then
            // given the device and the test name, and has to run before the code and the repair
            // action are read. Each caption is tried with each test, including tests that would
            // not report it themselves.
            JvrError error(failure.first, "");
            error.CrossReference(kpdxml::kpdserialDevice, name);
            EXPECT_EQ(error.GetErrorCode(), failure.second) << name << ": " << failure.first;
            EXPECT_FALSE(error.GetRepairAction().empty()) << name << ": " << failure.first;
        }
    }

    // A run that fails on the firmware's word carries the firmware's code.
    kpdsim::Answer answer = storagetest::Answer(44);
    // Both the error count and the return code are set, so the answer for id 44 reports a failure.
    // The code 223 has to come out as the text "223" in the outcome.
    answer.errorCount = 1;
    answer.returnCode = 223;
    run.port.simulator.SetAnswer(44, answer);
    storagetest::Outcome outcome = run.Run("KpdCheckEMUStatusTest");
    EXPECT_EQ(outcome.status, "failed");
    EXPECT_EQ(outcome.code, "223");
    EXPECT_FALSE(outcome.repair.empty());
    // The failing answer for id 44 is still set. The caption Timeout therefore shows that a budget
    // of 0 ended the run before that reply was used.
    outcome = run.Run("KpdCheckEMUStatusTest", "timeout='0'");
    EXPECT_EQ(outcome.caption, "Timeout");
    EXPECT_EQ(outcome.code, "14");
}

TEST(FirmwareCatalogue, IdsAreUniqueButTheSerialNumbersAndTheLongTestsTheLargest) {
    // The map is sorted by id, which the walk from the largest id below relies on. Within an id
    // the names keep catalogue order, so KpdReadSNTest is expected before KpdWriteSNTest.
    std::map<unsigned short, std::vector<std::string>> byId;
    for (const CatalogueEntry& entry : FirmwareCatalogue())
        byId[entry.testId].push_back(entry.name);
    for (const auto& id : byId) {
        if (id.first != 89) {
            EXPECT_EQ(id.second.size(), 1u) << id.first;
        }
    }
    EXPECT_EQ(byId[89], (std::vector<std::string>{"KpdReadSNTest", "KpdWriteSNTest"}));
    // Walks down from the largest id, and each increment builds on the one before, so the order of
    // these lines matters. The values 143, 141 and 105 also say that 142 and the ids from 106 to
    // 140 are not used.
    auto last = byId.rbegin();
    EXPECT_EQ(last->first, 143);
    EXPECT_EQ((++last)->first, 141);
    EXPECT_EQ((++last)->first, 105);
}

// Looks at the test objects the port holds, not at the XML, because data length, id, prompt and
// question are read from the objects.
TEST(FirmwareCatalogue, PortHoldsEachTestOnceWithItsFirmwareValues) {
    FirmwareRun run;
    // Run for its effect: identification puts the tests on the port. The XML it returns is not
    // needed here.
    run.component.ExecuteXMLCommand("<id/>");
    Device* port = run.component.FindDevice("commPort0");
    ASSERT_NE(port, nullptr);
    size_t displays = 0;
    std::vector<unsigned short> leds;
    std::set<std::string> names;
    for (auto it = port->BeginTests(); it != port->EndTests(); ++it) {
        names.insert((*it)->GetName());
        // The port hands out base pointers. The cast gives null for a test of another class, so
        // displays and leds count only their own kind.
        if (auto* display = dynamic_cast<KpdDataDisplayTest*>(*it)) {
            ++displays;
            EXPECT_EQ(display->GetDataLength(), 256) << display->GetName();
        }
        if (auto* led = dynamic_cast<KpdLEDTest*>(*it)) {
            leds.push_back(led->GetTestId());
            // Comparing the position with 0 makes this a check of the beginning; the phrase
            // further inside the text would not pass.
            EXPECT_EQ(led->GetPrompt().find("Please verify that all "), 0u) << led->GetName();
            EXPECT_EQ(led->GetQuestion().find("Did all "), 0u) << led->GetName();
        }
    }
    // The set counts distinct names, whereas displays and leds count objects, so a second object
    // of those two kinds would change their totals.
    EXPECT_EQ(names.size(), 87u);
    EXPECT_EQ(displays, 13u);
    // The ids are in the order the port holds its tests, not in numeric order, which is why 25
    // stands before 24.
    EXPECT_EQ(leds, (std::vector<unsigned short>{15, 22, 23, 25, 24, 93, 94}));
}

// The order of the steps matters. The plain form is asked first, while the device has no base
// address and no tests, then the catalog form, and the address is filled in only after that.
TEST(FirmwareCatalogue, PortWithoutBaseAddressListsTestsOnlyInTheCatalogForm) {
    storagetest::SimulatedPort port;
    XmlObject plain(port.device.ID(false));
    EXPECT_TRUE(Children(plain, xmldef::test).empty()) << plain.GetXmlString();
    EXPECT_EQ(port.device.BeginTests(), port.device.EndTests());
    XmlObject catalog(port.device.ID(true));
    EXPECT_EQ(Children(catalog, xmldef::test).size(), 87u);
    port.device.FillDeviceInfo(1, 0x3F8, "Serial Port");
    XmlObject numbered(port.device.ID(false));
    EXPECT_EQ(Children(numbered, xmldef::test).size(), 87u) << "with a base address, the plain form too";
    // Both listings have run on this device by now, and it still holds one object per entry.
    EXPECT_EQ(std::distance(port.device.BeginTests(), port.device.EndTests()), 87);
}

// An entry whose test cannot be made stops the catalogue there: its error
// leaves, nothing of it stays, the entries before it do.
Test* Unmakeable(SerialDevice& device, const CatalogueEntry& entry) {
    // The length 1008 is above the limit of 990 that DataLengthMustFitTheReceiveBuffer checks, so
    // the constructor throws and nothing is returned.
    return new KpdDataDisplayTest(&device, entry.testId, 1008, entry.name, entry.caption, entry.description);
}

TEST(FirmwareCatalogue, EntryThatCannotBeMadeStopsTheCatalogue) {
    storagetest::SimulatedPort port;
    // Three good entries, then the one that throws, then the catalogue's regular fourth. The last
    // one shows whether the loop went on after the error, since its name would then appear among
    // the held tests.
    std::vector<CatalogueEntry> entries(FirmwareCatalogue().begin(), FirmwareCatalogue().begin() + 3);
    // Id 13 is valid for a data display, so the length alone makes this entry fail.
    entries.push_back(CatalogueEntry{Unmakeable, 13, "Broken", "Broken", "Broken", false});
    entries.push_back(FirmwareCatalogue()[3]);
    XmlObject element;
    element.SetTag(xmldef::device);
    EXPECT_THROW(AddFirmwareCatalogue(port.device, element, entries), JvrError);
    std::vector<std::string> held;
    for (auto it = port.device.BeginTests(); it != port.device.EndTests(); ++it)
        held.push_back((*it)->GetName());
    EXPECT_EQ(held, (std::vector<std::string>{"kpdfwTest", "KpdVerDiagFwRevTest", "KpdVerMainFwRevTest"}));
    // The XML element has to stop at the same entry as the device, or the listing would name a
    // test that the port does not hold.
    EXPECT_EQ(Children(element, xmldef::test).size(), 3u);
}

TEST(FirmwareCatalogue, TestsKeepTheirIdsInStreamsAndCopies) {
    storagetest::SimulatedPort port;
    KpdNonDataTest generic(&port.device, 97, "KpdUIDTest", "Test UID button", "UID");
    auto loaded = RoundTrip<KpdNonDataTest>(generic, port.scratch.File("generic.bin"));
    ASSERT_NE(loaded, nullptr);
    // The loaded test brings a device that is released here, not by the test. Being declared
    // later, it is destroyed before the test.
    std::unique_ptr<Device> device(loaded->GetDevice());
    EXPECT_EQ(loaded->GetTestId(), 97);
    EXPECT_NE(loaded->GetXmlString().find("uidtestprompt"), std::string::npos);

    KpdDataDisplayTest display(&port.device, 68, 256, "KpdGetFBNvramTest", "FB", "FB");
    // CreateCopy returns a base pointer that the caller owns. The static cast is valid because the
    // copied object is a KpdDataDisplayTest.
    std::unique_ptr<KpdDataDisplayTest> copy(static_cast<KpdDataDisplayTest*>(display.CreateCopy()));
    EXPECT_EQ(copy->GetTestId(), 68);
    // The constructor was given only id 68 and length 256. The expected code 0xF6 follows from the
    // id, so a copy that lost its id would show here too.
    EXPECT_EQ(copy->GetExpectedReturnCode(), 0xF6);
    EXPECT_EQ(copy->GetDataLength(), 256);
    auto streamed = RoundTrip<KpdDataDisplayTest>(display, port.scratch.File("display.bin"));
    ASSERT_NE(streamed, nullptr);
    std::unique_ptr<Device> displayDevice(streamed->GetDevice());
    EXPECT_EQ(streamed->GetExpectedReturnCode(), 0xF6);
    EXPECT_EQ(streamed->GetDataLength(), 256);
    EXPECT_EQ(KpdDataDisplayTest::DeliveredCode(1), 0) << "an id outside the table expects 0";
}

TEST(FirmwareCatalogue, DataLengthMustFitTheReceiveBuffer) {
    storagetest::SimulatedPort port;
    // Tests both sides of the limit: 990 is the largest length accepted and 991 the first one
    // refused. The id stays the same, so only the length decides.
    EXPECT_NO_THROW(KpdDataDisplayTest(&port.device, 13, 990, "a", "a", "a"));
    EXPECT_THROW(KpdDataDisplayTest(&port.device, 13, 991, "a", "a", "a"), JvrError);
    EXPECT_THROW(KpdDataDisplayTest(&port.device, 13, 1008, "a", "a", "a"), JvrError);
}

}  // namespace
