// Identification of the storage component on machine profiles: which serial
// ports become devices, their names, nodes, captions and properties, and the
// catalog reply.
#include "tc/storage/tests/StorageMachine.h"

#include "tc/storage/KPDTestComponent.h"
#include "tc/storage/SerialDevice.h"
#include "tc/storage/SerialFactory.h"
#include "xml/XmlObject.h"
#include "tc/storage/kpdxml.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using storagetest::DigiResources;
using storagetest::StorageMachine;

namespace {

// The driver list's opening line, which must not become a device. Some cases leave it out, and
// their port lines are still recognised.
const char* const header = "serinfo:1.0 driver revision:\n";

struct ExpectedPort {
    std::string name;
    std::string node;
    std::string caption;
    std::string description;
    std::string baseAddress;  // value of the property; empty: none
    std::string irq;          // empty: none
};

// An absent serial or resources value stands for a machine without that source, which differs from
// one whose list is present but has no usable line.
struct DiscoveryCase {
    const char* what;
    std::optional<std::string> serial;
    std::optional<std::string> resources;
    std::vector<ExpectedPort> ports;  // in device order
};

char* NoReply(const char*) { return nullptr; }

// The component as the library's single component, with an engine that takes
// its events, removed afterwards.
class ComponentScope {
public:
    // The global pointer is a plain copy that owns nothing, so two scopes must not be alive
    // together: the end of either would clear the pointer for both.
    ComponentScope() : component(new KPDTestComponent) {
        component->SetCallback(NoReply);
        pTestComponent = component.get();
    }
    // The destructor body runs before the members are destroyed, so the global pointer is cleared
    // while the component still exists and never points to a deleted one.
    ~ComponentScope() { pTestComponent = nullptr; }
    std::unique_ptr<KPDTestComponent> component;
};

// A missing property and one without a value both give an empty string, so an empty field in the
// table cannot tell the two apart.
std::string PropertyValue(const XmlObject& device, const char* name) {
    const XmlObject* property = device.FindFirstMatch(xmldef::property, std::string("@name='") + name + "'");
    return property ? property->GetAttributeValue(xmldef::value, "") : "";
}

// Names and nodes count from 0 but captions from 1: digiPort0 is /dev/ttyCP0 with the caption
// "Digiboard Serial Port 1". These ports have address 0 and no IRQ.
std::vector<ExpectedPort> Digi() {
    std::vector<ExpectedPort> ports;
    for (int i = 0; i < 8; ++i)
        ports.push_back({"digiPort" + std::to_string(i), "/dev/ttyCP" + std::to_string(i),
                         "Digiboard Serial Port " + std::to_string(i + 1), "(Address 0h)", "0h", ""});
    return ports;
}

// The first list is taken by value because it is extended and returned; the order of the arguments
// is the device order expected.
std::vector<ExpectedPort> Concat(std::vector<ExpectedPort> a, const std::vector<ExpectedPort>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first 127 characters hold a complete entry for port 0 padded with x, and the rest looks like
// an entry for port 7. The table expects only /dev/ttyS7 at 2E8h: the first stretch, which has no
// newline, gives no device, and the remainder is taken as a line of its own.
std::string LongLine() {
    std::string first = "0: uart:16550A port:000003F8 irq:4 ";
    first.resize(127, 'x');
    return first + "7 port:2E8 irq:3\n";
}

TEST(SerialDiscovery, TableOfMachines) {
    const DiscoveryCase cases[] = {
        {"four lines",
         std::string(header) + "0: uart:16550A port:000003F8 irq:4 tx:0 rx:0\n1: uart:16550A port:000002F8 irq:3\n"
                               "2: uart:unknown port:000003E8 irq:4\n3: uart:unknown port:000002E8 irq:3\n",
         std::nullopt,
         {{"commPort0", "/dev/ttyS0", "Serial Port 1", "(Address 3F8h)", "3F8h", "IRQ 4"},
          {"commPort1", "/dev/ttyS1", "Serial Port 2", "(Address 2F8h)", "2F8h", "IRQ 3"},
          {"commPort2", "/dev/ttyS2", "Serial Port 3", "(Address 3E8h)", "3E8h", "IRQ 4"},
          {"commPort3", "/dev/ttyS3", "Serial Port 4", "(Address 2E8h)", "2E8h", "IRQ 3"}}},
        {"line 2 alone",
         std::string(header) + "2: uart:16550A port:000003E8 irq:4\n",
         std::nullopt,
         {{"commPort0", "/dev/ttyS2", "Serial Port 1", "(Address 3E8h)", "3E8h", "IRQ 4"}}},
        {"no port",
         "0: uart:unknown irq:4\n",
         std::nullopt,
         {{"commPort0", "/dev/ttyS0", "Serial Port 1", "(Address 0h)", "0h", ""}}},
        {"no final newline",
         "0: uart:16550A port:000003F8 irq:4\n1: uart:16550A port:000002F8 irq:3",
         std::nullopt,
         {{"commPort0", "/dev/ttyS0", "Serial Port 1", "(Address 3F8h)", "3F8h", "IRQ 4"}}},
        {"line over 127 characters",
         LongLine(),
         std::nullopt,
         {{"commPort0", "/dev/ttyS7", "Serial Port 1", "(Address 2E8h)", "2E8h", "IRQ 3"}}},
        {"Digi board and two lines", std::string(header) + "0: port:000003F8 irq:4\n1: port:000002F8 irq:3\n",
         DigiResources(),
         Concat({{"commPort0", "/dev/ttyS0", "Serial Port 1", "(Address 3F8h)", "3F8h", "IRQ 4"},
                 {"commPort1", "/dev/ttyS1", "Serial Port 2", "(Address 2F8h)", "2F8h", "IRQ 3"}},
                Digi())},
        {"Digi board, no driver list", std::nullopt, DigiResources(), Digi()},
        {"nothing", std::nullopt, std::nullopt, {}},
    };
    for (const DiscoveryCase& c : cases) {
        SCOPED_TRACE(c.what);
        StorageMachine machine(c.serial, c.resources);
        // Declared after the machine, so the component is destroyed first and the machine is there
        // for as long as it is in use.
        ComponentScope scope;
        XmlObject reply(scope.component->ID());
        ASSERT_EQ(reply.GetTag(), xmldef::idResult);
        // An ASSERT, because the loop below dereferences the object at each index up to the
        // expected count. The reply is printed to show which device is extra or absent.
        ASSERT_EQ(reply.GetNumberOfObjects(), c.ports.size()) << reply.GetXmlString();
        for (size_t i = 0; i < c.ports.size(); ++i) {
            const ExpectedPort& port = c.ports[i];
            const XmlObject& device = *reply.GetObjectAt(static_cast<unsigned>(i));
            EXPECT_EQ(device.GetAttributeValue(xmldef::name, ""), port.name);
            EXPECT_EQ(device.FindFirstMatch(xmldef::error, ""), nullptr) << device.GetXmlString();
            EXPECT_EQ(device.GetAttributeValue("class", ""), kpdxml::kpdserialDevice);
            EXPECT_EQ(device.GetAttributeValue(xmldef::caption, ""), port.caption);
            EXPECT_EQ(device.GetAttributeValue(xmldef::description, ""), port.description);
            EXPECT_EQ(device.GetAttributeValue(xmldef::category, ""), "Communication|Serial Port(s)");
            EXPECT_EQ(PropertyValue(device, kpdxml::baseAddress), port.baseAddress) << port.name;
            EXPECT_EQ(PropertyValue(device, kpdxml::baseIRQ), port.irq) << port.name;
            // The node is not among the attributes checked above, so it is read from the device
            // object itself, found by name. The cast gives null for a missing device or another
            // type, hence the ASSERT before its use.
            auto* serial = dynamic_cast<SerialDevice*>(scope.component->FindDevice(port.name));
            ASSERT_NE(serial, nullptr) << port.name;
            EXPECT_EQ(serial->GetDevName(), port.node);
        }
        // The resources are kept beside the program on every identify.
        EXPECT_TRUE(std::filesystem::exists("qhxhwresinfo.xml"));
    }
}

// The order of the devices is kept, so comparing two of these lists also detects a reordering.
std::vector<std::string> DeviceNames(KPDTestComponent& component) {
    std::vector<std::string> names;
    for (auto it = component.BeginDevices(); it != component.EndDevices(); ++it)
        names.push_back((*it)->GetName());
    return names;
}

TEST(SerialDiscovery, IdentifyAgainGivesTheSameNamesAndCatalogLeavesTheSet) {
    StorageMachine machine(std::string(header) + "0: port:000003F8 irq:4\n1: port:000002F8 irq:3\n", DigiResources());
    ComponentScope scope;
    scope.component->ID();
    std::vector<std::string> first = DeviceNames(*scope.component);
    // Two lines of the driver list and eight Digi ports make ten.
    ASSERT_EQ(first.size(), 10u);
    scope.component->ID();
    // A second identify must replace the set rather than add to it, which would give twenty names.
    EXPECT_EQ(DeviceNames(*scope.component), first);

    XmlObject catalog(scope.component->Catalog());
    EXPECT_EQ(catalog.GetTag(), xmldef::catResult);
    // The catalog describes the device class once, however many ports were found, and so carries
    // no property of a particular port.
    ASSERT_EQ(catalog.GetNumberOfObjects(), 1u);
    EXPECT_EQ(catalog.GetObjectAt(0)->GetAttributeValue("class", ""), kpdxml::kpdserialDevice);
    EXPECT_EQ(catalog.GetObjectAt(0)->FindFirstMatch(xmldef::property, ""), nullptr) << "no base address";
    EXPECT_EQ(DeviceNames(*scope.component), first);
}

TEST(SerialDiscovery, DefaultProfileListsTheRackServersFourPorts) {
    StorageMachine machine(std::nullopt, std::nullopt);
    // Set after the machine is built, so this profile is the one in force when ID() runs.
    ScopedEnv profile("SENTRID_MACHINE", std::string(MACHINE_PROFILES) + "/default");
    ComponentScope scope;
    XmlObject reply(scope.component->ID());
    std::vector<std::string> names = DeviceNames(*scope.component);
    EXPECT_EQ(names, (std::vector<std::string>{"commPort0", "commPort1", "commPort2", "commPort3"}));
}

// The text ends up as a printf format with a single number, so a translation is accepted only with
// exactly one %X; a literal %% may stand beside it. With %s the number would be taken for a
// pointer, %n writes to memory and a second %X has no argument. Everything else, a lone %
// included, falls back to the English format.
TEST(SerialDevice, DescriptionFormatComesOnlyFromASafeTranslation) {
    struct Case {
        const char* translation;
        const char* used;
    } cases[] = {
        {"(Address %Xh)", "(Address %Xh)"},   {"(Adresse %Xh)", "(Adresse %Xh)"},
        {"(100%% %X)", "(100%% %X)"},         {"(Address %s)", "(Address %Xh)"},
        {"(Address %X %X)", "(Address %Xh)"}, {"(Address %n%X)", "(Address %Xh)"},
        {"(Address)", "(Address %Xh)"},       {"%", "(Address %Xh)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddressDescriptionFormat(c.translation), c.used) << c.translation;
}

TEST(SerialDevice, PlainIdentifyWithoutBaseAddressGivesOnlyTheCategory) {
    ComponentScope scope;
    std::unique_ptr<SerialDevice> device(SerialFactory::Singleton()->NewInstance("commPort1"));
    // Identified before FillDeviceInfo, the device has no address yet, so neither a property nor
    // any other child element may appear.
    XmlObject element(device->ID(false));
    EXPECT_EQ(element.GetAttributeValue(xmldef::category, ""), "Communication|Serial Port(s)");
    EXPECT_EQ(element.GetNumberOfObjects(), 0u) << element.GetXmlString();
    device->FillDeviceInfo(2, 0x2F8, "Serial Port");
    // The number in the caption is the first argument of FillDeviceInfo, not a digit taken from
    // the device name: commPort1 filled with 2 is "Serial Port 2".
    EXPECT_EQ(device->GetCaption(), "Serial Port 2");
    EXPECT_EQ(device->GetDescription(), "(Address 2F8h)");
}

}  // namespace
