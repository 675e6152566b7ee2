// The component model: device naming and identification, tests and their
// XML, parameters, and streaming a component to a file and back.
#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "framework/tests/ModelFixtures.h"
#include "framework/Parameter.h"
#include "xml/PersistentClassRegistry.h"
#include "testsupport/ScratchDir.h"
#include "xml/Translator.h"
#include "framework/tests/XmlTestHelpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace {

// Counts the objects of a class that holds one as a member.
struct LiveCount {
    // One counter serves the whole program, so a test can compare it before and after an
    // operation: an unchanged number means that as many objects died as were made.
    inline static int live = 0;
    LiveCount() { ++live; }
    // A copy must count as well. Its destructor decrements like that of any other object, so an
    // uncounted copy would leave the number one too low.
    LiveCount(const LiveCount&) { ++live; }
    // Assignment makes no object, so the count stays as it is.
    LiveCount& operator=(const LiveCount&) = default;
    ~LiveCount() { --live; }
};

// A concrete parameter for the list's tests.
class TextParameter : public Parameter {
public:
    TextParameter() = default;
    // Caption and description are derived from the name: "speed" gives "Caption speed" and "About
    // speed", the texts that the XML checks below expect.
    TextParameter(const std::string& name, const std::string& defaultText)
        : Parameter(name, "Caption " + name, "About " + name), defaultText(defaultText) {}
    TextParameter(const TextParameter& other) = default;

    void SetValue(const std::string& text) override { value = text; }
    std::string GetDefaultValue() override { return defaultText; }
    std::string GetType() override { return "string"; }
    // One function serves both directions, so the order here is the file format: the base fields
    // first, then the default text. The value is not streamed.
    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override {
        Parameter::ReadAndWrite(stream, dir, version);
        StreamField(stream, dir, defaultText);
    }
    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "TextParameter"; }
    Persistent* CreateCopy() const override { return new TextParameter(*this); }

    std::string defaultText;
    // Differs from empty text on purpose, so that a check can tell a parameter that was set to
    // nothing from one that was not set at all.
    std::string value = "unset";
    // As a member it follows the life of the parameter, including one that is made and deleted
    // inside a failed read.
    LiveCount counted;
};

// Objects at namespace scope are constructed before the tests run, so the four classes are
// registered by the time the first test streams one of them.
ClassRegistrar<TextParameter> TextParameterClassRegistrar;
ClassRegistrar<ScriptedTest> ScriptedTestClassRegistrar;
ClassRegistrar<ModelDevice> ModelDeviceClassRegistrar;
ClassRegistrar<ModelComponent> ModelComponentClassRegistrar;

// Lists the names in the device's own iteration order, which the replacement test depends on.
std::vector<std::string> TestNames(const Device& device) {
    std::vector<std::string> names;
    for (auto it = device.BeginTests(); it != device.EndTests(); ++it)
        names.push_back((*it)->GetName());
    return names;
}

// Writes one object to a stream file and reads it back.
template <class T>
T* RoundTrip(const T* object, const ScratchDir& dir) {
    // The caller owns the object that comes back, and the tests put it straight into a unique_ptr.
    std::string file = dir.File("stream.dat");
    {
        // The block ends the writer's life before the reader opens the file. Without it, text
        // still buffered could be absent from what is read.
        optstream out(file.c_str());
        // Written through a pointer to the base, and read back below into a null pointer that
        // receives a new object. The truncation test uses the reference form instead, which fills
        // an object that already exists.
        out << static_cast<const Persistent*>(object);
    }
    iptstream in(file.c_str());
    T* restored = nullptr;
    in >> restored;
    return restored;
}

}  // namespace

