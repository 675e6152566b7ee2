// Overview: a one-page summary of the server. It summarises devices as
// properties and marks nothing, so each device still lands in its own
// category.
#include "ai/survey/CategoryList.h"

#include "xml/DateStrings.h"
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "ai/survey/SurveyBuild.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <cstdlib>

using namespace surveybuild;

namespace {

// Assembles the summary from two sources: the shared inspection, which GetCategoryList must have
// set, and the devices found in idResults. Helpers each build one structure, and
// AddOverviewCategory adds them in the order in which they are to appear. Where a whole element is
// taken over, it is trimmed only after being added, through the pointer AddObject returns, so the
// input stays unchanged.
XmlObject NewStructure(const std::string& name, const std::string& captionKey) {
    XmlObject structure;
    structure.SetTag(xmldef::structure);
    structure.SetAttribute(xmldef::name, name);
    structure.SetAttribute(xmldef::caption, Translate(captionKey));
    return structure;
}

// The property that says which machine the survey describes: the machine
// profile the hardware data comes from, or the machine the program runs on.
const char* const machineDataName = "machineData";

std::string MachineDataText() {
    MachineSource source = CurrentMachine();
    if (source.kind == MachineSource::RealMachine)
        return Translate("this machine");
    std::string name = source.directory;
    // Trailing slashes go first, or the part after the last slash would be empty:
    // "/profiles/box7/" becomes "/profiles/box7" and then "box7". The size check keeps at least
    // one character.
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    std::string::size_type slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    return Translate("simulated machine: profile") + " " + name;
}

// The variables are asked before the inspection, and SENTRID_CD takes precedence over QUILLON. An
// empty result tells SystemStructure to leave the property out.
std::string OperatingSystemEnvironment(const Inspection& inspection) {
    if (std::getenv("SENTRID_CD"))
        return std::string();
    if (std::getenv("QUILLON"))
        return "Kelvora";
    if (!inspection.systemSummary)
        return std::string();
    const XmlObject* name = inspection.systemSummary->FindFirstMatch("structure/property", "@name='osCommercialName'");
    return name ? name->GetAttributeValue(xmldef::value, "") : std::string();
}

XmlObject SystemStructure(const XmlObject& idResults, const Inspection& inspection) {
    XmlObject system = NewStructure(xmldef::system, "System");
    if (const XmlObject* sysInfo = StructureNamed(inspection.smbios, "sysInfo")) {
        const XmlObject* product = PropertyNamed(sysInfo, "productName");
        // Without a product name the version property stands in; it is sought one level deeper,
        // inside a structure of sysInfo.
        if (!product)
            product = sysInfo->FindFirstMatch("structure/property", "@name='version'");
        if (product)
            system.AddObject(*product);
    }
    // Added whether or not the SMBIOS data was found, so the System structure has content in every
    // survey.
    system.AddProperty(machineDataName, Translate("Machine data"), MachineDataText(), xafPhysical);
    for (const XmlObject* battery : ClassList(idResults, {"btDevice"}))
        AddDeviceProperty(system, *battery);
    for (const XmlObject* processor : ClassList(idResults, {"CPU"}))
        AddProcessorProperty(system, *processor);
    std::string environment = OperatingSystemEnvironment(inspection);
    if (!environment.empty())
        system.AddProperty(xmldef::operatingSystemEnvironment, Translate("Operating system environment"), environment,
                           xafPhysical);
    return system;
}

// The device and vendor identifiers of the PCI functions in the slot.
struct PciIdentity {
    std::string deviceID;
    std::string vendorID;
};

// What sits in an occupied slot: the caption of the last OS hardware
// resource that matches a PCI function of the slot; `usage` when none does.
// Empty identifiers match nothing, so that an unnumbered slot or function
// never takes the caption of an unrelated resource.
std::string SlotOccupant(const Inspection& inspection, const std::string& slotID, const std::string& usage) {
    std::string value = usage;
    if (slotID.empty() || !inspection.pciSummary || !inspection.osHWResources)
        return value;
    std::vector<PciIdentity> functions;
    for (const XmlObject* function : inspection.pciSummary->FindObjects(xmldef::structure)) {
        // The name only has to contain "PCIDevice", so numbered names such as "PCIDevice3" are
        // accepted too.
        if (function->GetAttributeValue(xmldef::name, "").find("PCIDevice") == std::string::npos)
            continue;
        // Slot numbers are compared as text, so "3" and "03" would be different slots. A slot can
        // collect several functions.
        if (function->GetProperty("SlotNumber") == slotID)
            functions.push_back({function->GetProperty("deviceID"), function->GetProperty("vendorID")});
    }
    // Neither loop stops at a match, and that is what lets the last one win. If the first function
    // matches a resource captioned "A" and the second one captioned "B", the slot shows "B",
    // wherever the two resources stand in the list.
    for (const PciIdentity& identity : functions) {
        if (identity.vendorID.empty() || identity.deviceID.empty())
            continue;
        const XmlObject& resources = *inspection.osHWResources;
        // Both identifiers must agree, as a device number has meaning only together with its
        // vendor.
        for (const XmlObject* resource = resources.BeginObjects(); resource != resources.EndObjects(); ++resource)
            if (resource->GetProperty("vendorID") == identity.vendorID &&
                resource->GetProperty("deviceID") == identity.deviceID)
                value = resource->GetAttributeValue(xmldef::caption, "");
    }
    return value;
}

XmlObject PciSlotsStructure(const Inspection& inspection) {
    XmlObject slots = NewStructure(xmldef::pciSlots, "PCI Slots");
    // The empty structure is the sign for AddOverviewCategory to show no slots at all.
    if (!inspection.smbios)
        return slots;
    // CurrentUsage is compared with the translated text, so a slot counts as occupied only when
    // the survey's text is in the language Translate gives.
    const std::string inUse = Translate("In Use");
    for (const XmlObject* slot : inspection.smbios->FindObjects(xmldef::structure)) {
        if (slot->GetAttributeValue(xmldef::name, "").find("slotInfo") == std::string::npos)
            continue;
        std::string designation = slot->GetProperty("slotDesignation");
        std::string usage = slot->GetProperty("CurrentUsage");
        std::string slotID = slot->GetProperty("slotID");

        // The usage text is the fallback: free slots and those with the ID "0" keep it, and
        // SlotOccupant returns it when nothing matches.
        std::string value = usage;
        if (usage == inUse && slotID != "0")
            value = SlotOccupant(inspection, slotID, usage);
        std::string caption = designation;
        std::string::size_type at = caption.find("PCI Slot");
        // Only the 8 characters of "PCI Slot" are exchanged, so "PCI Slot 3" keeps its " 3" behind
        // the translated words. A designation without them is shown unchanged.
        if (at != std::string::npos)
            caption.replace(at, 8, Translate("PCI Slot"));
        slots.AddProperty(slot->GetAttributeValue(xmldef::name, ""), caption, value, xafPhysical);
    }
    return slots;
}

}  // namespace

