// The registry-style interface over one snapshot and the "osHWResources"
// document: bad indexes, copying into the caller's records, snapshots and
// translated captions.
#include "hwview/HardwareResources.h"
#include "hwview/osixlate.h"

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/WorkingDirectory.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Longer than the 127 characters that fit a buffer of 128, so the cut shows both in the copied
// strings and in the document.
const std::string longValue(200, 'v');

// The planted files give three devices: 0 is the Ethernet card with IRQ 9 and ports d000-d07f, 1
// has strings only, and 2 is "3Com audio" with DMA 3. The kernel files name just eth0, which leads
// to device 0 through its device string. The indexes in the tests follow this order.
class Registry : public ::testing::Test {
protected:
    Registry() {
        root.Write("etc/sysconfig/hwconf",
                   "-\nclass: NETWORK\ndevice: eth0\ndriver: net5\nnote: " + longValue +
                       "\ndesc: \"Acme Corp.|Fast Ethernet\"\n-\nclass: AUDIO\ndesc: Strings Only\n");
        root.Write("proc/interrupts", "           CPU0\n  9:         12          XT-PIC  eth0\n");
        root.Write("proc/dma", " 3: 3Com audio\n");
        root.Write("proc/ioports", "d000-d07f : eth0\n");
        // Drops a snapshot left by an earlier test. The members are already built here, so the
        // next registry call reads the files just written under the new prefix.
        RegistryDeviceShutdown();
    }
    // The body runs before the members are destroyed, so the snapshot is gone before the prefix
    // and the directory are.
    ~Registry() override { RegistryDeviceShutdown(); }

    // Must be declared before the prefix, which is initialized from its path: members are built in
    // order of declaration.
    ScratchDir root;
    ScopedEnv prefix{"SENTRID_ROOT", root.path};
};

TEST_F(Registry, DevicesResourcesAndBadIndexes) {
    ASSERT_EQ(GetRegDeviceCount(), 3);  // the strings-only device is counted
    HrvDeviceInfo info;
    // The fill leaves no terminator and no zero flag, so the name must be terminated and
    // systemDevice set to false by the call itself.
    std::memset(&info, 'x', sizeof info);
    ASSERT_TRUE(GetRegDevice(0, &info));
    EXPECT_STREQ(info.name, "Acme Corp. Fast Ethernet");
    EXPECT_FALSE(info.systemDevice);

    // A bad index answers false or 0 and leaves every output alone.
    HrvDeviceInfo untouched;
    std::memset(&untouched, 'u', sizeof untouched);
    // With three devices the valid indexes are 0 to 2, so 3 is the first bad one.
    EXPECT_FALSE(GetRegDevice(3, &untouched));
    EXPECT_EQ(untouched.name[0], 'u');
    EXPECT_EQ(GetRegResourceCount(3), 0);
    EXPECT_EQ(GetRegStringCount(3), 0);
    EXPECT_EQ(GetRegDriverCount(3), 0);
    // The values 77 and 88 are markers. The first call below has a good device and a resource
    // index one past its two, the second a bad device.
    HrvResource resource(KjqResUnknown, 77, 88);
    EXPECT_FALSE(GetRegResource(0, 2, &resource));
    EXPECT_FALSE(GetRegResource(3, 0, &resource));
    EXPECT_EQ(resource.start, 77u);
    HrvDeviceDriver driver;
    driver.name[0] = 'u';
    EXPECT_FALSE(GetRegDriver(0, 1, &driver));
    EXPECT_EQ(driver.name[0], 'u');

    // An interrupt leaves the caller's end; an I/O range fills all four words.
    ASSERT_EQ(GetRegResourceCount(0), 2);
    HrvResource irq(KjqResUnknown, 0, 0xabcd);
    // The reserved word is cleared even for an interrupt, unlike the end. A caller must therefore
    // not read the end of an interrupt or a DMA channel, where it holds whatever was there before.
    irq.reserved = 5;
    ASSERT_TRUE(GetRegResource(0, 0, &irq));
    EXPECT_EQ(irq.type, KjqResIRQ);
    EXPECT_EQ(irq.start, 9u);
    EXPECT_EQ(irq.reserved, 0u);
    EXPECT_EQ(irq.end, 0xabcdu);
    HrvResource io(KjqResUnknown, 0, 0xabcd);
    ASSERT_TRUE(GetRegResource(0, 1, &io));
    EXPECT_EQ(io.type, KjqResIO);
    EXPECT_EQ(io.start, 0xd000u);
    EXPECT_EQ(io.end, 0xd07fu);
    HrvResource dma(KjqResUnknown, 0, 0xabcd);
    ASSERT_TRUE(GetRegResource(2, 0, &dma));
    EXPECT_EQ(dma.type, KjqResDMA);
    EXPECT_EQ(dma.end, 0xabcdu);

    ASSERT_EQ(GetRegDriverCount(0), 1);
    ASSERT_TRUE(GetRegDriver(0, 0, &driver));
    EXPECT_STREQ(driver.name, "net5");
    // The hardware list gives only the driver's name, so the description comes back as an empty
    // string and not as stale memory.
    EXPECT_STREQ(driver.description, "");
}

