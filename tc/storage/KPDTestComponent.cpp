// The storage component object: its life and copies, its catalog and its
// identification.
#include "tc/storage/KPDTestComponent.h"

#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "tc/storage/SerialDevice.h"
#include "tc/storage/SerialFactory.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <memory>

static ClassRegistrar<KPDTestComponent> KPDTestComponentClassRegistrar;

KPDTestComponent::KPDTestComponent() = default;

KPDTestComponent::KPDTestComponent(const std::string&) {}

KPDTestComponent::KPDTestComponent(const KPDTestComponent& other) : TestComponent(other) {}

// Runs for each instance that is destroyed, copies made by CreateCopy included, and not just for
// the last one.
KPDTestComponent::~KPDTestComponent() { SerialFactory::Cleanup(); }

void KPDTestComponent::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    TestComponent::ReadAndWrite(stream, dir, version);
}

Persistent* KPDTestComponent::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

void KPDTestComponent::Initialize() {
    TranslatorAddCatalog("vqt");
    TranslatorAddCatalog("checkbay");
}

std::string KPDTestComponent::Catalog() {
    XmlObject reply;
    reply.SetTag(xmldef::catResult);
    // A temporary device supplies the catalogue, so this neither runs Discovery nor changes the
    // device list. The unique_ptr deletes it on return.
    std::unique_ptr<SerialDevice> prototype(SerialFactory::Singleton()->NewInstance(""));
    reply.AddObject(XmlObject(prototype->ID(true)));
    return reply.GetXmlString();
}

std::string KPDTestComponent::ID() {
    // The list is emptied before Discovery is given it again; otherwise a second call could report
    // the earlier devices too. Pointers to devices from a previous call must not be kept across
    // this one.
    PurgeDevices();
    SerialFactory::Singleton()->Discovery(devices);
    XmlObject reply;
    reply.SetTag(xmldef::idResult);
    for (auto it = BeginDevices(); it != EndDevices(); ++it)
        reply.AddObject(XmlObject((*it)->ID(false)));
    return reply.GetXmlString();
}

TestComponent* CreateTestComponent(const std::string& name) { return new KPDTestComponent(name); }
