// The kernel's USB device list turned into the OS USB resources.
#include "platform/checkscan/UsbResources.h"

#include "platform/jvrcommon/base/JvrStrings.h"
#include "xml/Translator.h"
#include "xml/smbdef.h"
#include "xml/xmldef.h"

#include <sstream>

namespace {

// The text after "key=" on a line of the list, up to the next blank (the
// whole rest for a string line); empty when the line has no such field.
std::string Field(const std::string& line, const std::string& key, bool toEnd) {
    std::string::size_type at = line.find(key + "=");
    if (at == std::string::npos)
        return std::string();
    // Steps over the key and its equals sign.
    at += key.size() + 1;
    // The list pads numbers with blanks: "Dev#=  1" must give "1". Without this loop the search
    // for the closing blank would stop at once and give an empty text.
    while (at < line.size() && line[at] == ' ')
        ++at;
    // String texts contain blanks themselves, as in "USB Optical Mouse", so they are not cut at
    // one.
    if (toEnd)
        return line.substr(at);
    std::string::size_type end = line.find(' ', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Collects one device's fields from its several lines; all are kept as text, empty when not given.
struct UsbDevice {
    std::string bus, number, speed, vendor, product, manufacturer, productName;

    XmlObject Structure() const {
        XmlObject structure;
        structure.SetTag(xmldef::structure);
        // Bus "02" and number "3" give "usbDevice02_3": the bus keeps its leading zero and the
        // number gets none.
        structure.AddAttribute(xmldef::name, std::string(smbdef::usbDevice) + bus + "_" + number);
        structure.AddAttribute(xmldef::caption, !productName.empty()
                                                    ? productName
                                                    : Translate("USB device") + " " + vendor + ":" + product);
        // Both identifiers are added even when empty; manufacturer and speed only when the list
        // gave them.
        structure.AddProperty(smbdef::vendorID, Translate("Vendor ID"), vendor, xafPhysical);
        structure.AddProperty(smbdef::productID, Translate("Product ID"), product, xafPhysical);
        if (!manufacturer.empty())
            structure.AddProperty(smbdef::manufacturer, Translate("Manufacturer"), manufacturer, xafPhysical);
        if (!speed.empty())
            structure.AddProperty(smbdef::speed, Translate("Speed"), speed + " Mbit/s", xafPhysical);
        return structure;
    }
};

// Changes only a to f, so "c077" becomes "C077" and other characters stay as they are.
std::string UpperHex(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

XmlObject UsbResources(const std::string& list) {
    XmlObject resources;
    resources.SetTag(xmldef::structure);
    resources.AddAttribute(xmldef::name, smbdef::osUSBResources);
    resources.AddAttribute(xmldef::caption, Translate("OS USB Resources"));

    std::istringstream lines(list);
    std::string line;
    // True once a "T:" line has begun a device that is not yet added to the result.
    bool open = false;
    UsbDevice device;
    while (std::getline(lines, line)) {
        // A carriage return left here would end up in the string texts, which run to the end of
        // the line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 2, "T:") == 0) {
            // A device is complete only when the next one begins, so it is added here.
            if (open)
                resources.AddObject(device.Structure());
            // Clears the fields, or a device without string lines would inherit the previous one's
            // manufacturer and product.
            device = UsbDevice();
            device.bus = Field(line, "Bus", false);
            device.number = Field(line, "Dev#", false);
            device.speed = Field(line, "Spd", false);
            open = true;
        } else if (!open) {
            // Lines before the first device line belong to no device.
            continue;
        } else if (line.compare(0, 2, "P:") == 0) {
            device.vendor = UpperHex(Field(line, "Vendor", false));
            device.product = UpperHex(Field(line, "ProdID", false));
        } else if (line.compare(0, 2, "S:") == 0) {
            if (line.find("Manufacturer=") != std::string::npos)
                device.manufacturer = Field(line, "Manufacturer", true);
            else if (line.find("Product=") != std::string::npos)
                device.productName = Field(line, "Product", true);
        }
    }
    // No further "T:" line follows the last device; without this step it would be lost.
    if (open)
        resources.AddObject(device.Structure());
    return resources;
}
