// The firmware test catalogue, entry by entry, and the step of
// identification that adds it to a serial port.
#include "FirmwareCatalogue.h"

#include "SerialDevice.h"
#include "Test.h"

const std::vector<CatalogueEntry>& FirmwareCatalogue() {
    // The firmware test classes add their entries here, in catalogue order.
    static const std::vector<CatalogueEntry> entries;
    return entries;
}

void AddFirmwareCatalogue(SerialDevice& device, XmlObject& element) {
    for (const CatalogueEntry& entry : FirmwareCatalogue()) {
        Test* test = entry.make(device);
        if (entry.interactive)
            test->SetInteractive(true);
        device.AddTest(test);
        element.AddObject(XmlObject(test->GetXmlString()));
    }
}