// The number comes from the devices with the same base name. Two "port" devices become port0 and
// port1, while "lpt7" loses its 7 and starts at lpt0, whatever number "port" has reached.
TEST(DeviceNaming, EachBaseNameIsNumberedFromZero) {
    InstalledComponent installed;
    ModelComponent& component = installed.component;
    EXPECT_EQ(component.Adopt(new ModelDevice("port", true))->GetName(), "port0");
    EXPECT_EQ(component.Adopt(new ModelDevice("port", true))->GetName(), "port1");
    // A name made of digits alone is not cut down to nothing: "123" stays as the base and gets the
    // number 0, hence "1230".
    EXPECT_EQ(component.Adopt(new ModelDevice("123", true))->GetName(), "1230");

    // The earlier setting is kept and put back below, so that debug output does not stay on for
    // the tests that follow.
    bool debugBefore = SetDebugOutput(true);
    // The capture surrounds both construction and adoption, so the rename message is caught
    // whichever of the two writes it.
    testing::internal::CaptureStderr();
    Device* renamed = component.Adopt(new ModelDevice("lpt7", true));
    std::string debugText = testing::internal::GetCapturedStderr();
    EnableDebugOutput(debugBefore);
    EXPECT_EQ(renamed->GetName(), "lpt0");
    EXPECT_NE(debugText.find("Device name changed from lpt7 to lpt0\n"), std::string::npos);
    // No caption or description was set, so both show the default text.
    EXPECT_EQ(renamed->GetCaption(), "Device");
    EXPECT_EQ(renamed->GetDescription(), "Device");

    // Found by strnumcmp of the names.
    ASSERT_NE(component.FindDevice("port1"), nullptr);
    // A result that is not null could still be the wrong port, so the name is checked too.
    EXPECT_EQ(component.FindDevice("port1")->GetName(), "port1");
    EXPECT_EQ(component.FindDevice("port2"), nullptr);
    // Without the numbering flag the name stays as given.
    EXPECT_EQ(ModelDevice("port7", false).GetName(), "port7");
}

// Numbering needs an installed component that is not building its catalog. In the other cases the
// digits are cut and nothing is put in their place: "port7" becomes "port".
TEST(DeviceNaming, CatalogAndMissingComponentLeaveTheCutName) {
    EXPECT_EQ(ModelDevice("port7", true).GetName(), "port");  // no component

    InstalledComponent installed;
    std::string nameDuringCatalog;
    // The lambda runs inside ExecuteXMLCommand, the only time at which the catalog flag can be
    // seen set. The device it names is a temporary and does not enter the component's set.
    installed.component.catalog = [&] {
        EXPECT_TRUE(installed.component.CatalogInProcess());
        nameDuringCatalog = ModelDevice("port7", true).GetName();
        return std::string("<catResult/>");
    };
    installed.component.ExecuteXMLCommand("<CATALOG/>");
    EXPECT_EQ(nameDuringCatalog, "port");
    EXPECT_FALSE(installed.component.CatalogInProcess());

    // The flag also falls when the catalog raises.
    installed.component.catalog = []() -> std::string { throw JvrError("broken", ""); };
    // The caption of the raised error arrives as the key of the reply. The lower-case command
    // reaches the same catalog as the upper-case one above.
    XmlObject reply(installed.component.ExecuteXMLCommand("<catalog/>"));
    EXPECT_EQ(Attr(reply, "key"), "broken");
    EXPECT_FALSE(installed.component.CatalogInProcess());
}

