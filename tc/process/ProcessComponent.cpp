// The process component and its device: catalog, identification and the
// device's six tests.
#include "tc/process/ProcessComponent.h"

#include "xml/PersistentClassRegistry.h"
#include "tc/process/ProcessTests.h"
#include "xml/Translator.h"
#include "tc/process/processxml.h"
#include "xml/xmldef.h"

// Presents the process tests to the framework as one device that is always offered. Catalog
// describes a temporary device, while ID rebuilds the component's device set and describes what is
// in it. Both go through the device's ID call, and DoID creates the tests and adds their XML. The
// registrars make both classes known to the class registry.
static ClassRegistrar<processTestComponent> processTestComponentClassRegistrar;
static ClassRegistrar<processDevice> processDeviceClassRegistrar;

processDevice::processDevice(const std::string& name) : Device(name, true) {}

const char* processDevice::GetClassName() const { return processxml::processDevice; }

void processDevice::DoID(XmlObject& element, bool) {
    element.SetAttribute(xmldef::category, Translate("Process"));
    // The order of this array is the order in which the tests are added and described.
    Test* tests[] = {new CmosWriteTest(this),  new PromptTest(this),   new SpawnTest(this),
                     new FileExistsTest(this), new PostByteTest(this), new CmosByteVerificationTest(this)};
    for (Test* test : tests) {
        AddTest(test);
        element.AddObject(test->GetXmlElement());
    }
}

void processTestComponent::Initialize() {
    TranslatorAddCatalog("vqt");
    TranslatorAddCatalog("checksys");
}

std::string processTestComponent::Catalog() {
    XmlObject reply;
    reply.SetTag(xmldef::catResult);
    // A local object is enough here: it is described once and never enters the device set.
    processDevice prototype(processxml::process);
    reply.AddObject(XmlObject(prototype.ID(true)));
    return reply.GetXmlString();
}

std::string processTestComponent::ID() {
    // Old devices go first, so repeated identification does not pile them up.
    PurgeDevices();
    XmlObject reply;
    reply.SetTag(xmldef::idResult);
    auto* device = new processDevice(processxml::process);
    device->SetCaption(Translate("Process"));
    device->SetDescription(Translate("Process"));
    // The set refuses an element it considers already present. The new device then has no owner
    // and is deleted here, and the loop below describes the one in the set.
    if (!devices.insert(device).second)
        delete device;
    for (auto it = BeginDevices(); it != EndDevices(); ++it)
        reply.AddObject(XmlObject((*it)->ID(false)));
    return reply.GetXmlString();
}

TestComponent* CreateTestComponent(const std::string&) { return new processTestComponent(); }