void AddOverviewCategory(XmlObject& categories, const XmlObject& idResults) {
    const Inspection& inspection = CurrentInspection();
    XmlObject category;
    // Built by hand instead of with NewCategory because the caption carries the date text after
    // the translated word.
    category.SetTag(xmldef::category);
    category.SetAttribute(xmldef::name, xmldef::overview);
    category.SetAttribute(xmldef::caption, Translate("Overview") + " - " + GetTimeDateString(0));

    category.AddObject(SystemStructure(idResults, inspection));

    if (const XmlObject* memory = idResults.FindFirstMatch("idResult/device", "@name='memory0'")) {
        XmlObject* copy = category.AddObject(*memory);
        // The memory device is shown as a structure here, and its tests are dropped since a
        // summary has no use for them.
        copy->SetTag(xmldef::structure);
        copy->RemoveObjects(xmldef::test);
    }

    XmlObject communication = NewStructure(xmldef::communication, "Communication");
    // The order of the classes decides the order of the lines, because ClassList groups its result
    // by class.
    for (const XmlObject* device : ClassList(idResults, {"parallelDevice", "firewireDevice", "serialDevice",
                                                         "usbDevice", "networkDevice", "MODEM"}))
        AddDeviceProperty(communication, *device);
    if (communication.GetNumberOfObjects() > 0)
        category.AddObject(communication);

    XmlObject storage = NewStructure(xmldef::storage, "Storage");
    for (const XmlObject* device :
         ClassList(idResults, {"Diskette", "ideDisk", "cdrom", "scsiDisk", "RaidDisk", "SATARaidDisk", "ScsiTape"}))
        AddDeviceProperty(storage, *device);
    const XmlObject* logicalDisks = nullptr;
    for (const XmlObject* structure : idResults.FindMatchingObjects("idResult/structure", ""))
        if (structure->GetAttributeValue(xmldef::name, "") == "logicalDisks") {
            // The first structure of that name is used and the search ends there.
            logicalDisks = structure;
            break;
        }
    if (logicalDisks) {
        XmlObject* disks = category.AddObject(*logicalDisks);
        // Each disk loses its own properties but keeps its attributes and other children, which
        // leaves a short list of the disks.
        for (XmlObject* disk = disks->BeginObjects(); disk != disks->EndObjects(); ++disk)
            disk->RemoveObjects(xmldef::property);
    }
    // Added after the logical disks, which therefore come first on the page. Unlike Communication,
    // this structure appears even when it is empty.
    category.AddObject(storage);

    XmlObject slots = PciSlotsStructure(inspection);
    if (slots.GetNumberOfObjects() > 0)
        category.AddObject(slots);

    // The System structure has already been added, so the check finds content and the Overview is
    // appended in every build.
    AppendWhenFilled(categories, category);
}
