// The categories that take copies of devices and structures as they are.
#include "ai/survey/CategoryList.h"

#include "ai/survey/SurveyBuild.h"
#include "xml/xmldef.h"

using namespace surveybuild;

namespace {

// Names for the last argument of AppendCopies. A marked source enters the placed set, which
// records the input elements some category has taken; an unmarked copy leaves that set as it was.
// The biosInfo structure, for example, is copied unmarked under both Architecture and System.
const bool marked = true;
const bool unmarked = false;

// Builds a category from the devices of the given classes. ClassList goes class by class, so the
// order of `classes` is the order of the devices in the category, whatever their order in
// `idResults`.
void AddClassCategory(XmlObject& categories, const XmlObject& idResults, const char* key, const char* captionKey,
                      std::initializer_list<const char*> classes) {
    XmlObject category = NewCategory(key, captionKey);
    AppendCopies(category, ClassList(idResults, classes), marked);
    // This has to come last: it looks for a child in `category`, so before the copies are in, the
    // category would count as empty and be left out.
    AppendWhenFilled(categories, category);
}

}  // namespace

// Takes nothing from the results passed in, hence the unnamed parameter: both sources come from
// CurrentInspection, which is valid only while GetCategoryList runs. The parameter keeps the
// signature like that of the other builders.
void AddArchitectureCategory(XmlObject& categories, const XmlObject&) {
    const Inspection& inspection = CurrentInspection();
    XmlObject category = NewCategory(xmldef::architecture, "Architecture");
    // StructureNamed matches a part of the name and may find nothing; AppendCopies skips the null
    // entry, so an absent structure needs no test here.
    AppendCopies(category, {StructureNamed(inspection.smbios, "biosInfo")}, unmarked);
    AppendCopies(category, {inspection.pciSummary}, marked);
    AppendWhenFilled(categories, category);
}

void AddCommunicationCategory(XmlObject& categories, const XmlObject& idResults) {
    AddClassCategory(categories, idResults, xmldef::communication, "Communication",
                     {"parallelDevice", "firewireDevice", "serialDevice", "usbDevice", "networkDevice", "MODEM"});
}

void AddGraphicsCategory(XmlObject& categories, const XmlObject& idResults) {
    AddClassCategory(categories, idResults, xmldef::graphics, "Graphics", {"Graphics"});
}

void AddInputDevicesCategory(XmlObject& categories, const XmlObject& idResults) {
    AddClassCategory(categories, idResults, xmldef::inputDevices, "Input Devices", {"kbDevice", "mouseDevice"});
}

void AddHealthCategory(XmlObject& categories, const XmlObject& idResults) {
    AddClassCategory(categories, idResults, xmldef::health, "Internal Conditions",
                     {"fanSlot", "Varnix", "powerSupplyModule", "temp", "uid"});
}

// ComponentContents picks the first result whose name contains "checkram" and gives its devices
// before its structures. Without such contents the category has no child and is not added.
void AddMemoryCategory(XmlObject& categories, const XmlObject& idResults) {
    XmlObject category = NewCategory(xmldef::memory, "Memory");
    AppendCopies(category, ComponentContents(idResults, "checkram"), marked);
    AppendWhenFilled(categories, category);
}

void AddRackCategory(XmlObject& categories, const XmlObject& idResults) {
    AddClassCategory(categories, idResults, xmldef::rackTopology, "Rack Topology", {"rack"});
}

void AddRemoteManagementCategory(XmlObject& categories, const XmlObject& idResults) {
    XmlObject category = NewCategory("remoteManagement", "Remote Management");
    // Here the component's name must match exactly, and its children are taken whatever their tag,
    // where ComponentContents would give only devices and structures. With no such result the
    // category stays empty and AppendWhenFilled drops it.
    if (const XmlObject* remote = idResults.FindFirstMatch(xmldef::idResult, "@#name='checkremote'")) {
        std::vector<const XmlObject*> children;
        // Collects pointers to the elements in `idResults` themselves, not to copies, because the
        // placed set is about input elements.
        for (const XmlObject* child = remote->BeginObjects(); child != remote->EndObjects(); ++child)
            children.push_back(child);
        AppendCopies(category, children, marked);
    }
    AppendWhenFilled(categories, category);
}

// Always present, so that the version list and the unplaced elements have
// their place; filled by AddMiscellaneousContent.
void AddMiscellaneousCategory(XmlObject& categories, const XmlObject&) {
    // Added directly, since AppendWhenFilled would drop a category that has no child yet.
    categories.AddObject(NewCategory(xmldef::miscellaneous, "Miscellaneous"));
}

void AddPowerSourceCategory(XmlObject& categories, const XmlObject& idResults) {
    AddClassCategory(categories, idResults, xmldef::pwrSource, "Power Source", {"btDevice"});
}

void AddResourcesCategory(XmlObject& categories, const XmlObject&) {
    const Inspection& inspection = CurrentInspection();
    XmlObject category = NewCategory(xmldef::resources, "Resources");
    // Either reference is null when the inspection lacks that structure, and is then skipped; with
    // both null the category is not added.
    AppendCopies(category, std::vector<const XmlObject*>{inspection.osHWResources, inspection.osUSBResources},
                 unmarked);
    AppendWhenFilled(categories, category);
}

void AddStorageCategory(XmlObject& categories, const XmlObject& idResults) {
    XmlObject category = NewCategory(xmldef::storage, "Storage");
    AppendCopies(category, ComponentContents(idResults, "checkmedia"), marked);
    AppendWhenFilled(categories, category);
}

// The order of the calls is the order of the children: system, processors, board, chassis, BIOS,
// speaker, PCI devices. Structures and devices alternate, and one AppendCopies call marks all its
// sources or none, so the calls can't be merged without changing the order or the marks.
void AddSystemCategory(XmlObject& categories, const XmlObject& idResults) {
    const Inspection& inspection = CurrentInspection();
    XmlObject category = NewCategory(xmldef::system, "System");
    AppendCopies(category, {StructureNamed(inspection.smbios, "sysInfo")}, unmarked);
    AppendCopies(category, ClassList(idResults, {"CPU"}), marked);
    AppendCopies(category,
                 {StructureNamed(inspection.smbios, "boardInfo"), StructureNamed(inspection.smbios, "chassis"),
                  StructureNamed(inspection.smbios, "biosInfo")},
                 unmarked);
    AppendCopies(category, ClassList(idResults, {"systemSpeaker"}), marked);
    AppendCopies(category, ClassList(idResults, {"PCI"}), marked);
    AppendWhenFilled(categories, category);
}

void AddMultimediaCategory(XmlObject& categories, const XmlObject& idResults) {
    AddClassCategory(categories, idResults, xmldef::multimedia, "Multimedia",
                     {"waveformPlayer", "waveformRecorder", "soundCard"});
}
