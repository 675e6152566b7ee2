/*
 * Keeps a component's device with its tests and interface records, describes it as XML and runs or
 * cancels a test picked by name. A new device may first look in the global pTestComponent for a
 * free numbered name. ID wraps the subclass's DoID between Initialize and Uninitialize, unless a
 * catalog is being built, and then adds the interface records. RunTest and CancelTest both find
 * their test through TestNamedIn, and discovery, test start and test end are reported as component
 * events.
 */
#include "framework/Device.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "framework/PersistentList.h"
#include "framework/Test.h"
#include "framework/TestComponent.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

static ClassRegistrar<SearchDevice> SearchDeviceClassRegistrar;

namespace {

const char kDigits[] = "0123456789";

// The name without its trailing decimal digits; a name made only of digits
// stays whole.
std::string BaseName(const std::string& name) {
    // Takes "disk10" to "disk"; for "123" no other character is found, so the name is returned as
    // it is.
    std::string::size_type last = name.find_last_not_of(kDigits);
    if (last == std::string::npos)
        return name;
    return name.substr(0, last + 1);
}

// Null stands for a number outside the enum, which a stream can bring in; ID then leaves the role
// attribute out.
const char* RoleName(InterfaceRole role) {
    switch (role) {
    case roleParent: return xmldef::parent;
    case roleChild: return xmldef::child;
    case roleSibling: return xmldef::sibling;
    }
    return nullptr;
}

std::string Label(const std::string& caption, const std::string& name) { return caption.empty() ? name : caption; }

}  // namespace

Device::Device() = default;

// SearchDevice passes false and leaves at the first check, so building a search key never starts
// another name search. For "cpu7" with cpu0 already held, the base is "cpu", candidate cpu0 is
// found, cpu1 is not, and the device becomes cpu1. The number given by the caller is not kept even
// when it is free.
Device::Device(const std::string& givenName, bool numbered)
    : name(givenName), caption("Device"), description("Device") {
    if (!numbered)
        return;
    std::string numberedName = BaseName(givenName);
    if (pTestComponent && !pTestComponent->CatalogInProcess()) {
        std::string base = numberedName;
        // Ends at the first gap, so a number freed between others is used again: with cpu0 and
        // cpu2 held the result is cpu1.
        for (unsigned n = 0;; ++n) {
            std::string candidate = base + strprintf("%u", n);
            if (!pTestComponent->FindDevice(candidate)) {
                numberedName = candidate;
                break;
            }
        }
    }
    if (numberedName != givenName)
        dbgprintf("Device name changed from %s to %s\n", givenName.c_str(), numberedName.c_str());
    name = numberedName;
}

Device::Device(const Device& other)
    : Persistent(),
      name(other.name),
      busy(other.busy.load()),
      caption(other.caption),
      description(other.description),
      interfaces(other.interfaces) {
    // CreateCopy leaves the copied test pointing at the device of its original, so a pointer to
    // the source is turned to this object. A test that names some other device keeps it, and a
    // null entry stays null, which keeps the positions equal in both lists.
    for (const Test* test : other.tests) {
        Test* copy = test ? static_cast<Test*>(test->CreateCopy()) : nullptr;
        if (copy && copy->device == &other)
            copy->device = this;
        tests.push_back(copy);
    }
}

Device::~Device() {
    for (Test* test : tests)
        delete test;
    tests.clear();
    interfaces.clear();
}

// The order of the fields is the stream format, so both directions must change together. Reading
// appends to tests and interfaces without clearing them and therefore expects a freshly
// constructed device. Tests go straight into the list, not through AddTest, so no name check
// replaces one during a read.
void Device::ReadAndWrite(ptstream& stream, direction dir, unsigned) {
    StreamField(stream, dir, name);
    StreamField(stream, dir, busy);
    StreamField(stream, dir, caption);
    StreamField(stream, dir, description);
    StreamPointerList<Test>(stream, dir, tests, [this](Test* test) { tests.push_back(test); });
    if (dir == dirWrite) {
        optstream& out = dynamic_cast<optstream&>(stream);
        // Interfaces are held by value, so they are streamed as objects after their own count,
        // unlike the tests, which go by pointer.
        out << static_cast<unsigned>(interfaces.size());
        for (const Interface& interface : interfaces)
            out << static_cast<const Persistent&>(interface);
        return;
    }
    iptstream& in = dynamic_cast<iptstream&>(stream);
    unsigned count = 0;
    in >> count;
    for (unsigned i = 0; i < count; ++i) {
        Interface interface;
        in >> static_cast<Persistent&>(interface);
        interfaces.push_back(interface);
    }
}

const char* Device::GetClassName() const { return xmldef::device; }

void Device::Initialize() {}

void Device::Uninitialize() {}

