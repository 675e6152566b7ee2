// The firmware test catalogue of every serial port: the tests that ask the
// controller's diagnostic firmware to run one of its numbered tests, added to
// the device and listed in its identification element, in catalogue order.
#pragma once

#include "xml/XmlObject.h"

#include <vector>

class SerialDevice;
class Test;

// One entry: the test's name, firmware test id, caption and description
// (English, translated when the test is made), how to make it, and whether
// the catalogue makes it interactive.
struct CatalogueEntry {
    Test* (*make)(SerialDevice& device, const CatalogueEntry& entry);
    unsigned short testId;
    const char* name;
    const char* caption;
    const char* description;
    bool interactive;
};

// The entries in catalogue order.
const std::vector<CatalogueEntry>& FirmwareCatalogue();

// Adds every entry's test to the device (replacing a test of the same name)
// and appends its test element to the device element, in order. A test that
// cannot be made is not added and its error leaves at once; the entries
// before it stay.
void AddFirmwareCatalogue(SerialDevice& device, XmlObject& element,
                          const std::vector<CatalogueEntry>& entries = FirmwareCatalogue());
