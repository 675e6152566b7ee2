// What the category builders share during one build of the category list:
// the inspection references, the ROM environment-variable document, the set
// of input elements some category has taken, and the small rules that
// several builders apply.
#pragma once

#include "xml/XmlObject.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace surveybuild {

// The inspection component's result and its structures; null when absent.
struct Inspection {
    const XmlObject* result = nullptr;
    const XmlObject* systemSummary = nullptr;
    const XmlObject* smbios = nullptr;
    const XmlObject* pciSummary = nullptr;
    const XmlObject* osHWResources = nullptr;
    const XmlObject* osUSBResources = nullptr;
    const XmlObject* miscOSInfo = nullptr;
};

// Valid only while GetCategoryList runs.
const Inspection& CurrentInspection();
const XmlObject& RomEnvironment();

// The placed set.
void MarkPlaced(const XmlObject* element);
bool IsPlaced(const XmlObject* element);

// A `category` element with its key and translated caption.
XmlObject NewCategory(const std::string& key, const std::string& captionKey);
// Appends `category` to the list when it holds a child.
void AppendWhenFilled(XmlObject& categories, const XmlObject& category);
// Appends copies of `sources` (null entries skipped); marks them when asked.
void AppendCopies(XmlObject& category, const std::vector<const XmlObject*>& sources, bool mark);

// The devices at "idResult/device" of each class, class by class.
std::vector<const XmlObject*> ClassList(const XmlObject& idResults, std::initializer_list<const char*> classes);
// The first `structure` child of `parent` whose name contains `part`.
const XmlObject* StructureNamed(const XmlObject* parent, const std::string& part);
// The first `property` child of `parent` named `name`.
const XmlObject* PropertyNamed(const XmlObject* parent, const std::string& name);
// The `device` children, then the `structure` children, of the first
// component result whose name contains `component`.
std::vector<const XmlObject*> ComponentContents(const XmlObject& idResults, const std::string& component);

// A device summarised as one property: name, caption, description.
void AddDeviceProperty(XmlObject& parent, const XmlObject& device);
// The same for a processor, with its speed when its description has none.
void AddProcessorProperty(XmlObject& parent, const XmlObject& processor);

}  // namespace surveybuild