// Adding a second "a" removes the first and puts the new one at the end, so the order goes from a,
// b to b, a. A null test changes nothing, and names are compared with case.
TEST(DeviceTests, AddTestReplacesByNameAndIgnoresNull) {
    ModelDevice device("d", false);
    device.AddTest(new ScriptedTest("a", &device));
    device.AddTest(new ScriptedTest("b", &device));
    // The pointer is kept for the identity check below. The name alone could not show which of the
    // two "a" tests the device holds.
    ScriptedTest* newA = new ScriptedTest("a", &device);
    device.AddTest(newA);
    device.AddTest(nullptr);
    EXPECT_EQ(TestNames(device), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(device.FindTest("a"), newA);
    EXPECT_EQ(device.FindTest("A"), nullptr);
}

// A copied device needs test objects of its own that point back to it. Tests still naming the
// original would use a dead device once the original is gone.
TEST(DeviceTests, CopiedTestsBelongToTheCopy) {
    ModelDevice device("d", false);
    device.AddTest(new ScriptedTest("a", &device));
    std::unique_ptr<Device> copy(static_cast<Device*>(device.CreateCopy()));
    ASSERT_NE(copy->FindTest("a"), device.FindTest("a"));
    EXPECT_EQ(copy->FindTest("a")->GetDevice(), copy.get());
}

// The element is built in a fixed order: the device's own attributes, those that the hook adds,
// the hook's child objects, and the interfaces last. Object 0 is therefore the test, and objects 1
// and 2 are the interfaces.
TEST(DeviceIdentification, ElementHooksAndEvent) {
    InstalledComponent installed;
    ModelDevice& device = static_cast<ModelDevice&>(*installed.component.Adopt(new ModelDevice("par", true)));
    device.SetCaption("Parallel Port");
    device.SetDescription("Port");
    device.AddInterface("p", "P", "pd", roleSibling);
    // A role value without a name: the interface is still listed, but its role attribute is left
    // out.
    device.AddInterface("q", "Q", "qd", static_cast<InterfaceRole>(5));
    // The hook runs at each of the three ID calls below. Its test replaces the one of the call
    // before, since both are named "t".
    device.identify = [&](XmlObject& element) {
        element.AddAttribute("extra", "1");
        ScriptedTest* test = new ScriptedTest("t", &device);
        device.AddTest(test);
        element.AddObject(XmlObject(test->GetXmlString()));
    };

    XmlObject element(device.ID(true));
    EXPECT_EQ(Attributes(element), (std::vector<std::string>{"name=par0", "class=model", "caption=Parallel Port",
                                                             "description=Port", "extra=1"}));
    ASSERT_EQ(element.GetNumberOfObjects(), 3u);
    EXPECT_EQ(element.GetObjectAt(0)->GetTag(), "test");
    EXPECT_EQ(Attributes(*element.GetObjectAt(1)),
              (std::vector<std::string>{"name=p", "caption=P", "description=pd", "role=sibling"}));
    EXPECT_EQ(element.GetObjectAt(2)->FindAttribute("role"), nullptr);
    // Both counters only go up, so a sum of zero shows that neither call was made. ID(true) leaves
    // the hardware hooks alone, and ID(false) below calls each once.
    EXPECT_EQ(device.initializations + device.uninitializations, 0);
    // The description is part of the caption, so it is not repeated.
    EXPECT_EQ(CallbackRecorder::Events(), (std::vector<std::string>{"Device Discovered|Parallel Port"}));

    device.ID(false);
    EXPECT_EQ(device.initializations, 1);
    EXPECT_EQ(device.uninitializations, 1);

    // Without a caption the event uses the name. "par0" does not contain "Port", so the
    // description is appended this time, giving "par0 - Port".
    device.SetCaption("");
    CallbackRecorder::Reset();
    device.ID(true);
    EXPECT_EQ(CallbackRecorder::Events(), (std::vector<std::string>{"Device Discovered|par0 - Port"}));
}

// The error replaces only what the hook would have added, so the name is still there. Initialize
// has run by then, but the exception skips Uninitialize, hence the counts 1 and 0.
TEST(DeviceIdentification, AnErrorBecomesAChildAndSendsNoEvent) {
    InstalledComponent installed;
    ModelDevice& device = static_cast<ModelDevice&>(*installed.component.Adopt(new ModelDevice("d", false)));
    device.identify = [](XmlObject&) { throw JvrError("probe failed", "bus 3"); };
    XmlObject element(device.ID(false));
    EXPECT_EQ(Attr(element, "name"), "d");
    ASSERT_EQ(element.GetNumberOfObjects(), 1u);
    EXPECT_EQ(element.GetObjectAt(0)->GetTag(), "error");
    EXPECT_EQ(element.GetObjectAt(0)->GetContent(), "bus 3");
    EXPECT_TRUE(CallbackRecorder::Events().empty());
    EXPECT_EQ(device.initializations, 1);
    EXPECT_EQ(device.uninitializations, 0);
}

// A test without a device can still be described. The check fixes the order of the attributes as
// well as their values, and all the flags start at 0.
TEST(TestObject, XmlOfANewTest) {
    ScriptedTest test("t", nullptr);
    XmlObject element(test.GetXmlString());
    EXPECT_EQ(Attributes(element),
              (std::vector<std::string>{"name=t", "caption=", "description=", "interactive=0", "requiresMedia=0",
                                        "requiresEquipment=0", "quick=0", "complete=0", "requiresWindow=0",
                                        "localOnly=0", "singleThread=0", "destructive=0", "fieldtest=0"}));
    ASSERT_EQ(element.GetNumberOfObjects(), 1u);  // the empty parameter list writes nothing
    EXPECT_EQ(Attributes(*element.GetObjectAt(0)),
              (std::vector<std::string>{"name=retries", "caption=Retries",
                                        "description=Number of retries if test fails", "type=int", "min=1", "max=5",
                                        "defaultValue=2"}));
}

// Retries are kept within 1 to 5: 0 and -4 become 1, 9 becomes 5, and 3 stays.
TEST(TestObject, RetriesAreClampedAndBlockingFollowsTheDevice) {
    ScriptedTest test("t", nullptr);
    // The first pair is spelled out so that the element type can be deduced; the other braces
    // convert to it.
    for (auto [given, kept] : {std::pair{0, 1}, {9, 5}, {3, 3}, {-4, 1}}) {
        test.SetRetries(given);
        EXPECT_EQ(test.GetRetries(), kept) << given;
    }
    EXPECT_FALSE(test.IsBlocked());  // no device
    ModelDevice device("d", false);
    ScriptedTest onDevice("u", &device);
    EXPECT_FALSE(onDevice.IsBlocked());
    device.SetBusyFlag(true);
    EXPECT_TRUE(onDevice.IsBlocked());
    // The busy mark is taken in one step: a second taker fails.
    device.SetBusyFlag(false);
    // This succeeds because the line before cleared the mark. Left set, it would make the first
    // taker fail too.
    EXPECT_TRUE(device.TryMarkBusy());
    EXPECT_FALSE(device.TryMarkBusy());
}

// Covers two ways to duplicate a test. A copy keeps its device, a streamed test gets the restored
// device, and both drop the output text.
TEST(TestObject, CopyAndStreamKeepStateButNotOutput) {
    ScratchDir dir;
    ModelDevice device("d", false);
    // The device owns the test after AddTest, so nothing here deletes it.
    ScriptedTest* test = new ScriptedTest("t", &device);
    device.AddTest(test);
    test->SetCaption("Caption");
    test->SetUnavailable("no media");
    test->SetQuickMask(true);
    test->SetRunSingleThreadedOnly(true);
    test->SetPromptReply(1);
    test->Output() << "text";
    // A local object whose address goes into the test's list. That works only because the list
    // does not delete its parameters.
    TextParameter parameter("p", "x");
    test->AddParameter(&parameter);

    std::unique_ptr<ScriptedTest> copy(static_cast<ScriptedTest*>(test->CreateCopy()));
    EXPECT_EQ(copy->GetOutputText(), "");
    EXPECT_EQ(copy->GetDevice(), &device);

    // The whole device is streamed rather than the test alone, so that the link from test to
    // device can be checked on restored objects.
    std::unique_ptr<Device> restored(RoundTrip<Device>(&device, dir));
    ASSERT_NE(restored, nullptr);
    ::Test* back = restored->FindTest("t");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetDevice(), restored.get());  // the back-reference to its device
    EXPECT_EQ(back->GetCaption(), "Caption");
    EXPECT_EQ(back->GetUnavailable(), "no media");
    EXPECT_EQ(back->GetPromptReply(), 1);
    EXPECT_EQ(back->GetOutputText(), "");
    XmlObject element(back->GetXmlString());
    EXPECT_EQ(Attr(element, "quick"), "1");
    EXPECT_EQ(Attr(element, "singleThread"), "1");
    // The one parameter left is "retries", which a test writes by itself. Had "p" been streamed,
    // there would be two.
    EXPECT_EQ(element.FindObjects("parameter").size(), 1u);  // the list came back empty
}

