// The "osHWResources" document: one structure per device that holds
// resources or drivers, with its flags, resources, drivers and strings as
// properties.
#include "hwview/HardwareResources.h"
#include "hwview/osixlate.h"

#include "xml/XmlObject.h"
#include "xml/smbdef.h"
#include "xml/xmldef.h"

#include <cstdio>

namespace {

// Turns the devices reported by the GetReg calls into XML text. qhxGetHWResourceInfo makes the
// root and calls DeviceElement for each index; that function reads one device, passes over it when
// it has nothing to list, and otherwise appends flags, resources, drivers and strings in that
// order. Elements get their attributes before they are added to a parent. An entry that cannot be
// read is skipped by itself, while an exception discards the whole tree.
XmlObject NewElement(const char* tag) {
    XmlObject element;
    element.SetTag(tag);
    return element;
}

XmlObject DocumentRoot() {
    XmlObject root = NewElement(xmldef::structure);
    root.SetAttribute(xmldef::name, smbdef::osHWResources);
    root.SetAttribute(xmldef::caption, osixlate::TR("OS Hardware Resource Summary"));
    return root;
}

// The Yes or No goes through TR like the caption, so the value also follows the loaded language.
// The translated temporary lives until the call ends, which keeps its c_str() valid while
// AddPropFmt formats it.
void AddFlag(XmlObject& parent, const char* name, const char* caption, bool set) {
    AddPropFmt(parent, name, smbdef::flag, osixlate::TR(caption), "%s", osixlate::TR(set ? "Yes" : "No").c_str());
}

// Name and value texts of one resource's property; false for a type that
// has none.
bool ResourceTexts(const HrvResource& resource, std::string& name, std::string& value) {
    // The identifier form removes the slash of "I/O", so the range 0x3f8 to 0x3ff gets the name
    // "IO03f8h03ffh" and the value "03f8h-03ffh".
    const std::string shortName = IdentifierForm(resource.GetTypeDescr());
    char nameText[160], valueText[64];
    switch (resource.type) {
    case KjqResIRQ:
    case KjqResDMA:
        // An interrupt or DMA channel is a single number, so the end is ignored: IRQ 4 becomes
        // name "IRQ4" and value "4".
        std::snprintf(nameText, sizeof nameText, "%s%d", shortName.c_str(), static_cast<int>(resource.start));
        std::snprintf(valueText, sizeof valueText, "%d", static_cast<int>(resource.start));
        break;
    case KjqResIO:
        std::snprintf(nameText, sizeof nameText, "%s%04xh%04xh", shortName.c_str(), resource.start, resource.end);
        std::snprintf(valueText, sizeof valueText, "%04xh-%04xh", resource.start, resource.end);
        break;
    case KjqResMEM:
        std::snprintf(nameText, sizeof nameText, "%s%08xh%08xh", shortName.c_str(), resource.start, resource.end);
        std::snprintf(valueText, sizeof valueText, "%08xh-%08xh", resource.start, resource.end);
        break;
    default: return false;
    }
    // The outputs are assigned only for a known type; on false the caller's strings stay as they
    // were.
    name = nameText;
    value = valueText;
    return true;
}

// The device's structure, or false when it has neither resources nor
// drivers.
bool DeviceElement(unsigned index, XmlObject& element) {
    HrvDeviceInfo info;
    if (!GetRegDevice(index, &info))
        return false;
    // Strings do not count here: a device that has nothing but strings gets no structure. The
    // element is assigned only after this check, so false leaves it untouched.
    const int resources = GetRegResourceCount(index);
    const int drivers = GetRegDriverCount(index);
    if (resources == 0 && drivers == 0)
        return false;
    element = NewElement(xmldef::structure);
    element.SetAttribute(xmldef::name, IdentifierForm(info.name));
    element.SetAttribute(xmldef::caption, info.name);
    AddFlag(element, smbdef::systemDevice, "System Device", info.systemDevice);
    AddFlag(element, smbdef::phantomDevice, "Phantom Device", info.phantomDevice);
    for (int i = 0; i < resources; ++i) {
        HrvResource resource;
        std::string name, value;
        // The read comes first because ResourceTexts needs a filled resource; either failure drops
        // this one entry and the loop goes on.
        if (!GetRegResource(index, static_cast<unsigned>(i), &resource) || !ResourceTexts(resource, name, value))
            continue;
        // A null caption is replaced below, since a std::string must not be built from a null
        // pointer.
        const char* caption = GetResourceTypeDescr(resource.type);
        AddPropFmt(element, name, IdentifierForm(resource.GetTypeDescr()), caption ? caption : "", "%s", value.c_str());
    }
    for (int i = 0; i < drivers; ++i) {
        HrvDeviceDriver driver;
        if (!GetRegDriver(index, static_cast<unsigned>(i), &driver))
            continue;
        XmlObject property = NewElement(xmldef::property);
        property.SetAttribute(xmldef::name, driver.name);
        property.SetAttribute(xmldef::class_x, smbdef::driver);
        property.SetAttribute(xmldef::caption, osixlate::TR("Driver"));
        property.SetAttribute(xmldef::value, driver.name);
        property.SetAttribute(xmldef::description, driver.description);
        element.AddObject(property);
    }
    const int strings = GetRegStringCount(index);
    for (int i = 0; i < strings; ++i) {
        char key[128], value[128];
        // One size is passed for two buffers, so key and value must keep the same length.
        if (!GetRegString(index, static_cast<unsigned>(i), sizeof key, key, value))
            continue;
        XmlObject property = NewElement(xmldef::property);
        property.SetAttribute(xmldef::name, key);
        property.SetAttribute(xmldef::caption, key);
        property.SetAttribute(xmldef::value, value);
        element.AddObject(property);
    }
    return true;
}

}  // namespace

