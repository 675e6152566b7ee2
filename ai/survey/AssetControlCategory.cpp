// Asset Control: the identity of the server in one structure.
#include "ai/survey/CategoryList.h"

#include "ai/survey/SurveyBuild.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

using namespace surveybuild;

// Collects the few values that identify a server into one structure and appends it as a category
// when it holds something. The SMBIOS values come through the shared inspection, so
// GetCategoryList must have set that up beforehand, while the processors are looked up in
// idResults. Nothing is marked as placed here.
void AddAssetControlCategory(XmlObject& categories, const XmlObject& idResults) {
    const Inspection& inspection = CurrentInspection();
    XmlObject structure;
    structure.SetTag(xmldef::structure);
    structure.SetAttribute(xmldef::name, xmldef::assetControl);
    structure.SetAttribute(xmldef::caption, Translate("Asset Control"));

    const XmlObject* sysInfo = StructureNamed(inspection.smbios, "sysInfo");
    const XmlObject* chassis = StructureNamed(inspection.smbios, "chassis");
    // A missing structure is a null parent, which PropertyNamed answers with null, so an absent
    // value is left out instead of shown empty.
    for (const XmlObject* property : {PropertyNamed(sysInfo, "productName"), PropertyNamed(sysInfo, "serialNumber"),
                                      PropertyNamed(chassis, "assetTagNumber")})
        if (property)
            structure.AddObject(*property);
    for (const XmlObject* processor : ClassList(idResults, {"CPU"}))
        AddProcessorProperty(structure, *processor);

    XmlObject category = NewCategory(xmldef::assetControl, "Asset Control");
    if (structure.GetNumberOfObjects() > 0)
        category.AddObject(structure);
    AppendWhenFilled(categories, category);
}
