// The processor device: what an SMBIOS processor structure says of one
// processor package.
#include "platform/checkscan/ProcessorDevice.h"

#include "platform/jvrcommon/base/JvrStrings.h"
#include "xml/PersistentClassRegistry.h"
#include "xml/Translator.h"
#include "platform/checkscan/scanxml.h"
#include "xml/smbdef.h"
#include "xml/xmldef.h"

static ClassRegistrar<ProcessorDevice> processorDeviceClassRegistrar;

namespace {

// Both constants are texts because they are compared with the raw attribute, not with a number.
const char* const centralProcessor = "3";  // the SMBIOS processor type
const char* const emptySocket = "0";

// The SMBIOS fields a processor device reports, each under its own name.
struct ReportedField {
    // The first name is looked up in the SMBIOS structure, the second is written to the device:
    // `currentSpeed` is reported as `speed`. The caption is translated when it is used.
    const char* smbiosName;
    const char* name;
    const char* caption;
};
// The order of the rows is the order of the device's properties.
const ReportedField reportedFields[] = {
    {smbdef::socketDesignation, smbdef::socketDesignation, "Socket"},
    {smbdef::manufacturer, smbdef::manufacturer, "Manufacturer"},
    {smbdef::currentSpeed, smbdef::speed, "Speed"},
    {smbdef::maximumSpeed, smbdef::maximumSpeed, "Maximum Speed"},
    {"coreCount", scanxml::cores, "Cores"},
    {"threadCount", scanxml::threads, "Threads"},
};

// Gives the raw attribute instead of the property's value. A missing property and a missing
// attribute both give an empty text.
std::string RawField(const XmlObject& structure, const char* name) {
    const XmlObject* property = structure.FindFirstMatch(xmldef::property, std::string("@name='") + name + "'");
    return property ? property->GetAttributeValue(smbdef::raw, "") : std::string();
}

}  // namespace

bool IsPopulatedProcessor(const XmlObject& smbiosProcessor) {
    std::string type = RawField(smbiosProcessor, "processorType");
    std::string populated = RawField(smbiosProcessor, smbdef::socketPopulated);
    // An absent type passes by the first test, and an absent socket status passes because an empty
    // text differs from "0". A type of "6" is refused even in a populated socket.
    return (type.empty() || type == centralProcessor) && populated != emptySocket;
}

ProcessorDevice::ProcessorDevice(const std::string& name) : Device(name, true) {}

void ProcessorDevice::Describe(const XmlObject& smbiosProcessor, unsigned number) {
    SetCaption(strprintf("%s %u", Translate("Processor").c_str(), number));
    SetDescription(smbiosProcessor.GetProperty(smbdef::processorVersion));
    // Starting from a new element lets a second call replace the properties instead of adding to
    // them.
    properties = XmlObject();
    properties.SetTag(xmldef::device);
    for (const ReportedField& field : reportedFields) {
        // A field the structure lacks leaves out its property.
        std::string value = smbiosProcessor.GetProperty(field.smbiosName);
        if (!value.empty())
            properties.AddProperty(field.name, Translate(field.caption), value, xafPhysical);
    }
}

const char* ProcessorDevice::GetClassName() const { return scanxml::CPU; }

// The catalog flag makes no difference here. A device that was never described, such as the
// catalog's prototype, has no properties to add.
void ProcessorDevice::DoID(XmlObject& element, bool) {
    for (const XmlObject* property = properties.BeginObjects(); property != properties.EndObjects(); ++property)
        element.AddObject(*property);
}
