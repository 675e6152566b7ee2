// The firmware test catalogue as a port's identification lists it, the
// parameters the test classes offer, and the classes in streams.
#include "FirmwareRun.h"

#include "FirmwareCatalogue.h"
#include "KpdDataDisplayTest.h"
#include "KpdNonDataTest.h"
#include "JvrError.h"
#include "Persistent.h"

#include <gtest/gtest.h>

#include <set>

using storagetest::FirmwareRun;

namespace {

std::vector<const XmlObject*> Children(const XmlObject& element, const char* tag) {
    std::vector<const XmlObject*> found;
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
        if (child->CompareTag(tag) == 0)
            found.push_back(child);
    return found;
}

std::string ParameterNames(const XmlObject& test) {
    std::string names;
    for (const XmlObject* parameter : Children(test, xmldef::parameter))
        names += parameter->GetAttributeValue(xmldef::name, "") + "=" +
                 parameter->GetAttributeValue(xmldef::defaultValue, "") + ";";
    return names;
}

TEST(FirmwareCatalogue, PortListsTheTestsInCatalogueOrder) {
    FirmwareRun run;
    XmlObject catalog(run.component.ExecuteXMLCommand("<catalog/>"));
    const XmlObject* device = catalog.FindFirstMatch(xmldef::device, "");
    ASSERT_NE(device, nullptr);
    std::vector<const XmlObject*> tests = Children(*device, xmldef::test);
    ASSERT_EQ(tests.size(), FirmwareCatalogue().size());
    EXPECT_EQ(tests.front()->GetAttributeValue(xmldef::name, ""), "kpdfwTest");
    EXPECT_EQ(tests.back()->GetAttributeValue(xmldef::name, ""), "KpdPowerDownTest");
    std::set<std::string> names;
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
    for (const auto& id : ids)
        EXPECT_TRUE(id.first == 89 || id.second == 1) << id.first;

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
    EXPECT_EQ(Children(*port, xmldef::test).size(), FirmwareCatalogue().size());
}

template <class T>
std::unique_ptr<T> RoundTrip(const Persistent& object, const std::string& path) {
    {
        optstream out(path.c_str());
        out << &object;
    }
    iptstream in(path.c_str());
    T* loaded = nullptr;
    in >> loaded;
    return std::unique_ptr<T>(loaded);
}

TEST(FirmwareCatalogue, TestsKeepTheirIdsInStreamsAndCopies) {
    storagetest::SimulatedPort port;
    KpdNonDataTest generic(&port.device, 97, "KpdUIDTest", "Test UID button", "UID");
    auto loaded = RoundTrip<KpdNonDataTest>(generic, port.scratch.File("generic.bin"));
    ASSERT_NE(loaded, nullptr);
    std::unique_ptr<Device> device(loaded->GetDevice());
    EXPECT_EQ(loaded->GetTestId(), 97);
    EXPECT_NE(loaded->GetXmlString().find("uidtestprompt"), std::string::npos);

    KpdDataDisplayTest display(&port.device, 68, 256, "KpdGetFBNvramTest", "FB", "FB");
    std::unique_ptr<KpdDataDisplayTest> copy(static_cast<KpdDataDisplayTest*>(display.CreateCopy()));
    EXPECT_EQ(copy->GetTestId(), 68);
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
    EXPECT_NO_THROW(KpdDataDisplayTest(&port.device, 13, 990, "a", "a", "a"));
    EXPECT_THROW(KpdDataDisplayTest(&port.device, 13, 991, "a", "a", "a"), JvrError);
    EXPECT_THROW(KpdDataDisplayTest(&port.device, 13, 1008, "a", "a", "a"), JvrError);
}

}  // namespace
