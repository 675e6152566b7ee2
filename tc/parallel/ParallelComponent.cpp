// The parallel-port component and its device: discovery of the port,
// catalog, identification, and the device's element and stream record.
#include "tc/parallel/ParallelComponent.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "tc/parallel/ParallelTests.h"
#include "xml/PersistentClassRegistry.h"
#include "tc/parallel/SuperIoTables.h"
#include "xml/Translator.h"
#include "tc/parallel/parxml.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

namespace {

// Finds the port, pairs it with a controller object and reports both as XML. ID runs the
// discovery, builds one ParallelDevice around the identified controller and adds each listed
// device's element to the reply, while Catalog describes a prototype without looking for a port.
// DoID supplies a device's properties and tests. The device owns its controller through copying,
// streaming and destruction, and a base address of -1 means that no port was found.
ClassRegistrar<ParallelTestComponent> componentRegistrar;
ClassRegistrar<ParallelDevice> deviceRegistrar;

// The order decides the result: if ports answer at both 0x278 and 0x378, only 0x278 is reported.
const int candidateBases[] = {0x278, 0x378, 0x3BC};
// The ports a legacy parallel port and its Super-I/O chip are reached on.
const unsigned short accessFirst = 0;
// Counted from port 0, this reaches 0x3FE, past the control register of the highest candidate at
// 0x3BE.
const unsigned accessCount = 0x3FF;

}  // namespace

// ---- discovery ----

void DiscoverParallelPort(int* base, int*, int*) {
    // The simulated machine needs no privilege; a real backend would grant
    // access to these ports for the calling thread.
    qhxRequestPortAccess(accessFirst, accessCount);
    dbgprintf("Checking Base Address for LPT port (DiscoverParallelPort)\n");
    for (int candidate : candidateBases) {
        auto port = static_cast<unsigned short>(candidate);
        dbgprintf("Checking Base Address for LPT(0x%x port = 0x%x\n", candidate, qhxIoportinb(port));
        // The probe overwrites the data register and does not put the old value back, so a port
        // that is found is left with 0 on its data lines. An address with no port behind it
        // typically reads 0xFF and fails the comparison.
        qhxIoportoutb(port, 0);
        dbgprintf("Writing 0x%x port = 0x%x\n", candidate, 0);
        unsigned char value = qhxIoportinb(port);
        dbgprintf("Reading Base Address for LPT(0x%x port = 0x%x\n", candidate, value);
        if (value == 0) {
            dbgprintf("Base Port Identified for LPT @@@port = 0x%x (DiscoverParallelPort)\n", candidate);
            *base = candidate;
            // When no candidate matches, *base keeps the caller's value, which is why ID presets
            // it to -1.
            return;
        }
    }
}

// ---- ParallelDevice ----

std::vector<Test*> MakeParallelTests(ParallelDevice* device) {
    // Building the LoopbackTest clears its shared PopDialog flag, so describing a device also
    // makes the next loopback run ask for the plug again.
    return {new CtrlRegTest(device), new DataRegTest(device), new LoopbackTest(device), new ModesTest(device),
            new LinesTest(device)};
}

ParallelDevice::ParallelDevice(const std::string& name) : Device(name, true) {}

// The controller is cloned, not shared, because each device deletes its own; sharing it would free
// it twice.
ParallelDevice::ParallelDevice(const ParallelDevice& other)
    : Device(other),
      baseAddress(other.baseAddress),
      irq(other.irq),
      dma(other.dma),
      controller(other.controller ? static_cast<IOController*>(other.controller->CreateCopy()) : nullptr) {
    // Set explicitly, so that the copy's LPT base does not depend on what CreateCopy carries over.
    if (controller && other.controller)
        controller->SetLPTBaseAddress(other.controller->GetLPTBaseAddress());
}

ParallelDevice::~ParallelDevice() { delete controller; }

void ParallelDevice::SetIOController(IOController* owned) {
    // Without this check, passing the controller already held would delete it and then store the
    // dangling pointer.
    if (owned == controller)
        return;
    delete controller;
    controller = owned;
}