bool Device::operator<(const Device& other) const { return strnumcmp(name, other.name) < 0; }

// Only the name counts, through the same comparison as operator<, so that equality and ordering
// agree.
bool Device::operator==(const Device& other) const { return strnumcmp(name, other.name) == 0; }

// Test and set are one atomic step: when two threads call at once, one gets true and the other
// false. A separate IsBusy and SetBusyFlag would let both through.
bool Device::TryMarkBusy() {
    bool expected = false;
    return busy.compare_exchange_strong(expected, true);
}

void Device::AddTest(Test* test) {
    if (!test)
        return;
    // The check against test itself keeps a second call with the same pointer from deleting the
    // object it was asked to add. The old test leaves the list before it is deleted, and the loop
    // must stop there because erase invalidates the iterator. The replacement goes to the end of
    // the list, not into the old position.
    for (auto it = tests.begin(); it != tests.end(); ++it) {
        if (*it && *it != test && (*it)->GetName() == test->GetName()) {
            Test* old = *it;
            tests.erase(it);
            delete old;
            break;
        }
    }
    for (Test* held : tests)
        if (held == test)
            return;  // held once
    tests.push_back(test);
}

Test* Device::FindTest(const std::string& testName) {
    for (Test* test : tests)
        if (test && test->GetName() == testName)
            return test;
    return nullptr;
}

const Test* Device::FindTest(const std::string& testName) const {
    // The cast is sound because the search changes nothing, and the result becomes const again on
    // return.
    return const_cast<Device*>(this)->FindTest(testName);
}

void Device::AddInterface(const std::string& interfaceName, const std::string& interfaceCaption,
                          const std::string& interfaceDescription, const InterfaceRole& role) {
    interfaces.push_back(Interface(interfaceName, interfaceCaption, interfaceDescription, role));
}

// Only a JvrError is turned into a child element, and the element keeps what was added before it;
// any other exception passes to the caller.
std::string Device::ID(bool catalog) {
    XmlObject element;
    element.SetTag(xmldef::device);
    element.AddAttribute(xmldef::name, name);
    element.AddAttribute(xmldef::class_x, GetClassName());
    element.AddAttribute(xmldef::caption, caption);
    element.AddAttribute(xmldef::description, description);
    try {
        // A catalog describes the device without initialising it, so DoID must manage without
        // Initialize when catalog is true.
        if (!catalog)
            Initialize();
        DoID(element, catalog);
        for (const Interface& interface : interfaces) {
            XmlObject child;
            child.SetTag(xmldef::interface_x);
            child.AddAttribute(xmldef::name, interface.GetName());
            child.AddAttribute(xmldef::caption, interface.GetCaption());
            child.AddAttribute(xmldef::description, interface.GetDescription());
            if (const char* role = RoleName(interface.GetRole()))
                child.AddAttribute(xmldef::role, role);
            element.AddObject(child);
        }
        // The description is added only when the label does not contain it already: "USB Disk"
        // with description "Disk" stays "USB Disk", while "Disk" with "Disk 500 GB" gives "Disk -
        // Disk 500 GB".
        std::string eventText = Label(caption, name);
        if (!description.empty() && eventText.find(description) == std::string::npos)
            eventText += " - " + description;
        WriteComponentEvent(Translate("Device Discovered"), eventText);
        if (!catalog)
            Uninitialize();
    } catch (JvrError& error) {
        error.CrossReference(GetClassName(), "ID");
        element.AddObject(XmlObject(error.GetXml()));
    }
    return element.GetXmlString();
}

// Never returns null, so callers use the result unchecked. A command without the attribute
// searches for the empty name.
Test* Device::TestNamedIn(const XmlObject& command) {
    std::string testName = command.GetAttributeValue(xmldef::test, "");
    Test* test = FindTest(testName);
    if (!test)
        throw JvrError("Test Not found", testName);
    return test;
}

std::string Device::RunTest(const XmlObject& command) {
    // Looked up before anything else, so an unknown name raises before an event is written or the
    // device is initialised.
    Test* test = TestNamedIn(command);
    std::string labels = Label(caption, name) + " - " + Label(test->GetCaption(), test->GetName());
    WriteComponentEvent(Translate("Test Started"), labels);
    Initialize();
    XmlObject result = test->RunForResult(command);
    Uninitialize();
    // The final event takes its state from the result element, and the result's content follows
    // the labels after a semicolon.
    std::string state = result.GetAttributeValue(xmldef::currentState, "");
    WriteComponentEvent(Translate("Test") + " " + Translate(state), labels + ";" + result.GetContent());
    return result.GetXmlString();
}

// Does not initialise the device or look at its busy flag; an unknown test raises the same error
// as in RunTest.
void Device::CancelTest(const XmlObject& command) { TestNamedIn(command)->Cancel(); }

Persistent* SearchDevice::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }
