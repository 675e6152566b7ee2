// The PCI summary: one structure per PCI function of the machine, with its
// class code, a friendly name, its address, the slot it sits in and its ids.
// A profile lists its functions as the files of "pci/"; the real machine as
// /sys/bus/pci/devices (PCI domain 0), read only.
#include "platform/jvrcommon/qhx.h"

#include "platform/jvrcommon/base/JvrStrings.h"
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/machine/MachineText.h"
#include "platform/jvrcommon/smbios/SmbiosTable.h"
#include "xml/XmlObject.h"
#include "xml/smbdef.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Joins three sources into one XML document: addresses from a directory listing, the profile's
// names by id, and the SMBIOS slot records. qhxGetPCISummary loads names and slots into maps
// first, then walks the sorted addresses and looks each one up in both. Ids and class codes come
// through the qhxGetPciConfig calls, so they show what those calls read. A names file or slot
// table that can't be read leaves its map empty, and the summary is still built.
const char* const namesFile = "pcinames";
const char* const realDevicesDirectory = "/sys/bus/pci/devices";
const unsigned slotRecordType = 9;

struct PciFunction {
    unsigned bus = 0;
    unsigned device = 0;
    unsigned function = 0;

    // Both the sort of the listing and the keys of the slot map rest on this order.
    bool operator<(const PciFunction& other) const {
        return std::tie(bus, device, function) < std::tie(other.bus, other.device, other.function);
    }
};

// "bb:dd.f" as a profile names its spaces; false for any other name.
bool ParseAddress(const std::string& text, PciFunction& address) {
    unsigned bus = 0, device = 0, function = 0;
    int used = 0;
    // %n adds nothing to the count of 3 but records how far the scan got, so trailing text fails
    // the comparison with the size. The length of 7 refuses unpadded forms: "00:10.0" gives bus 0,
    // device 16, function 0, while "0:10.0" is refused, as is "00:20.0", whose device would be 32.
    if (std::sscanf(text.c_str(), "%2x:%2x.%1x%n", &bus, &device, &function, &used) != 3 ||
        used != static_cast<int>(text.size()) || text.size() != 7 || device >= 32 || function >= 8)
        return false;
    address = {bus, device, function};
    return true;
}

std::vector<PciFunction> ListFunctions(const MachineSource& source) {
    bool real = source.kind == MachineSource::RealMachine;
    std::string directory = real ? realDevicesDirectory : source.directory + "/pci";
    std::vector<PciFunction> functions;
    DIR* listing = opendir(directory.c_str());
    if (!listing)
        return functions;
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        // Names here carry the domain in front, as in "0000:00:10.0". Other domains are skipped,
        // because PciFunction has no field for one.
        if (real) {
            if (name.compare(0, 5, "0000:") != 0)
                continue;
            name = name.substr(5);
        }
        PciFunction address;
        if (ParseAddress(name, address))
            functions.push_back(address);
    }
    closedir(listing);
    // readdir promises no order; the sort makes the summary follow the addresses.
    std::sort(functions.begin(), functions.end());
    return functions;
}

// The profile's names file: lines "vvvv:dddd name", ids in hexadecimal.
std::map<std::pair<unsigned, unsigned>, std::string> ReadNames() {
    std::map<std::pair<unsigned, unsigned>, std::string> names;
    std::string text;
    if (!ReadProfileText(namesFile, text))
        return names;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned vendor = 0, device = 0;
        int used = 0;
        // used becomes the offset where the name starts: 10 for "1234:5678 Card". It stays 0 if
        // the scan stops before %n, and such a line is skipped.
        if (std::sscanf(line.c_str(), "%4x:%4x %n", &vendor, &device, &used) != 2 || used == 0)
            continue;
        std::string name = line.substr(static_cast<std::string::size_type>(used));
        while (!name.empty() && (name.back() == '\r' || name.back() == ' '))
            name.pop_back();
        // A line without a name adds nothing, so the fallback name applies; of two lines with the
        // same ids the later wins.
        if (!name.empty())
            names[{vendor, device}] = CleanMachineText(name);
    }
    return names;
}

// Slot ids of the SMBIOS slot records by the bus address they give.
std::map<PciFunction, unsigned> ReadSlots(const MachineSource& source) {
    std::map<PciFunction, unsigned> slots;
    std::vector<uint8_t> table;
    if (!ReadMachineFile(source, "smbios.bin", realSmbiosTablePath, table))
        return slots;
    for (const SmbiosStructure& s : ParseSmbiosTable(table)) {
        // The length check must come first, because a shorter record lacks bytes 0x0F and 0x10.
        // Both at 0xFF means that the record gives no bus address.
        if (s.Type() != slotRecordType || !s.Has(0x0D, 4) || (s.Byte(0x0F) == 0xFF && s.Byte(0x10) == 0xFF))
            continue;
        // Device and function share a byte, the device in its upper five bits: 0x83 is device 16,
        // function 3.
        PciFunction address{s.Byte(0x0F), static_cast<unsigned>(s.Byte(0x10) >> 3),
                            static_cast<unsigned>(s.Byte(0x10) & 7)};
        // emplace keeps the first record when two give the same address.
        slots.emplace(address, s.Word(0x09));
    }
    return slots;
}

void AddValue(XmlObject& structure, const char* name, const char* caption, const std::string& value) {
    structure.AddProperty(name, caption, value, 0);
}

}  // namespace

std::string qhxGetPCISummary() {
    MachineSource source = CurrentMachine();
    std::map<std::pair<unsigned, unsigned>, std::string> names = ReadNames();
    std::map<PciFunction, unsigned> slots = ReadSlots(source);

    XmlObject summary;
    summary.SetTag(xmldef::structure);
    summary.AddAttribute(xmldef::name, "pciSummary");
    summary.AddAttribute(xmldef::caption, "PCI Summary");
    for (const PciFunction& f : ListFunctions(source)) {
        auto bus = static_cast<unsigned char>(f.bus), device = static_cast<unsigned char>(f.device),
             function = static_cast<unsigned char>(f.function);
        unsigned vendorId = qhxGetPciConfig16(bus, device, function, 0x00);
        unsigned deviceId = qhxGetPciConfig16(bus, device, function, 0x02);
        // The lowest byte read here is the revision, which the shift drops: 0x06040012 becomes
        // 0x060400.
        unsigned classCode = qhxGetPciConfig32(bus, device, function, 0x08) >> 8;
        auto named = names.find({vendorId, deviceId});
        std::string friendly = named != names.end() ? named->second
                                                    : strprintf("PCI device %04x:%04x", vendorId, deviceId);
        // The match is on the full address, so a slot recorded for function 0 isn't given to
        // function 1 of the same device.
        auto slot = slots.find(f);

        XmlObject structure;
        structure.SetTag(xmldef::structure);
        structure.AddAttribute(xmldef::name, smbdef::pciDevice);
        structure.AddAttribute(xmldef::caption, friendly);
        AddValue(structure, xmldef::classCode, "Class Code", strprintf("%06X", classCode));
        AddValue(structure, smbdef::friendlyName, "Name", friendly);
        AddValue(structure, smbdef::bus, "Bus", strprintf("%u", f.bus));
        AddValue(structure, xmldef::device, "Device", strprintf("%u", f.device));
        AddValue(structure, smbdef::function, "Function", strprintf("%u", f.function));
        AddValue(structure, smbdef::slotNumber, "Slot",
                 slot != slots.end() ? strprintf("%u", slot->second) : std::string());
        AddValue(structure, smbdef::vendorID, "Vendor ID", strprintf("%04X", vendorId));
        AddValue(structure, smbdef::deviceID, "Device ID", strprintf("%04X", deviceId));
        summary.AddObject(structure);
    }
    return summary.GetXmlString();
}

void GetOS_PCIInfo(XmlObject&) {}
