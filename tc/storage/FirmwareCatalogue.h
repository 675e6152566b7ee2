// The firmware test catalogue of every serial port: the tests that ask the
// controller's diagnostic firmware to run one of its numbered tests, added to
// the device and listed in its identification element, in catalogue order.
#pragma once

#include "XmlObject.h"

#include <vector>

class SerialDevice;
class Test;

// One entry: makes its test for the device (captions and descriptions
// already translated) and says whether the catalogue makes it interactive.
struct CatalogueEntry {
    Test* (*make)(SerialDevice& device);
    bool interactive;
};

// The entries in catalogue order.
const std::vector<CatalogueEntry>& FirmwareCatalogue();

// Adds every entry's test to the device (replacing a test of the same name)
// and appends its test element to the device element.
void AddFirmwareCatalogue(SerialDevice& device, XmlObject& element);
