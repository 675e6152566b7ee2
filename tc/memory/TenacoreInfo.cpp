// The total-memory device's Tenacore-memory structure: the numbers of
// memory cartridges and modules and the memory settings (mirroring, RAID,
// online spare, hot-plug, verify, advanced ECC) whose capability the health
// driver's information declares supported.
#include "tc/memory/TenacoreInfo.h"

#include "xml/DebugOutput.h"
#include "tc/memory/MemoryDevice.h"
#include "tc/memory/MemoryTestComponent.h"
#include "tc/memory/ParmValues.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "xml/Translator.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/smbdef.h"
#include "xml/xmldef.h"

#include <cstdint>
#include <stdexcept>

// Turns the driver's property list into one structure under the device's element, in three passes:
// the counts, then the capabilities into SupportedFlag, then the settings whose flag is set.
// GetTenacoreInfo drives the passes, and the small helpers compare or copy single properties. The
// flags outlive the call, so an entry keeps its last value when later information lacks that
// capability. The structure is attached only at the end, after the workstation and count checks,
// but the flags are updated even when it is left out.
std::atomic<bool> SupportedFlag[supportedFlagCount] = {};

namespace {

// Capability and setting properties, paired by position (the position is
// the entry of SupportedFlag).
struct CapabilityRow {
    const char* capability;
    const char* setting;
};

const CapabilityRow capabilityRows[] = {
    {"supportsDualBoardMirrored", "configuredForDualBoardMirrored"},
    {"supportsRaid", "configuredForRaid"},
    {"supportsSingleBoardMirrored", "configuredForSingleBoardMirrored"},
    {"supportsOnlineSpare", "configuredForOnlineSpare"},
    {"supportsHotplug", "configuredHotplug"},
    {"supportsVerify", "configuredForVerify"},
    {"supportsHotRemove", "configuredForHotRemove"},
    {"supportsHotAdd", "configuredForHotAdd"},
    {"supportsAdvancedECC", "configuredForAdvancedEcc"},
};
// The row number indexes SupportedFlag directly, so a row beyond supportedFlagCount would write
// past the array.
static_assert(sizeof capabilityRows / sizeof capabilityRows[0] <= supportedFlagCount, "a flag per capability");

const uint32_t mostCartridges = 15;
const uint32_t fewestModules = 2;
const uint32_t mostModules = 1023;

// Only a value that compares equal to "No" denies; any other text counts as yes.
bool SaysNo(const XmlObject& property) { return property.CompareAttributeValue(xmldef::value, "No") == 0; }

bool Named(const XmlObject& property, const char* name) {
    return property.CompareAttributeValue(xmldef::name, name) == 0;
}

// The value comes separately from the property because counts keep their original text while
// settings get a translated Yes or No.
void CopyProperty(XmlObject& structure, const XmlObject& property, const std::string& value) {
    structure.AddProperty(property.GetAttributeValue(xmldef::name, ""), property.GetAttributeValue(xmldef::caption, ""),
                          value, xafTechnical);
}

bool IsWorkstation(const XmlObject& smbios) {
    std::string filter = strprintf("@#%s='%s' $#%s='workstation'", xmldef::name, smbdef::sysInfo, smbdef::productName);
    return smbios.FindFirstMatch(xmldef::structure, filter) != nullptr;
}

}  // namespace

void TotalMemoryDevice::GetTenacoreInfo(XmlObject& element) {
    XmlObject information;
    try {
        information = XmlObject(qhxGetTenacoreMemoryInfo());
    } catch (const std::runtime_error& error) {
        dbgprintf("Tenacore memory information: %s\n", error.what());
        return;
    }
    std::vector<XmlObject*> properties = information.FindObjects(xmldef::property);

    XmlObject structure;
    structure.SetTag(xmldef::structure);
    structure.AddAttribute(xmldef::name, xmldef::tenacoreMemory);
    structure.AddAttribute(xmldef::caption, Translate("Tenacore memory information"));
    structure.AddAttribute(xmldef::techDetail, "1");

    // Both start at 0, so a missing or empty module count stays below fewestModules and keeps the
    // structure out.
    uint32_t cartridges = 0;
    uint32_t modules = 0;
    for (const XmlObject* property : properties) {
        uint32_t* count = Named(*property, xmldef::numberOfCartridges) ? &cartridges
                          : Named(*property, xmldef::numberOfModules)  ? &modules
                                                                       : nullptr;
        if (!count)
            continue;
        std::string value = property->GetAttributeValue(xmldef::value, "");
        // The status is not looked at, since the range check below judges the number: "-1" is
        // stored as 4294967295 and "2K" as 2048, both above mostModules.
        ParseParmValue(value.c_str(), parm32Bit, count);
        CopyProperty(structure, *property, value);
    }
    // All capabilities are read before any setting, so configuredForRaid is judged correctly even
    // when it is listed ahead of supportsRaid.
    for (const XmlObject* property : properties)
        for (size_t k = 0; k < sizeof capabilityRows / sizeof capabilityRows[0]; ++k)
            if (Named(*property, capabilityRows[k].capability))
                SupportedFlag[k] = !SaysNo(*property);
    for (const XmlObject* property : properties)
        for (size_t k = 0; k < sizeof capabilityRows / sizeof capabilityRows[0]; ++k)
            if (Named(*property, capabilityRows[k].setting) && SupportedFlag[k])
                CopyProperty(structure, *property, Translate(SaysNo(*property) ? "No" : "Yes"));

    // Without a component there is no SMBIOS data to search, and the machine counts as no
    // workstation.
    bool workstation = component && IsWorkstation(component->Smbios());
    // The limits are inclusive, and 0 cartridges is accepted: 0 with 2 modules is added, 0 with 1
    // is not.
    if (!workstation && cartridges <= mostCartridges && modules >= fewestModules && modules <= mostModules)
        element.AddObject(structure);
}
