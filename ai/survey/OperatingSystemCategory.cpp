// Operating System: what the inspection found of the running system and the
// operating system the ROM was set up for.
#include "ai/survey/CategoryList.h"

#include "ai/survey/SurveyBuild.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

using namespace surveybuild;

namespace {

// The first row whose text the ROM value holds names the system.
struct RomSystem {
    const char* text;
    const char* captionKey;
};
const RomSystem romSystems[] = {
    {"04 06", "Linux"},     {"06 05", "Microsoft Windows 2000/Windows Server 2003"},
    {"05 0", "Windows NT"}, {"04 0", "DOS"},
    {"00 0", "Netware"},
};

std::string RomSystemCaptionKey(const std::string& value) {
    for (const RomSystem& system : romSystems)
        if (value.find(system.text) != std::string::npos)
            return system.captionKey;
    return "Other";
}

// The "QSCUOSInfo" structure, or an empty element when the ROM names no
// operating system.
XmlObject RomOperatingSystem() {
    XmlObject info;
    const XmlObject& rom = RomEnvironment();
    if (rom.IsEmpty())
        return info;
    const XmlObject* host = StructureNamed(&rom, "TKHOS");
    if (!host)
        return info;
    std::string value = host->GetProperty("0000");

    info.SetTag(xmldef::structure);
    info.SetAttribute(xmldef::name, xmldef::QSCUOSInfo);
    info.SetAttribute(xmldef::caption, Translate("QSCU Operating System"));
    XmlObject property;
    property.SetTag(xmldef::property);
    property.SetAttribute(xmldef::name, xmldef::QSCUOSName);
    property.SetAttribute(xmldef::value, value.substr(0, 5));
    property.SetAttribute(xmldef::caption, Translate(RomSystemCaptionKey(value)));
    info.AddObject(property);
    return info;
}

}  // namespace

void AddOperatingSystemCategory(XmlObject& categories, const XmlObject&) {
    const Inspection& inspection = CurrentInspection();
    XmlObject category = NewCategory(xmldef::operatingSystem, "Operating System");
    AppendCopies(category, {StructureNamed(inspection.systemSummary, "operatingSystem")}, false);
    XmlObject rom = RomOperatingSystem();
    if (!rom.IsEmpty())
        category.AddObject(rom);
    AppendCopies(category,
                 {StructureNamed(inspection.miscOSInfo, "Modules"),
                  StructureNamed(inspection.miscOSInfo, "ProcessInfo"),
                  StructureNamed(inspection.miscOSInfo, "Mounts")},
                 false);
    AppendWhenFilled(categories, category);
}