TEST_F(Registry, StringsAreCutToTheCallersSize) {
    // The four strings are class, device, driver and note, in file order. The description became
    // the device's name and isn't counted, which puts the note at index 3.
    ASSERT_EQ(GetRegStringCount(0), 4);
    char key[128], value[128];
    std::memset(key, 'k', sizeof key);
    std::memset(value, 'v', sizeof value);
    // One size holds for both buffers. Size 1 has room for the terminator only, and the call still
    // succeeds with two empty strings.
    ASSERT_TRUE(GetRegString(0, 3, 1, key, value));
    EXPECT_STREQ(key, "");
    EXPECT_STREQ(value, "");
    ASSERT_TRUE(GetRegString(0, 3, 128, key, value));
    EXPECT_STREQ(key, "note");
    EXPECT_EQ(std::string(value), longValue.substr(0, 127));
    std::memset(key, 'k', sizeof key);
    // Size 0 leaves no room even for a terminator, so the call fails and touches nothing. Index 4
    // on the next line is one past the last string.
    EXPECT_FALSE(GetRegString(0, 3, 0, key, value));
    EXPECT_FALSE(GetRegString(0, 4, 128, key, value));
    EXPECT_EQ(key[0], 'k');

    // Keys are compared without regard to case but in full: "CLASS" finds class, while "clas"
    // below finds nothing. The value is cut as elsewhere, so size 4 turns "eth0" into "eth".
    ASSERT_TRUE(GetRegKeyString(0, sizeof value, "CLASS", value));
    EXPECT_STREQ(value, "NETWORK");
    ASSERT_TRUE(GetRegKeyString(0, 4, "Device", value));
    EXPECT_STREQ(value, "eth");
    std::strcpy(value, "kept");
    EXPECT_FALSE(GetRegKeyString(0, sizeof value, "clas", value));
    EXPECT_FALSE(GetRegKeyString(0, sizeof value, "missing", value));
    EXPECT_STREQ(value, "kept");
}

// Numbers outside the known types, negative ones included, answer "Unknown" just as type 0 does,
// so a caller needn't check the range first.
TEST_F(Registry, TypeDescriptions) {
    const struct {
        int type;
        const char* text;
    } cases[] = {{0, "Unknown"}, {1, "IRQ"}, {2, "DMA"}, {3, "I/O"}, {4, "MEM"}, {9, "Unknown"}, {-1, "Unknown"}};
    for (const auto& c : cases)
        EXPECT_STREQ(GetResourceTypeDescr(c.type), c.text) << c.type;
}

TEST_F(Registry, DocumentNamesFlagsResourcesDriversAndStrings) {
    const std::string document = qhxGetHWResourceInfo();
    XmlObject root(document);
    EXPECT_EQ(root.GetAttributeValue(xmldef::name, ""), "osHWResources");
    EXPECT_EQ(root.GetAttributeValue(xmldef::caption, ""), "OS Hardware Resource Summary");
    EXPECT_NE(document.find("name=\"AcmeCorpFastEthernet\" caption=\"Acme Corp. Fast Ethernet\""), std::string::npos)
        << document;
    // A name beginning with a digit loses it; the caption keeps it.
    EXPECT_NE(document.find("name=\"Comaudio\" caption=\"3Com audio\""), std::string::npos) << document;
    // The registry counts this device, but the document leaves it out because it has no resources.
    EXPECT_EQ(document.find("Strings Only"), std::string::npos) << document;
    EXPECT_NE(document.find("name=\"IRQ9\" class=\"IRQ\" caption=\"IRQ\" value=\"9\""), std::string::npos);
    // Port ranges are written in hexadecimal with an h after each number. The property's name
    // joins caption and value without the slash and the hyphen, since neither may stand in an
    // identifier.
    EXPECT_NE(document.find("name=\"IOd000hd07fh\" class=\"IO\" caption=\"I/O\" value=\"d000h-d07fh\""),
              std::string::npos);
    EXPECT_NE(document.find("name=\"DMA3\" class=\"DMA\" caption=\"DMA\" value=\"3\""), std::string::npos);
    EXPECT_NE(document.find("name=\"note\" caption=\"note\" value=\"" + longValue.substr(0, 127) + "\""),
              std::string::npos);
    // A second call gives the same text, so building the document neither changes the snapshot nor
    // adds to it.
    EXPECT_EQ(qhxGetHWResourceInfo(), document);
}

