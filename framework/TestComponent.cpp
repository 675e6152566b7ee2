/*
 * Answers the engine's XML commands for a component and owns the set of devices those commands act
 * on. ExecuteXMLCommand picks a handler by the command's tag; runTest and cancelTest look up a
 * device by name and hand the command on to it, while Catalog and ID come from the subclass.
 * Events travel the other way, through SendEventNotification to the engine's callback, so a
 * callback must be set before a command that reports an event. Errors raised as JvrError are
 * turned into reply elements here.
 */
#include "framework/TestComponent.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "framework/PersistentList.h"
#include "framework/ProductVersion.h"
#include "framework/Test.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

TestComponent* pTestComponent = nullptr;

namespace {

// Clears the catalog flag however the catalog command ends.
class CatalogMark {
public:
    // The body assigns through the parameter, which refers to the same bool as the member, so the
    // caller's flag is set.
    explicit CatalogMark(bool& flag) : flag(flag) { flag = true; }
    CatalogMark(const CatalogMark&) = delete;
    CatalogMark& operator=(const CatalogMark&) = delete;
    ~CatalogMark() { flag = false; }

private:
    bool& flag;
};

// Command tags match whatever their letter case, so "RUNTEST" and "runTest" reach the same
// handler.
bool IsCommand(const std::string& tag, const char* name) { return compare_nocase(tag, name) == 0; }

}  // namespace

TestComponent::TestComponent() : catalogInProcess(false), callback(nullptr) {}

TestComponent::TestComponent(const TestComponent& other)
    : Persistent(),
      catalogInProcess(other.catalogInProcess),
      callback(other.callback),
      componentName(other.componentName) {
    // The set owns a copy only when insert accepts it; a copy equal to a device already held is
    // deleted here, or it would leak.
    for (const Device* device : other.devices) {
        Device* copy = device ? static_cast<Device*>(device->CreateCopy()) : nullptr;
        if (!devices.insert(copy).second)
            delete copy;
    }
}

TestComponent::~TestComponent() {
    // Devices are destroyed while the callback is still set.
    PurgeDevices();
    callback = nullptr;
}

void TestComponent::ReadAndWrite(ptstream& stream, direction dir, unsigned) {
    // The list comes before the name in the stream, and reading and writing share this order, so
    // changing it breaks data already written. A device read back that equals one already held is
    // deleted. The catalog flag and the callback are not streamed.
    StreamPointerList<Device>(stream, dir, devices, [this](Device* device) {
        if (!devices.insert(device).second)
            delete device;
    });
    StreamField(stream, dir, componentName);
}

void TestComponent::Initialize() {}

void TestComponent::Uninitialize() {}

Device* TestComponent::FindDevice(const std::string& name) {
    // The set compares the devices behind its pointers, so a temporary key carrying just the name
    // is enough for the search. It lives on the stack and must never be inserted.
    SearchDevice key(name);
    auto found = devices.find(&key);
    return found == devices.end() ? nullptr : *found;
}

void TestComponent::PurgeDevices() {
    for (Device* device : devices)
        delete device;
    devices.clear();
}

std::string TestComponent::SendEventNotification(const std::string& message) {
    if (!callback)
        throw JvrError("Event callback not registered!", "");
    // The reply is copied into a string before its buffer is freed, so callers never handle the
    // engine's memory.
    char* reply = callback(message.c_str());
    if (!reply)
        return std::string();
    std::string copy(reply);
    delete[] reply;
    return copy;
}

void TestComponent::WriteEventLog(const std::string& caption, const std::string& description) {
    XmlObject event;
    event.SetTag("diagEvent");
    event.AddAttribute(xmldef::component, componentName);
    event.AddAttribute(xmldef::caption, caption);
    event.AddAttribute(xmldef::description, description);
    SendEventNotification(event.GetXmlString());
}

