// The factory log "log.xml": the server's identity and its device
// configuration for the factory's records.
#include "ai/survey/SurveySave.h"

#include "platform/jvrcommon/base/JvrStrings.h"
#include "ai/survey/SurveySettings.h"
#include "xml/xmldef.h"

#include <ctime>

namespace {

// Turns a categorized survey into the factory's record and hands it to SaveSurveyFile together
// with the list of unwritten files. The devices are stripped inside the caller's survey and then
// added to the log, so the survey has lost those details when CreateLogXml returns. Anything that
// needs the full survey must use it before.
const char* const categoryDevices = "category/device";

XmlObject Element(const std::string& tag, const std::string& content = std::string()) {
    XmlObject element;
    element.SetTag(tag);
    if (!content.empty())
        element.SetContent(content);
    return element;
}

// Gives eight digits, year first, then month and day. When the time cannot be converted the text
// is empty, and the DATE element is then written without content.
std::string LocalDate() {
    std::time_t now = std::time(nullptr);
    struct tm local;
    char text[16];
    if (!localtime_r(&now, &local) || std::strftime(text, sizeof text, "%Y%m%d", &local) == 0)
        return std::string();
    return text;
}

void RemoveTechnicalChildren(XmlObject& device) {
    for (XmlObject* child = device.BeginObjects(); child != device.EndObjects();) {
        if (child->GetAttributeValue(xmldef::techDetail, "") == "1") {
            // The position is kept as an index because a deletion can invalidate pointers to the
            // children. After child 2 is deleted its successor stands at index 2, so the loop
            // looks at that index again instead of stepping on.
            std::ptrdiff_t at = child - device.BeginObjects();
            device.DeleteObject(child);
            child = device.BeginObjects() + at;
        } else {
            ++child;
        }
    }
}

}  // namespace

void CreateLogXml(XmlObject& survey, std::vector<UnwrittenFile>& unwritten) {
    for (XmlObject* device : survey.FindMatchingObjects(categoryDevices, ""))
        RemoveTechnicalChildren(*device);

    XmlObject log = Element("ZARB");
    log.AddObject(Element("SENDER", "KLW"));
    std::string serialNumber = survey.GetXpathValue("category/structure/property[@name='serialNumber']/@value", "");
    log.AddObject(Element("SN", serialNumber));
    log.AddObject(Element("ORDER", serialNumber));

    int n = 0;
    for (const XmlObject* network : survey.FindMatchingObjects(categoryDevices, "@class='networkDevice'")) {
        std::string mac = network->GetXpathValue("property[@name='macAddress']/@value", "");
        // Counting starts at MAC_ADDR1. A device without an address still uses up a number and
        // gets an empty element.
        log.AddObject(Element(strprintf("MAC_ADDR%d", ++n), mac));
        if (network->GetAttributeValue("primaryNIC", "") == "1")
            log.AddObject(Element("PrimaryNIC", mac));
    }

    log.AddObject(Element(
        "UUID", survey.GetXpathValue("category/structure/structure/property[@name='universalUniqueID']/@value", "")));
    log.AddObject(Element("DATE", LocalDate()));

    XmlObject configuration = Element("Configuration");
    for (XmlObject* device : survey.FindMatchingObjects(categoryDevices, "")) {
        // Tests and nested structures go before the device is added, so the log holds neither.
        device->RemoveObjects(xmldef::test);
        device->RemoveObjects(xmldef::structure);
        configuration.AddObject(*device);
    }
    log.AddObject(configuration);
    SaveSurveyFile(log, "log.xml", unwritten);
}
