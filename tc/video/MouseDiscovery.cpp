// Pointing-device discovery: a USB mouse from the kernel's USB device list
// hides every other; else the mice of the hardware resources; else one
// PS/2 mouse.
#include "tc/video/MouseDevice.h"
#include "tc/video/linux/VideoDiscovery.h"

#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

#include <memory>

namespace {

// Fills the device set with mice, trying the sources in turn. A USB hit returns at once; otherwise
// each mouse structure in the hardware resources adds a device, and a PS/2 default follows if the
// set is still empty. The returned text is empty on every path.
const std::size_t usbLineBuffer = 255;
const char* const mousePath = "/dev/mouse";

// Inserts the device into the set, which then owns it; a device the set
// refuses is deleted.
void Insert(TestComponent::DeviceSet& devices, MouseDevice* device) {
    // Held here first, so the device is freed when the insertion throws as well as when it is
    // refused.
    std::unique_ptr<MouseDevice> owned(device);
    if (devices.insert(device).second)
        owned.release();
}

}  // namespace

std::string USB_Mouse_Detection_Subroutine() {
    std::string list;
    if (!qhxReadUsbDevices(list))
        return "";
    // Kept from line to line until another product line replaces it. For "S:  Product=USB Mouse"
    // the text from index 12 is "USB Mouse", which matches; the search is case-sensitive, so "USB
    // mouse" would not.
    std::string product;
    for (const std::string& line : ReadLikeFgets(list, usbLineBuffer)) {
        // The kernel's product lines: "S:  Product=...".
        if (line.size() > 4 && line[0] == 'S' && line[4] == 'P')
            product = line.size() > 12 ? line.substr(12) : "";
        if (product.find("Mouse") != std::string::npos)
            return product;
    }
    return "";
}

std::string MouseId(TestComponent::DeviceSet& devices) {
    if (!USB_Mouse_Detection_Subroutine().empty()) {
        MouseDevice* usb = new MouseDevice("mouse");
        usb->SetCaption(Translate("USB Mouse"));
        usb->SetDevice(mousePath);
        usb->SetIRQ("");
        usb->SetDescription(Translate("USB Mouse"));
        Insert(devices, usb);
        return "";
    }

    XmlObject resources(qhxGetHWResourceInfo());
    unsigned n = 0;
    for (XmlObject* structure : resources.FindObjects(xmldef::structure)) {
        if (!structure->FindFirstMatch(xmldef::property, "@name='class' @value='MOUSE'"))
            continue;
        // Counted after the filter, so the names run mouse1, mouse2 without gaps whatever other
        // structures lie between.
        ++n;
        MouseDevice* mouse = new MouseDevice("mouse" + std::to_string(n));
        mouse->SetCaption(structure->GetAttributeValue(xmldef::caption, ""));
        std::string bus = structure->GetProperty("bus");
        if (bus == "PSAUX") {
            mouse->SetDescription(Translate("PS/2 Mouse"));
            mouse->SetIRQ("12");
        } else if (bus == "SERIAL") {
            mouse->SetDescription(Translate("Serial Mouse"));
        } else {
            mouse->SetDescription("");
        }
        // Must come after the setters: Insert deletes a device the set refuses, and the pointer is
        // then dangling.
        Insert(devices, mouse);
    }

    // Looks at the whole set, so devices already in it on entry also suppress the default.
    if (devices.empty()) {
        MouseDevice* fallback = new MouseDevice("mouse");
        fallback->SetDevice(mousePath);
        fallback->SetCaption(Translate("Mouse"));
        fallback->SetFullName(Translate("PS/2 Mouse"));
        fallback->SetDescription(Translate("PS/2 Mouse"));
        Insert(devices, fallback);
    }
    return "";
}