// Keeps ASCII letters, underscores and digits and drops the rest, including spaces and non-ASCII
// bytes; a digit is also dropped when it is the first character of the text. "3Com 905" becomes
// "Com905". Different texts can give the same identifier, and the result may be empty.
std::string IdentifierForm(const std::string& text) {
    std::string identifier;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (letter || c == '_' || (digit && i > 0))
            identifier += c;
    }
    return identifier;
}

// The format must hold one conversion that fits T, such as "%s" for the pointer types. The
// formatted value is cut to 111 characters plus the terminator. An empty class name leaves the
// class attribute out.
template <class T>
void AddPropFmt(XmlObject& parent, const std::string& name, const std::string& className, const std::string& caption,
                const std::string& format, T value) {
    char valueText[112];
    std::snprintf(valueText, sizeof valueText, format.c_str(), value);
    XmlObject property = NewElement(xmldef::property);
    property.SetAttribute(xmldef::name, name);
    if (!className.empty())
        property.SetAttribute(xmldef::class_x, className);
    property.SetAttribute(xmldef::caption, caption);
    property.SetAttribute(xmldef::value, valueText);
    parent.AddObject(property);
}

// The template's body is in this source file, so other files can link only against the types
// instantiated here; a further T needs its own line.
template HWVIEW_API void AddPropFmt<const char*>(XmlObject&, const std::string&, const std::string&, const std::string&,
                                                 const std::string&, const char*);
template HWVIEW_API void AddPropFmt<unsigned int>(XmlObject&, const std::string&, const std::string&,
                                                  const std::string&, const std::string&, unsigned int);
template HWVIEW_API void AddPropFmt<char*>(XmlObject&, const std::string&, const std::string&, const std::string&,
                                           const std::string&, char*);

std::string qhxGetHWResourceInfo() {
    try {
        XmlObject root = DocumentRoot();
        const int count = GetRegDeviceCount();
        for (int i = 0; i < count; ++i) {
            XmlObject device;
            if (DeviceElement(static_cast<unsigned>(i), device))
                root.AddObject(device);
        }
        return root.GetXmlString();
    } catch (...) {
        // Catching everything matters because TTypeList throws plain const char* texts, which a
        // std::exception handler would miss. The partly filled root is gone by now, so a new one
        // is built; if that throws too, the caller gets an empty string instead of an exception.
        try {
            return DocumentRoot().GetXmlString();
        } catch (...) {
            return std::string();
        }
    }
}