TEST_F(Registry, ShutdownTakesANewSnapshot) {
    ASSERT_EQ(GetRegDeviceCount(), 3);
    // One more channel with a new owner raises the count from 3 to 4, but only once the old
    // snapshot has been dropped.
    root.Write("proc/dma", " 3: 3Com audio\n 4: cascade\n");
    EXPECT_EQ(GetRegDeviceCount(), 3);  // the snapshot is kept
    RegistryDeviceShutdown();
    EXPECT_EQ(GetRegDeviceCount(), 4);
    EXPECT_TRUE(RegistryDeviceInitCheck());
}

// This test needs an empty root and so can't use the fixture. It drops the snapshot itself, before
// and after.
TEST(RegistryWithoutInput, NoDevicesAndTheRootAlone) {
    ScratchDir empty;
    ScopedEnv prefix("SENTRID_ROOT", empty.path);
    RegistryDeviceShutdown();
    EXPECT_EQ(GetRegDeviceCount(), 0);
    XmlObject root(qhxGetHWResourceInfo());
    EXPECT_EQ(root.GetAttributeValue(xmldef::name, ""), "osHWResources");
    // No child objects: without devices the document is the named root alone.
    EXPECT_EQ(root.BeginObjects(), root.EndObjects());
    RegistryDeviceShutdown();
}

// Letters, digits and underscores stay, except digits at the front. "3Com 3c905" loses its first 3
// and the blank but keeps the later digits, giving "Com3c905". Bytes outside ASCII are dropped.
TEST(ResourceDocument, IdentifierForms) {
    const struct {
        const char* text;
        const char* identifier;
    } cases[] = {{"Acme Corp. Fast Ethernet", "AcmeCorpFastEthernet"},
                 {"3Com 3c905", "Com3c905"},
                 {"I/O", "IO"},
                 {"_x9-\xc3\xa9", "_x9"},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(IdentifierForm(c.text), c.identifier) << c.text;
}

TEST(ResourceDocument, PropertyAttributesAndLongValues) {
    XmlObject parent;
    parent.SetTag(xmldef::structure);
    // The third argument is the class. When it is empty the attribute is left out altogether, as
    // the expected element shows.
    AddPropFmt(parent, "n", "", "Caption", "%u", 42u);
    // A formatted value is cut to 111 characters, so 300 come out as 111 and the attribute still
    // closes properly.
    AddPropFmt(parent, "m", "flag", "C", "%s", std::string(300, 'y').c_str());
    const std::string text = parent.GetXmlString();
    EXPECT_NE(text.find("<property name=\"n\" caption=\"Caption\" value=\"42\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("name=\"m\" class=\"flag\" caption=\"C\" value=\"" + std::string(111, 'y') + "\""),
              std::string::npos)
        << text;
}

// The captions follow the catalog "pelvo"; the registry's own translator
// loads none, so the type descriptions stay.
TEST_F(Registry, CatalogTranslatesTheCaptionsOnly) {
    // Before a catalog is loaded a text translates to itself. This test has to stay last in its
    // suite, because the document test above expects the English summary caption.
    EXPECT_EQ(osixlate::TR("Driver"), "Driver");
    ScratchDir catalogs;
    catalogs.Write("pelvo.tst.xml",
                   "<catalog><e><key>OS Hardware Resource Summary</key><value>Summary T</value></e>"
                   "<e><key>Driver</key><value>Driver T</value></e><e><key>No</key><value>Nope</value></e>"
                   "<e><key>I/O</key><value>EA</value></e></catalog>");
    {
        // The catalog is looked up in the current directory under its name and the language
        // passed, "pelvo.tst.xml". The block limits the change of directory to the loading.
        WorkingDirectory here(catalogs.path);
        osixlate::InitializeTranslator("tst");
    }
    const std::string document = qhxGetHWResourceInfo();
    EXPECT_NE(document.find("caption=\"Summary T\""), std::string::npos) << document;
    EXPECT_NE(document.find("class=\"driver\" caption=\"Driver T\""), std::string::npos) << document;
    EXPECT_NE(document.find("value=\"Nope\""), std::string::npos) << document;
    // The catalog does translate "I/O", to "EA", so the unchanged caption shows that resource
    // captions take the registry's own path.
    EXPECT_NE(document.find("class=\"IO\" caption=\"I/O\""), std::string::npos) << document;
    EXPECT_STREQ(GetResourceTypeDescr(KjqResIO), "I/O");
    // A text the catalog doesn't list still comes back unchanged after loading.
    EXPECT_EQ(osixlate::TR("Yes"), "Yes");
}

}  // namespace
