// The OS USB resources: the kernel's USB device list ("/proc/bus/usb/devices"
// as the common library hands it out) as a `structure` "osUSBResources"
// holding one `structure` per USB device.
#pragma once

#include "xml/XmlObject.h"

#include <string>

// One structure per device line ("T:") of the list, named "usbDevice<bus>_<number>",
// captioned by the device's product text (else "USB device vvvv:pppp"),
// with the properties vendorID, productID (four hexadecimal digits),
// manufacturer (when the device names one) and speed.
XmlObject UsbResources(const std::string& list);
