// The categorized survey: the components' identification results sorted into
// an Overview, the subject categories and a Miscellaneous category.
#pragma once

#include "xml/XmlObject.h"

#include <string>
#include <vector>

// Builds the category list from the identification document (a `diagOutput`
// whose children are the components' `idResult` elements): an element with
// the input's tag and attributes whose children are the non-empty
// `category` elements, Overview first, Miscellaneous always present. Raises
// the parse error of a broken ROM environment-variable text. Builds are
// serialised; the builders below are its steps and are not meant to be
// called on their own.
XmlObject GetCategoryList(const XmlObject& idResults);

void AddOverviewCategory(XmlObject& categories, const XmlObject& idResults);
void AddArchitectureCategory(XmlObject& categories, const XmlObject& idResults);
void AddAssetControlCategory(XmlObject& categories, const XmlObject& idResults);
void AddCommunicationCategory(XmlObject& categories, const XmlObject& idResults);
void AddGraphicsCategory(XmlObject& categories, const XmlObject& idResults);
void AddInputDevicesCategory(XmlObject& categories, const XmlObject& idResults);
void AddHealthCategory(XmlObject& categories, const XmlObject& idResults);
void AddMemoryCategory(XmlObject& categories, const XmlObject& idResults);
void AddRackCategory(XmlObject& categories, const XmlObject& idResults);
void AddRemoteManagementCategory(XmlObject& categories, const XmlObject& idResults);
void AddMiscellaneousCategory(XmlObject& categories, const XmlObject& idResults);
void AddOperatingSystemCategory(XmlObject& categories, const XmlObject& idResults);
void AddPowerSourceCategory(XmlObject& categories, const XmlObject& idResults);
void AddResourcesCategory(XmlObject& categories, const XmlObject& idResults);
void AddStorageCategory(XmlObject& categories, const XmlObject& idResults);
void AddSystemCategory(XmlObject& categories, const XmlObject& idResults);
void AddMultimediaCategory(XmlObject& categories, const XmlObject& idResults);
// Fills the Miscellaneous category: the version list of the program files
// and components, then every device and structure no category has taken.
void AddMiscellaneousContent(XmlObject& categories, const XmlObject& idResults);

// "libcheckgfx.so" gives "libcheckgfx_so".
std::string ConvertFileNameToXmlObjectName(std::string fileName);

// The elements of `first`, then those of `second`.
std::vector<XmlObject*> operator+(const std::vector<XmlObject*>& first, const std::vector<XmlObject*>& second);
