// The supported-system and operating-system checks.
#include "ui/vek/private/sentrid/cli/SupportedSystem.h"

#include "platform/jvrcommon/documents/ConditionalXml.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

// Both public checks take one path: fetch an XML document from the hardware-access layer, read two
// values for the description, then let Evaluate test the document against a named condition. The
// description is filled before anything is decided, so the caller has it after a refusal and also
// when the missing file raises an error. Only the machine check can refuse earlier, on a port
// read. No state is kept between calls, and the conditions are loaded anew for each evaluation.
const char* const supportedSystemsFile = "supportedsystems.dat";

// A new ID goes before the closing zero, because the search stops there. The array size is stated
// here and in the header, so both change together.
const unsigned short refusedSystemIds[44] = {
    0x0A01, 0x0A02, 0x0A05, 0x0A09, 0x0A10, 0x0A11, 0x0A14, 0x0A20, 0x0A21, 0x0A24, 0x0A30,
    0x0A31, 0x0A38, 0x0A40, 0x0A41, 0x0A48, 0x0A50, 0x0A58, 0x0A60, 0x0A61, 0x0A70, 0x0A78,
    0x0A80, 0x0A88, 0x0A90, 0x0A98, 0x0AA0, 0x0AA8, 0x0AB0, 0x0AB8, 0x0ABC, 0x0AC0, 0x0AC8,
    0x0AD0, 0x0AD8, 0x0AE0, 0x0B01, 0x0B02, 0x0B10, 0x0B11, 0x0B20, 0x0B21, 0xFFFF, 0x0000,
};

namespace {

const unsigned short boardIdPort = 0xC82;
const char* const productLineMatch = "structure[@#name='sysInfo' $#productName='Sarveo']";
const char* const unknown = "???";

// The first `conditionTest` of the name in the supported-systems file,
// evaluated against the data document "systemInfo" that holds `document`.
bool Evaluate(const char* conditionName, const XmlObject& document) {
    XmlObject data;
    data.SetTag(xmldef::systemInfo);
    data.AddObject(document);

    XmlObject supported;
    // The name is relative, so the working directory must already be the program's directory.
    if (!supported.LoadFromFile(supportedSystemsFile, true, false, -1))
        throw JvrError("Missing file", supportedSystemsFile);
    std::string filter = strprintf("@%s='%s'", xmldef::name, conditionName);
    const XmlObject* condition = supported.FindFirstMatch(xmldef::conditionTest, filter);
    return condition && EvaluateConditionalXml(*condition, data).Evaluate();
}

}  // namespace

bool IsRefusedSystemId(unsigned short id) {
    // The zero word ends the loop before it is compared: 0x0A05 matches at the third entry, while
    // an ID of 0x0000 runs to the end and is not refused.
    for (const unsigned short* refused = refusedSystemIds; *refused; ++refused)
        if (*refused == id)
            return true;
    return false;
}

bool IsSupportedProduct(std::string& description) {
    XmlObject smbios(qhxGetSmbiosInfo());
    std::string product =
        smbios.GetXpathValue("structure[@#name='sysInfo']/property[@name='productName']/@value", unknown);
    std::string manufacturer =
        smbios.GetXpathValue("structure[@#name='sysInfo']/property[@name='manufacturer']/@value", unknown);
    description = Translate("Manufacturer") + ": " + manufacturer + ", " + Translate("Product Name") + ": " + product;

    // Machines outside the product line skip the port read and go straight to the file's
    // condition.
    if (smbios.FindFirstMatch(productLineMatch, "")) {
        unsigned short id = qhxIoportinw(boardIdPort);
        if (IsRefusedSystemId(id)) {
            // The ID is padded to four lower-case digits: 0x0A05 is shown as "0a05h".
            description += ", " + Translate("System ID") + strprintf(": %04xh", id);
            return false;
        }
    }
    return Evaluate("supportedMachine", smbios);
}

bool IsSupportedOperatingSystem(std::string& description) {
    XmlObject summary(qhxGetSystemSummary());
    std::string name =
        summary.GetXpathValue("structure[@name='operatingSystem']/property[@name='osCommercialName']/@value", unknown);
    std::string version =
        summary.GetXpathValue("structure[@name='operatingSystem']/property[@name='osVendorVersion']/@value", unknown);
    description = Translate("Operating System") + ": " + name + ", " + Translate("Version") + ": " + version;
    return Evaluate("supportedOperatingSystem", summary);
}
