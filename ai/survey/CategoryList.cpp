// The frame of the category build and the state its builders share.
#include "ai/survey/CategoryList.h"

#include "ai/survey/SurveyBuild.h"
#include "xml/Translator.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

#include <cstdlib>
#include <mutex>
#include <set>

namespace {

// The build keeps its state at file scope; one build runs at a time.
std::mutex buildLock;
// These objects hold the state of one build: GetCategoryList sets them under buildLock and the
// builders reach them through the surveybuild functions. The inspection keeps pointers into the
// caller's document, so it means something only while that build runs.
surveybuild::Inspection inspection;
// An element of its own rather than a pointer into the input. Each build replaces it, and it is
// not emptied at the end.
XmlObject romEnvironment;
// Elements are known by address, not by content, so a builder has to mark the input's element and
// not the copy it added to a category.
std::set<const XmlObject*> placed;

// The first structure with an equal name wins. A null parent gives null, so the result of a failed
// lookup can be passed straight in.
const XmlObject* StructureEqualTo(const XmlObject* parent, const char* name) {
    if (!parent)
        return nullptr;
    for (const XmlObject* child : parent->FindObjects(xmldef::structure))
        if (compare_nocase(child->GetAttributeValue(xmldef::name, ""), name) == 0)
            return child;
    return nullptr;
}

void SetInspectionReferences(const XmlObject& idResults) {
    // Starting from a fresh value keeps pointers of an earlier document from surviving. Without a
    // checkscan result every reference below becomes null, and the builders must be ready for
    // that.
    inspection = surveybuild::Inspection();
    inspection.result = idResults.FindFirstMatch(xmldef::idResult, "@#name='checkscan'");
    inspection.systemSummary = StructureEqualTo(inspection.result, "systemSummary");
    inspection.smbios = StructureEqualTo(inspection.result, "smbios");
    inspection.pciSummary = StructureEqualTo(inspection.result, "pciSummary");
    inspection.osHWResources = StructureEqualTo(inspection.result, "osHWResources");
    inspection.osUSBResources = StructureEqualTo(inspection.result, "osUSBResources");
    inspection.miscOSInfo = StructureEqualTo(inspection.result, "miscOSInfo");
}

// Only the presence of the variable counts: one that is set to an empty text also gives true.
bool EnvironmentSet(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

namespace surveybuild {

const Inspection& CurrentInspection() { return inspection; }
const XmlObject& RomEnvironment() { return romEnvironment; }

void MarkPlaced(const XmlObject* element) { placed.insert(element); }
bool IsPlaced(const XmlObject* element) { return placed.count(element) != 0; }

XmlObject NewCategory(const std::string& key, const std::string& captionKey) {
    XmlObject category;
    category.SetTag(xmldef::category);
    category.SetAttribute(xmldef::name, key);
    category.SetAttribute(xmldef::caption, Translate(captionKey));
    return category;
}

// The test for content sits here so that a builder can fill its category without tracking whether
// anything was found.
void AppendWhenFilled(XmlObject& categories, const XmlObject& category) {
    if (category.GetNumberOfObjects() > 0)
        categories.AddObject(category);
}

// Null sources are skipped, which lets callers pass lookup results unchecked. The address marked
// is that of the source, because AddMiscellaneousContent later tests the elements of the input.
void AppendCopies(XmlObject& category, const std::vector<const XmlObject*>& sources, bool mark) {
    for (const XmlObject* source : sources) {
        if (!source)
            continue;
        category.AddObject(*source);
        if (mark)
            MarkPlaced(source);
    }
}

// The result is grouped by class in the order of the argument, not in document order: for
// {"Diskette", "cdrom"} all diskettes come before the first cdrom. A class given twice would
// return its devices twice.
std::vector<const XmlObject*> ClassList(const XmlObject& idResults, std::initializer_list<const char*> classes) {
    std::vector<XmlObject*> devices;
    for (const char* name : classes)
        devices = devices + idResults.FindMatchingObjects("idResult/device", std::string("@class='") + name + "'");
    return std::vector<const XmlObject*>(devices.begin(), devices.end());
}

const XmlObject* StructureNamed(const XmlObject* parent, const std::string& part) {
    return parent ? parent->FindFirstMatch(xmldef::structure, "@#name='" + part + "'") : nullptr;
}

const XmlObject* PropertyNamed(const XmlObject* parent, const std::string& name) {
    return parent ? parent->FindFirstMatch(xmldef::property, "@name='" + name + "'") : nullptr;
}

// Looks only at the first result with the component's name and returns its devices ahead of its
// structures. An unknown component gives an empty list.
std::vector<const XmlObject*> ComponentContents(const XmlObject& idResults, const std::string& component) {
    const XmlObject* result = idResults.FindFirstMatch(xmldef::idResult, "@#name='" + component + "'");
    if (!result)
        return {};
    std::vector<XmlObject*> contents = result->FindObjects(xmldef::device) + result->FindObjects(xmldef::structure);
    return std::vector<const XmlObject*>(contents.begin(), contents.end());
}

void AddDeviceProperty(XmlObject& parent, const XmlObject& device) {
    parent.AddProperty(device.GetAttributeValue(xmldef::name, ""), device.GetAttributeValue(xmldef::caption, ""),
                       device.GetAttributeValue(xmldef::description, ""), xafPhysical);
}

// The speed is appended only when the description shows no frequency of its own. "Model X" with
// the speed "2800 MHz" becomes "Model X @ 2800 MHz", while "Model X 2.8 GHz" stays as it is
// because it contains "Hz".
void AddProcessorProperty(XmlObject& parent, const XmlObject& processor) {
    std::string value = processor.GetAttributeValue(xmldef::description, "");
    bool hasUnit = value.find("Hz") != std::string::npos || value.find("HZ") != std::string::npos ||
                   value.find("hz") != std::string::npos;
    if (!hasUnit) {
        if (const XmlObject* speed = processor.FindFirstMatch(xmldef::property, "@name='speed'"))
            value += " @ " + speed->GetAttributeValue(xmldef::value, "");
    }
    parent.AddProperty(processor.GetAttributeValue(xmldef::name, ""), processor.GetAttributeValue(xmldef::caption, ""),
                       value, xafPhysical);
}

}  // namespace surveybuild

// Only the pointers are copied; both lists still refer to the same elements, which must outlive
// the joined list.
std::vector<XmlObject*> operator+(const std::vector<XmlObject*>& first, const std::vector<XmlObject*>& second) {
    std::vector<XmlObject*> joined(first);
    joined.insert(joined.end(), second.begin(), second.end());
    return joined;
}

// Every dot is replaced, not just the last: "a.so.1" gives "a_so_1".
std::string ConvertFileNameToXmlObjectName(std::string fileName) {
    for (char& c : fileName)
        if (c == '.')
            c = '_';
    return fileName;
}

XmlObject GetCategoryList(const XmlObject& idResults) {
    // Held for the whole build because the builders share the state above. The mutex is not
    // recursive, so no builder may call GetCategoryList itself.
    std::lock_guard<std::mutex> guard(buildLock);

    XmlObject categories;
    categories.SetTag(idResults.GetTag());
    for (const XmlAttribute* attribute = idResults.BeginAttributes(); attribute != idResults.EndAttributes();
         ++attribute)
        categories.AddAttribute(attribute->GetName(), attribute->GetValue());

    // Cleared here as well as at the end: a build left by an exception skips the end, and its old
    // addresses could match elements of this document.
    placed.clear();
    SetInspectionReferences(idResults);
    romEnvironment = XmlObject(qhxGetEVResourceInfo());

    // The order of these calls is the order of the categories in the result. Each builder may rely
    // on the state set above, so none can move ahead of it.
    AddOverviewCategory(categories, idResults);
    AddArchitectureCategory(categories, idResults);
    AddAssetControlCategory(categories, idResults);
    AddCommunicationCategory(categories, idResults);
    AddGraphicsCategory(categories, idResults);
    AddInputDevicesCategory(categories, idResults);
    AddHealthCategory(categories, idResults);
    AddMemoryCategory(categories, idResults);
    AddRackCategory(categories, idResults);
    AddRemoteManagementCategory(categories, idResults);
    AddMiscellaneousCategory(categories, idResults);
    // Either variable alone is enough to leave this category out.
    if (!EnvironmentSet("QUILLON") && !EnvironmentSet("SENTRID_CD"))
        AddOperatingSystemCategory(categories, idResults);
    AddPowerSourceCategory(categories, idResults);
    AddResourcesCategory(categories, idResults);
    AddStorageCategory(categories, idResults);
    AddSystemCategory(categories, idResults);
    AddMultimediaCategory(categories, idResults);
    // Has to run last: it looks up the category added by AddMiscellaneousCategory, and the marks
    // that tell it what is left over are complete only after the other builders.
    AddMiscellaneousContent(categories, idResults);

    // Nothing of the input may be looked at after the call.
    inspection = surveybuild::Inspection();
    placed.clear();
    return categories;
}