const char* ParallelDevice::GetClassName() const { return parxml::parallelDevice; }

void ParallelDevice::DoID(XmlObject& element, bool catalog) {
    element.SetAttribute(xmldef::category, Translate("Communication") + "|" + Translate("Parallel Port(s)"));
    // The IRQ and DMA rows appear only when their value is not -1. ID sets both to -1, so a
    // discovered port shows just its base address, for example 378h.
    if (!catalog && baseAddress != -1) {
        struct PropertyRow {
            const char* name;
            const char* captionKey;
            std::string value;
            bool shown;
        } rows[] = {
            {parxml::baseAddress, "Base Address", strprintf("%3xh", baseAddress), true},
            {parxml::irq, "IRQ", strprintf("%d", irq), irq != -1},
            {parxml::dma, "DMA", strprintf("%d", dma), dma != -1},
        };
        for (const PropertyRow& row : rows) {
            if (!row.shown)
                continue;
            XmlObject property;
            property.SetTag(xmldef::property);
            property.SetAttribute(xmldef::name, row.name);
            property.SetAttribute(xmldef::caption, Translate(row.captionKey));
            property.SetAttribute(xmldef::value, row.value);
            property.SetAttribute(xmldef::techDetail, 1);
            element.AddObject(property);
        }
    }
    // Outside a catalog, a device without a port offers no tests.
    if (!catalog && baseAddress == -1)
        return;
    for (Test* test : MakeParallelTests(this)) {
        AddTest(test);
        element.AddObject(test->GetXmlElement());
    }
}

void ParallelDevice::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    Device::ReadAndWrite(stream, dir, version);
    StreamField(stream, dir, irq);
    StreamField(stream, dir, dma);
    StreamField(stream, dir, baseAddress);
    // The stream overwrites the member, so the old controller is deleted first; otherwise it would
    // leak.
    if (dir == dirRead)
        SetIOController(nullptr);
    // Into the member itself: the stream keeps the variable it filled.
    StreamPointer(stream, dir, controller);
    // The base was streamed before the controller, so it is already valid here and can be passed
    // on.
    if (dir == dirRead && controller)
        controller->SetLPTBaseAddress(static_cast<unsigned short>(baseAddress));
}

// ---- ParallelTestComponent ----

void ParallelTestComponent::Initialize() {
    TranslatorAddCatalog("vqt");
    TranslatorAddCatalog("checklpt");
}

std::string ParallelTestComponent::Catalog() {
    XmlObject reply;
    reply.SetTag(xmldef::catResult);
    ParallelDevice prototype(parxml::lpt);
    reply.AddObject(XmlObject(prototype.ID(true)));
    return reply.GetXmlString();
}

std::string ParallelTestComponent::ID() {
    PurgeDevices();
    int base = -1, irq = -1, dma = -1;
    int counter = 1;
    DiscoverParallelPort(&base, &irq, &dma);
    if (base != -1) {
        IOController* controller = IdentifyIOController();
        // The controller needs its own copy of the base, because SetBaseAddress fills only the
        // device's field.
        controller->SetLPTBaseAddress(static_cast<unsigned short>(base));
        auto* device = new ParallelDevice(parxml::lpt);
        device->SetCaption(Translate("Parallel Port") + strprintf(" %d", counter));
        device->SetDescription(strprintf("(Address %xh)", base));
        // From here the device owns the controller, so deleting a device that the set refuses
        // frees both.
        device->SetIOController(controller);
        device->SetBaseAddress(base);
        device->SetIRQ(-1);
        device->SetDMA(-1);
        ++counter;
        if (!devices.insert(device).second)
            delete device;
    }
    XmlObject reply;
    reply.SetTag(xmldef::idResult);
    // With no port found and no device listed, the reply is an empty result element, not an error.
    for (auto it = BeginDevices(); it != EndDevices(); ++it)
        reply.AddObject(XmlObject((*it)->ID(false)));
    return reply.GetXmlString();
}
