// The stress component object, its device and its discovery.
#include "tc/stress/StressComponent.h"

#include "xml/PersistentClassRegistry.h"
#include "tc/stress/StressTests.h"
#include "xml/Translator.h"
#include "tc/stress/stressxml.h"
#include "xml/xmldef.h"

#include <cstdlib>

// Answers two requests about the component: a catalog made from a throwaway device, and an
// identification that empties the device set, refills it through stressDiscovery and describes
// what it then holds. The device creates its tests while it describes itself, in DoID, so
// description and test list are built in the same step.
static ClassRegistrar<StressTestComponent> StressTestComponentClassRegistrar;
static ClassRegistrar<StressDevice> StressDeviceClassRegistrar;

StressDevice::StressDevice(const std::string& name) : Device(name, true) {}

const char* StressDevice::GetClassName() const { return stressxml::stress; }

void StressDevice::DoID(XmlObject& element, bool) {
    element.SetAttribute(xmldef::category, Translate("System") + "|" + Translate("Stress"));
    element.SetAttribute(xmldef::caption, GetCaption());
    element.SetAttribute(xmldef::description, GetDescription());
    element.SetAttribute(xmldef::testOnly, "1");
    // Inside the boot CD's setup environment there is no database test.
    const bool databaseOffered = std::getenv("QUILLON") == nullptr;
    // A null entry stands for the database test when it is not offered; the loop passes over it,
    // so it reaches neither the device nor the reply.
    Test* tests[] = {new BezierTest(this), databaseOffered ? new DatabaseTest(this) : nullptr, new MesiTest(this),
                     new MemoryTest(this)};
    for (Test* test : tests) {
        if (!test)
            continue;
        AddTest(test);
        element.AddObject(test->GetXmlElement());
    }
}

void StressTestComponent::Initialize() {
    TranslatorAddCatalog("vqt");
    TranslatorAddCatalog("checkload");
}

std::string StressTestComponent::Catalog() {
    XmlObject reply;
    reply.SetTag(xmldef::catResult);
    // The prototype lives on the stack and never enters the device set, so a catalog request
    // leaves the discovered devices as they were.
    StressDevice prototype(stressxml::stress);
    reply.AddObject(XmlObject(prototype.ID(true)));
    return reply.GetXmlString();
}

std::string StressTestComponent::ID() {
    // Without the purge, devices from an earlier request would still be in the set.
    PurgeDevices();
    stressDiscovery(devices);
    XmlObject reply;
    reply.SetTag(xmldef::idResult);
    for (auto it = BeginDevices(); it != EndDevices(); ++it)
        reply.AddObject(XmlObject((*it)->ID(false)));
    return reply.GetXmlString();
}

std::string stressDiscovery(TestComponent::DeviceSet& devices) {
    StressDevice* device = new StressDevice("Stress");
    device->SetCaption(Translate("Stress Tests"));
    // When the set already holds an equal device it does not take the pointer, so the new one is
    // freed here.
    if (!devices.insert(device).second)
        delete device;
    return std::string();
}

TestComponent* CreateTestComponent(const std::string&) { return new StressTestComponent(); }
