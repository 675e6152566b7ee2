// The machine's hardware resources and its USB device list, as a profile
// describes them: "hwresources.xml" (a root `structure` whose `structure`
// children are the devices, with `property` children such as "class" and
// "bus") and "root/proc/bus/usb/devices". Only the USB list has a real
// machine's counterpart, the kernel's file of that name.
#include "qhx.h"

#include "MachineProfile.h"
#include "XmlObject.h"
#include "smbdef.h"
#include "xmldef.h"

namespace {
const char* const resourcesFile = "hwresources.xml";
const char* const usbDevicesPath = "/proc/bus/usb/devices";
}  // namespace

std::string qhxGetHWResourceInfo() {
    std::string text;
    if (ReadProfileText(resourcesFile, text))
        return text;
    XmlObject root;
    root.SetTag(xmldef::structure);
    root.AddAttribute(xmldef::name, smbdef::osHWResources);
    root.AddAttribute(xmldef::caption, "OS Hardware Resource Summary");
    return root.GetXmlString();
}

bool qhxReadUsbDevices(std::string& text) { return ReadMachineRootFile(usbDevicesPath, text); }
