// The memory component object: its life, stream and copies, its catalog and
// the order of an identification.
#include "tc/memory/MemoryTestComponent.h"

#include "tc/memory/MemoryDevice.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "framework/StreamTable.h"
#include "xml/Translator.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

#include <stdexcept>

// Identifies the machine's memory and answers with XML, and takes care of copying, streaming and
// freeing the component's data. ID clears the old devices, opens a scope that holds the SMBIOS
// document and runs four steps that hand their results on through the members, so their order
// matters. When the scope closes, the working data goes and the devices stay. Catalog answers from
// a temporary device instead.
static ClassRegistrar<MemoryTestComponent> MemoryTestComponentClassRegistrar;

// What an identification holds while it runs (the parsed SMBIOS document,
// the driver's reply, the DIMM records), released on every way out.
class IdentificationScope {
public:
    // The flag is set only after the document exists. If the fetch throws, no destructor runs, and
    // the component is not left marked as holding one.
    explicit IdentificationScope(MemoryTestComponent& component) : component(component) {
        component.smbios.reset(new XmlObject(qhxGetSmbiosInfo()));
        component.smbiosHeld = true;
    }
    IdentificationScope(const IdentificationScope&) = delete;
    IdentificationScope& operator=(const IdentificationScope&) = delete;
    // memDeviceCount keeps its value while the slots become null, so later readers must expect
    // null records.
    ~IdentificationScope() {
        component.pMyQhxMemData.reset();
        component.DeleteMemDevices();
        component.smbiosHeld = false;
        component.smbios.reset();
    }

private:
    MemoryTestComponent& component;
};

MemoryTestComponent::MemoryTestComponent() = default;

MemoryTestComponent::MemoryTestComponent(const std::string&) : processorCount(1) {}

// Records, reply and document are cloned, not shared, because each component deletes its own; a
// shared record would be deleted twice.
MemoryTestComponent::MemoryTestComponent(const MemoryTestComponent& other)
    : TestComponent(other),
      eccMemoryInstalled(other.eccMemoryInstalled),
      totalMemoryKbytes(other.totalMemoryKbytes),
      totalMemory(other.totalMemory),
      processorCount(other.processorCount),
      paeEnabled(other.paeEnabled),
      dualChannelEnabled(other.dualChannelEnabled),
      dualChannelReported(other.dualChannelReported),
      memDeviceCount(other.memDeviceCount),
      smbiosHeld(other.smbiosHeld) {
    for (unsigned i = 0; i < processorCapacity; ++i)
        processorIndex[i] = other.processorIndex[i];
    for (unsigned i = 0; i < memDeviceCapacity; ++i)
        if (other.pMemDevices[i])
            pMemDevices[i] = new MemDevice(*other.pMemDevices[i]);
    if (other.pMyQhxMemData)
        pMyQhxMemData.reset(new qhxMemData(*other.pMyQhxMemData));
    if (other.smbios)
        smbios.reset(new XmlObject(*other.smbios));
    // The copied devices would otherwise still point at the original.
    for (Device* device : devices)
        if (MemoryDevice* memory = dynamic_cast<MemoryDevice*>(device))
            if (memory->component == &other)
                memory->component = this;
}

MemoryTestComponent::~MemoryTestComponent() { DeleteMemDevices(); }

// Iterates by reference so that the slots themselves become null. Calling it again, as the
// destructor does after an identification, then deletes nothing.
void MemoryTestComponent::DeleteMemDevices() {
    for (MemDevice*& record : pMemDevices) {
        delete record;
        record = nullptr;
    }
}

void MemoryTestComponent::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    TestComponent::ReadAndWrite(stream, dir, version);
    StreamField(stream, dir, eccMemoryInstalled);
    StreamField(stream, dir, totalMemoryKbytes);
    StreamField(stream, dir, totalMemory);
    StreamField(stream, dir, processorCount);
    StreamTable(stream, dir, processorIndex, "processor positions");
    StreamField(stream, dir, paeEnabled);
    StreamField(stream, dir, dualChannelEnabled);
    StreamField(stream, dir, dualChannelReported);
    StreamField(stream, dir, memDeviceCount);
    // Old records are freed before their slots are overwritten. The counts are checked because
    // GetProcessorIndex trusts processorCount as its bound for an array of 8.
    if (dir == dirRead) {
        DeleteMemDevices();
        if (processorCount > processorCapacity || memDeviceCount > memDeviceCapacity)
            throw std::runtime_error("Stream holds more processors or DIMMs than the memory component keeps");
    }
    unsigned count = StreamTableCount(stream, dir, memDeviceCapacity, "DIMM records");
    for (unsigned i = 0; i < count; ++i)
        StreamPointer(stream, dir, pMemDevices[i]);
}

Persistent* MemoryTestComponent::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

void MemoryTestComponent::Initialize() {
    TranslatorAddCatalog("vqt");
    TranslatorAddCatalog("checkbanks");
}

// Outside an identification each call replaces the document, so a returned reference is good only
// until the next call. During one, all steps see the same document.
const XmlObject& MemoryTestComponent::Smbios() {
    if (!smbiosHeld || !smbios)
        smbios.reset(new XmlObject(qhxGetSmbiosInfo()));
    return *smbios;
}

// The prototype lives only for this call and gets "0" for both address texts, since no range has
// been identified for it.
std::string MemoryTestComponent::Catalog() {
    MemoryDevice prototype(Translate("MEM_DEVICE_"));
    prototype.component = this;
    prototype.startText = "0";
    prototype.endText = "0";
    XmlObject reply;
    reply.SetTag(xmldef::catResult);
    reply.AddObject(XmlObject(prototype.ID(true)));
    return reply.GetXmlString();
}

// Purging first keeps a repeated identification from adding to the old devices. The driver's reply
// is dropped before the devices write their XML, while the records and the document last until the
// return.
std::string MemoryTestComponent::ID() {
    PurgeDevices();
    IdentificationScope scope(*this);
    GetProcessorInfoFromSMBIOS();
    GetMemoryInfoFromSMBIOS();
    GetAvailableMemory();
    CreateDevices();
    pMyQhxMemData.reset();

    XmlObject reply;
    reply.SetTag(xmldef::idResult);
    for (auto it = BeginDevices(); it != EndDevices(); ++it)
        reply.AddObject(XmlObject((*it)->ID(false)));
    return reply.GetXmlString();
}

// The caller receives a newly allocated component that nothing here keeps track of.
TestComponent* CreateTestComponent(const std::string& configuration) { return new MemoryTestComponent(configuration); }
