// The inspection component: its catalog and its identification, which
// gathers the machine's structures from the common library and makes the
// processor devices.
#include "platform/checkscan/ScanComponent.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "xml/PersistentClassRegistry.h"
#include "platform/checkscan/ProcessorDevice.h"
#include "platform/checkscan/UsbResources.h"
#include "platform/jvrcommon/qhx.h"
#include "platform/checkscan/scanxml.h"
#include "xml/smbdef.h"
#include "xml/xmldef.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

static ClassRegistrar<ScanTestComponent> scanTestComponentClassRegistrar;

namespace {

// The common library's XML text as an element; an empty element when the
// text is empty or does not parse, so that one broken source leaves out
// only its own structure.
XmlObject Parsed(const char* source, const std::string& text) {
    if (text.empty())
        return XmlObject();
    try {
        return XmlObject(text);
    } catch (const std::exception& error) {
        dbgprintf("checkscan: %s gave no readable XML: %s\n", source, error.what());
        return XmlObject();
    }
}

XmlObject SystemSummary() { return Parsed("qhxGetSystemSummary", qhxGetSystemSummary()); }

XmlObject Smbios() { return Parsed("qhxGetSmbiosInfo", qhxGetSmbiosInfo()); }

// The PCI summary with each function's structure named after its address
// ("PCIDevice" and bus, device and function as two hexadecimal digits each),
// the name by which the survey's slot list finds the functions of a slot.
XmlObject PciSummary() {
    XmlObject summary = Parsed("qhxGetPCISummary", qhxGetPCISummary());
    for (XmlObject* function = summary.BeginObjects(); function != summary.EndObjects(); ++function) {
        if (function->CompareTag(xmldef::structure) != 0)
            continue;
        unsigned long bus = std::strtoul(function->GetProperty(smbdef::bus).c_str(), nullptr, 10);
        unsigned long device = std::strtoul(function->GetProperty(xmldef::device).c_str(), nullptr, 10);
        unsigned long number = std::strtoul(function->GetProperty(smbdef::function).c_str(), nullptr, 10);
        function->SetAttribute(xmldef::name, strprintf("%s%02lx%02lx%02lx", scanxml::PCIDevice, bus, device, number));
    }
    return summary;
}

XmlObject HardwareResources() { return Parsed("qhxGetHWResourceInfo", qhxGetHWResourceInfo()); }

// Without the kernel's USB list there is nothing to report.
XmlObject UsbResourceList() {
    std::string list;
    return qhxReadUsbDevices(list) ? UsbResources(list) : XmlObject();
}

XmlObject MiscOsInfo() {
    XmlObject info = Parsed("qhxGetMiscOSInfo", qhxGetMiscOSInfo());
    return info.GetNumberOfObjects() > 0 ? info : XmlObject();
}

// The structures of the identification, in this order.
XmlObject (*const structureSources[])() = {SystemSummary, PciSummary, HardwareResources, UsbResourceList, MiscOsInfo};

}  // namespace

std::string ScanTestComponent::Catalog() {
    XmlObject reply;
    reply.SetTag(xmldef::catResult);
    ProcessorDevice prototype(scanxml::cpu);
    reply.AddObject(XmlObject(prototype.ID(true)));
    return reply.GetXmlString();
}

std::string ScanTestComponent::ID() {
    PurgeDevices();
    XmlObject reply;
    reply.SetTag(xmldef::idResult);

    XmlObject smbios = Smbios();
    if (!smbios.IsEmpty())
        reply.AddObject(smbios);
    for (XmlObject (*source)() : structureSources) {
        XmlObject structure = source();
        if (!structure.IsEmpty())
            reply.AddObject(structure);
    }

    unsigned number = 0;
    for (const XmlObject* processor :
         smbios.FindMatchingObjects(xmldef::structure, std::string("@name='") + smbdef::procInfo + "'")) {
        if (!IsPopulatedProcessor(*processor))
            continue;
        auto device = std::make_unique<ProcessorDevice>(scanxml::cpu);
        device->Describe(*processor, ++number);
        if (devices.insert(device.get()).second)
            device.release();
    }
    for (auto it = BeginDevices(); it != EndDevices(); ++it)
        reply.AddObject(XmlObject((*it)->ID(false)));
    return reply.GetXmlString();
}

TestComponent* CreateTestComponent(const std::string&) { return new ScanTestComponent(); }
