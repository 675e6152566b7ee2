// The hardware-resource document: the structures of the machine's devices.
// A profile's "hwresources.xml" is handed out as it stands (a Digi serial
// board is the structure named "PCIdevice114f00b1DigiInternational"); a
// profile without one has an empty root. On the real machine the document
// lists the PCI functions of /sys, one structure each, named
// "PCIdevice<vendor><device>" in lower-case hexadecimal, the Digi board
// under its own name.
#include "platform/jvrcommon/qhx.h"

#include "platform/outside/FixedPath.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "xml/XmlObject.h"
#include "xml/smbdef.h"
#include "xml/xmldef.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

const char* const profileFile = "hwresources.xml";
const char* const pciDevices = "/sys/bus/pci/devices";
const unsigned digiVendor = 0x114F;
const unsigned digiBoard = 0x00B1;
const char* const digiSuffix = "DigiInternational";

XmlObject Root() {
    XmlObject root;
    root.SetTag(xmldef::structure);
    root.SetAttribute(xmldef::name, smbdef::osHWResources);
    root.SetAttribute(xmldef::caption, "OS Hardware Resource Summary");
    return root;
}

// A number file of sysfs ("0x114f"); -1 when it cannot be read.
long ReadSysNumber(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text))
        return -1;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 0);
    return end == text.c_str() ? -1 : value;
}

void AddProperty(XmlObject& parent, const char* name, const std::string& value) {
    XmlObject property;
    property.SetTag(xmldef::property);
    property.SetAttribute(xmldef::name, name);
    property.SetAttribute(xmldef::value, value);
    parent.AddObject(property);
}

XmlObject RealMachineDocument() {
    XmlObject root = Root();
    std::error_code error;
    std::set<std::filesystem::path> functions;  // in address order
    for (const auto& entry : std::filesystem::directory_iterator(FixedPath(pciDevices), error))
        functions.insert(entry.path());
    for (const std::filesystem::path& function : functions) {
        long vendor = ReadSysNumber(function / "vendor");
        long device = ReadSysNumber(function / "device");
        if (vendor < 0 || device < 0)
            continue;
        std::string name = strprintf("PCIdevice%04lx%04lx", vendor, device);
        if (vendor == digiVendor && device == digiBoard)
            name += digiSuffix;
        XmlObject structure;
        structure.SetTag(xmldef::structure);
        structure.SetAttribute(xmldef::name, name);
        structure.SetAttribute(xmldef::caption, function.filename().string());
        AddProperty(structure, "vendorId", strprintf("%04lX", vendor));
        AddProperty(structure, "deviceId", strprintf("%04lX", device));
        root.AddObject(structure);
    }
    return root;
}

}  // namespace

std::string qhxGetHWResourceInfo() {
    try {
        if (CurrentMachine().kind == MachineSource::RealMachine)
            return RealMachineDocument().GetXmlString();
        std::string text;
        if (ReadProfileText(profileFile, text))
            return text;
        return Root().GetXmlString();
    } catch (...) {
        return std::string();
    }
}