std::string TestComponent::ExecuteXMLCommand(const std::string& text) {
    XmlObject command(text);
    const std::string& tag = command.GetTag();
    std::string reply;
    try {
        if (IsCommand(tag, xmldef::catalog)) {
            // Set before the event goes out, so CatalogInProcess is already true while the
            // callback handles it, and stays true until Catalog returns or throws.
            CatalogMark mark(catalogInProcess);
            WriteEventLog(Translate("Building Catalog"), "");
            reply = Catalog();
        } else if (IsCommand(tag, xmldef::id)) {
            WriteEventLog(Translate("Device Discovery Started"), "");
            reply = ID();
        } else if (IsCommand(tag, xmldef::runTest)) {
            reply = RunTest(command);
        } else if (IsCommand(tag, xmldef::cancelTest)) {
            reply = CancelTest(command);
        } else if (IsCommand(tag, "getDiagVersion")) {
            reply = std::string("<diagVersion>") + SENTRID_PRODUCT_VERSION + "</diagVersion>";
        } else {
            // Raised inside the try, so an unknown tag is answered with an error element like
            // other failures.
            throw JvrError("Invalid Command", tag);
        }
    } catch (JvrError& error) {
        // The event text joins code, key and content: code 7, key K and content "Bad" give "7 -
        // K;Bad".
        XmlObject element(error.GetXml());
        WriteEventLog(Translate("Error"), element.GetAttributeValue(xmldef::errorCode, "") + " - " +
                                              element.GetAttributeValue(xmldef::key, "") + ";" + element.GetContent());
        reply = element.GetXmlString();
    }
    return reply;
}

std::string TestComponent::RunTest(const XmlObject& command) {
    std::string deviceName = command.GetAttributeValue(xmldef::device, "");
    std::string testName = command.GetAttributeValue(xmldef::test, "");
    std::string component = command.GetAttributeValue(xmldef::component, "");
    // Errors are caught here so that the engine gets a failed testResult naming the device and
    // test. They do not reach the handler in ExecuteXMLCommand, so no "Error" event is sent for
    // them.
    try {
        Device* device = FindDevice(deviceName);
        if (!device)
            throw JvrError("Device not found", deviceName);
        return device->RunTest(command);
    } catch (JvrError& error) {
        XmlObject reply;
        reply.SetTag(xmldef::testResult);
        reply.AddAttribute(xmldef::device, deviceName);
        reply.AddAttribute(xmldef::test, testName);
        reply.AddAttribute(xmldef::component, component);
        reply.AddAttribute(xmldef::status, xmldef::failed);
        reply.AddObject(XmlObject(error.GetXml()));
        return reply.GetXmlString();
    }
}

std::string TestComponent::CancelTest(const XmlObject& command) {
    std::string deviceName = command.GetAttributeValue(xmldef::device, "");
    std::string testName = command.GetAttributeValue(xmldef::test, "");
    std::string component = command.GetAttributeValue(xmldef::component, "");
    XmlObject reply;
    reply.SetTag(xmldef::diagOutput);
    if (Device* device = FindDevice(deviceName)) {
        device->CancelTest(command);
        const Test* test = device->FindTest(testName);
        reply.AddAttribute(xmldef::loop, test->GetLoop());
        reply.AddAttribute(xmldef::recordNum, test->GetRecordNum());
        reply.AddAttribute(xmldef::type, xmldef::cancelTest);
        reply.AddAttribute(xmldef::status, Translate("Success"));
    } else {
        // Replaces the diagOutput tag set above. The error is built for its text and not thrown,
        // so the reply keeps its identifying attributes.
        reply.SetTag(xmldef::testResult);
        reply.AddAttribute(xmldef::device, deviceName);
        reply.AddAttribute(xmldef::test, testName);
        reply.AddAttribute(xmldef::component, component);
        reply.AddObject(XmlObject(JvrError("Device not found", deviceName).GetXml()));
    }
    return reply.GetXmlString();
}

void WriteComponentEvent(const std::string& caption, const std::string& description) {
    if (!pTestComponent)
        throw JvrError("Event callback not registered!", "");
    pTestComponent->WriteEventLog(caption, description);
}

// The error object serves only to produce the XML text; nothing is thrown.
std::string UninitializedTCException() { return JvrError("Uninitialized Test Component", "").GetXml(); }
