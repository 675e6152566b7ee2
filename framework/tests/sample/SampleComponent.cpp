/*
 * Registers a sample component and its device class, and answers two queries about them as XML
 * text. Catalog describes one temporary device, while ID rebuilds the component's set of devices
 * and describes each one in it. A device creates its tests as it fills in its own element, so they
 * are listed there along with its properties.
 */
#include "framework/tests/sample/SampleComponent.h"

#include "xml/PersistentClassRegistry.h"
#include "framework/tests/sample/SampleTests.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

static ClassRegistrar<SampleComponent> SampleComponentClassRegistrar;
static ClassRegistrar<SampleDevice> SampleDeviceClassRegistrar;

SampleDevice::SampleDevice(const std::string& name, bool numbered) : Device(name, numbered) {
    SetCaption("Sample Device");
    SetDescription("Sample");
}

void SampleDevice::DoID(XmlObject& element, bool) {
    element.AddProperty("serial", Translate("Serial Number"), "SN-" + GetName(), xafPhysical);
    Test* tests[] = {new SamplePassTest(this), new SampleFailTest(this),   new SampleRaiseTest(this),
                     new SampleLockTest(this), new SamplePromptTest(this), new SampleLoopTest(this),
                     new SampleAloneTest(this)};
    for (Test* test : tests) {
        AddTest(test);
        element.AddObject(test->GetXmlElement());
    }
}

void SampleComponent::Initialize() {
    TranslatorAddCatalog("vqt");
    TranslatorAddCatalog("checksample");
}

std::string SampleComponent::Catalog() {
    XmlObject reply;
    reply.SetTag(xmldef::catResult);
    SampleDevice prototype("sample", true);
    // The prototype lives only for this call and never enters the component's set of devices.
    reply.AddObject(XmlObject(prototype.ID(true)));
    return reply.GetXmlString();
}

std::string SampleComponent::ID() {
    // Starts from an empty set, so that repeated calls do not pile up devices.
    PurgeDevices();
    for (int i = 0; i < deviceCount; ++i) {
        Device* device = new SampleDevice("sample", true);
        // The set refuses a device it holds to be equal to one already in it; that one has no
        // owner and is deleted here.
        if (!devices.insert(device).second)
            delete device;
    }
    XmlObject reply;
    reply.SetTag(xmldef::idResult);
    for (auto it = BeginDevices(); it != EndDevices(); ++it)
        reply.AddObject(XmlObject((*it)->ID(false)));
    return reply.GetXmlString();
}

TestComponent* CreateTestComponent(const std::string&) { return new SampleComponent(); }