// The prompts are fixed by the first call. Asking again under another language must give the same
// list, not a new translation.
TEST(TestObject, SuperLedPromptsKeepTheirFirstLanguage) {
    std::vector<std::string> first = ::Test::GetSuperLEDPrompts();
    TranslatorInitialize("xx");
    std::vector<std::string> second = ::Test::GetSuperLEDPrompts();
    // The language is put back before the checks, because a failed ASSERT leaves the test at once
    // and would otherwise carry "xx" into later tests.
    TranslatorInitialize("");
    ASSERT_EQ(first.size(), 13u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.front(), "Keyboard");
    EXPECT_EQ(first.back(), "Combo Drive");
}

// An empty list describes itself as an object without tag, attributes or children.
TEST(Parameters, DescribeParseStreamAndCopy) {
    ParameterList empty;
    XmlObject none = empty.ToXml();
    EXPECT_EQ(none.GetTag(), "");
    EXPECT_EQ(none.GetNumberOfAttributes() + none.GetNumberOfObjects(), 0u);

    TextParameter speed("speed", "5");
    TextParameter mode("mode", "fast");
    ParameterList list;
    // The list takes the address of a local and does not own it, so the parameters must outlive
    // their use through the list.
    list.Insert(&speed);
    list.Insert(&mode);
    XmlObject described = list.ToXml();
    ASSERT_EQ(described.GetNumberOfObjects(), 2u);
    EXPECT_EQ(Attributes(*described.GetObjectAt(0)),
              (std::vector<std::string>{"name=speed", "caption=Caption speed", "description=About speed", "type=string",
                                        "defaultValue=5"}));

    // Each parameter gets the attribute that carries its own name. "mode" has none here and is set
    // to empty text: neither its default "fast" nor the earlier "unset" remains.
    list.Parse(XmlObject(std::string("<runTest speed='9'/>")));
    EXPECT_EQ(speed.value, "9");
    EXPECT_EQ(mode.value, "");  // no attribute: empty text

    ScratchDir dir;
    // The unique_ptr frees the list alone. The parameters that the read created are separate
    // objects, and the loop below deletes them.
    std::unique_ptr<ParameterList> restored(RoundTrip<ParameterList>(&list, dir));
    ASSERT_EQ(restored->GetParameters().size(), 2u);
    EXPECT_EQ(restored->GetParameters()[1]->GetName(), "mode");
    EXPECT_EQ(restored->GetParameters()[1]->GetDefaultValue(), "fast");
    for (Parameter* parameter : restored->GetParameters())
        delete parameter;  // the list owns none

    // A copied list starts empty, so it does not share pointers with the original.
    EXPECT_TRUE(ParameterList(list).GetParameters().empty());
}

