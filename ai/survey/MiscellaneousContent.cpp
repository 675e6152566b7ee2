// Miscellaneous: the versions of the program files and components, then
// every device and structure that no category has taken.
#include "ai/survey/CategoryList.h"

#include "xml/DynamicLib.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "ai/survey/SurveyBuild.h"
#include "ai/survey/SurveySettings.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <sys/stat.h>

#include <ctime>

using namespace surveybuild;

namespace {

// Completes the Miscellaneous category once the other categories stand. It first adds a structure
// of versions, made from the dates of these program files and from the registered component files,
// and then walks the input for elements without a placed mark. It therefore depends on the
// category existing and on the marks that the earlier builders of the same build have set.
const char* const programFiles[] = {"sentrid", "libjvri.so", "jvri.dll"};

XmlObject* FindMiscellaneous(XmlObject& categories) {
    for (XmlObject* category : categories.FindObjects(xmldef::category))
        if (category->GetAttributeValue(xmldef::name, "") == xmldef::miscellaneous)
            return category;
    return nullptr;
}

void AddVersion(XmlObject& versions, const std::string& name, const std::string& caption, const std::string& date) {
    XmlObject property;
    property.SetTag(xmldef::property);
    property.SetAttribute(xmldef::name, name);
    property.SetAttribute(xmldef::caption, caption);
    property.SetAttribute(xmldef::description, date);
    versions.AddObject(property);
}

// Month/day/year of the file's modification in local time; false when the
// file's status cannot be read.
bool FileDate(const std::string& path, std::string& date) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return false;
    struct tm local;
    if (!localtime_r(&status.st_mtime, &local))
        return false;
    // The month counts from 0 and the year from 1900, so tm_mon 2, tm_mday 9 and tm_year 104 give
    // "3/9/2004", without leading zeros.
    date = strprintf("%d/%d/%d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
    return true;
}

// "libcheckgfx.so" gives "checkgfx".
std::string ComponentName(const std::string& fileName) {
    // The dots are converted first, which is why the suffix is sought as "_so". Everything from
    // there on is cut, so "libcheckgfx.so.1" also gives "checkgfx".
    std::string name = ConvertFileNameToXmlObjectName(fileName);
    if (name.compare(0, 3, "lib") == 0)
        name.erase(0, 3);
    std::string::size_type so = name.find("_so");
    if (so != std::string::npos)
        name.erase(so);
    return name;
}

XmlObject VersionStructure() {
    XmlObject versions;
    versions.SetTag(xmldef::structure);
    versions.SetAttribute(xmldef::name, xmldef::diagVersion);
    versions.SetAttribute(xmldef::caption, Translate("Version Information for Orvane Perceva Diagnostics"));
    for (const char* file : programFiles) {
        std::string date;
        // A file whose date cannot be read is passed over, so the names of several platforms can
        // share one list.
        if (!FileDate(SurveyPath(file), date))
            continue;
        std::string caption = GetLibName(file);
        AddVersion(versions, ConvertFileNameToXmlObjectName(caption), caption, date);
    }
    // Components bring their date along, so no file is looked up for them.
    for (const SurveyComponentFile& component : GetSurveyComponentFiles()) {
        std::string name = ComponentName(component.fileName);
        AddVersion(versions, name, name, component.fileDate);
    }
    return versions;
}

}  // namespace

void AddMiscellaneousContent(XmlObject& categories, const XmlObject& idResults) {
    XmlObject* miscellaneous = FindMiscellaneous(categories);
    if (!miscellaneous)
        return;
    miscellaneous->AddObject(VersionStructure());
    // Walks the input rather than the categories, since the marks are addresses of input elements.
    // The devices of each result come before its structures.
    for (const XmlObject* result : idResults.FindObjects(xmldef::idResult))
        for (const XmlObject* element : result->FindObjects(xmldef::device) + result->FindObjects(xmldef::structure))
            if (!IsPlaced(element))
                miscellaneous->AddObject(*element);
}