// A parameter stream cut anywhere fails the read and leaves no parameter
// behind: those read whole are in the list, the one cut short is deleted.
TEST(Parameters, TruncatedStreamFailsAndLeavesNoParameterBehind) {
    ScratchDir dir;
    TextParameter speed("speed", "5");
    TextParameter mode("mode", "fast");
    ParameterList list;
    list.Insert(&speed);
    list.Insert(&mode);
    std::string file = dir.File("parameters.dat");
    {
        optstream out(file.c_str());
        // Written by reference, to match the read into an existing list below. That list stays
        // within reach after a failed read, so its contents can be inspected and deleted.
        out << static_cast<const Persistent&>(list);
    }
    std::ifstream stored(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this line from being parsed as a
    // function declaration.
    std::string whole((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
    // Guards the loop: with an empty file it would run zero times and the test would pass without
    // checking anything.
    ASSERT_GT(whole.size(), 20u);

    // The starting number already includes the two locals above, so the checks compare with it and
    // not with zero.
    const int before = LiveCount::live;
    std::string cutFile = dir.File("cut.dat");
    // Goes from the empty file up to one byte short of the whole. The full length is left out
    // because that read would succeed.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        // The temporary stream is destroyed at the end of the statement, so the cut file is
        // flushed and closed before the reader opens it.
        std::ofstream(cutFile, std::ios::binary | std::ios::trunc)
            .write(whole.data(), static_cast<std::streamsize>(cut));
        ParameterList restored;
        iptstream in(cutFile.c_str());
        EXPECT_THROW(in >> static_cast<Persistent&>(restored), std::runtime_error) << "cut at " << cut;
        // Parameters completed before the cut are in the list and must go first, or they would be
        // counted as left behind.
        for (Parameter* parameter : restored.GetParameters())
            delete parameter;  // the list owns none
        EXPECT_EQ(LiveCount::live, before) << "cut at " << cut;
    }
}

// Streams a component with two numbered devices, each with a test and an interface, and looks at
// the second one to see that names and links came back with it.
TEST(ComponentStream, DevicesAndTestsComeBack) {
    ScratchDir dir;
    InstalledComponent installed;
    ModelComponent& component = installed.component;
    for (int i = 0; i < 2; ++i) {
        Device* device = component.Adopt(new ModelDevice("disk", true));
        device->AddTest(new ScriptedTest("read", device));
        device->AddInterface("bus", "Bus", "", roleParent);
    }
    std::unique_ptr<ModelComponent> restored(RoundTrip<ModelComponent>(&component, dir));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetComponentName(), "model");
    EXPECT_EQ(restored->GetCallback(), nullptr);  // not streamed
    Device* second = restored->FindDevice("disk1");
    ASSERT_NE(second, nullptr);
    // The original devices are still alive here, so a link to one of them would not crash. Only
    // comparing the pointers shows that the test belongs to the restored device.
    EXPECT_EQ(second->FindTest("read")->GetDevice(), second);
    ASSERT_EQ(second->GetInterfaces().size(), 1u);
    EXPECT_EQ(second->GetInterfaces()[0].GetName(), "bus");
}
