// The pause and PCI stand-ins of ControllerPlaceholders.h.
#include "tc/parallel/ControllerPlaceholders.h"

#include "xml/DebugOutput.h"

// Logs each call and ignores its arguments, so a pause costs no time and a PCI write reaches no
// device.
void Sleep(int) { dbgprintf("sleep\n"); }

int PCIUnitSearch(unsigned short, unsigned short, unsigned char, unsigned short*) {
    dbgprintf("unit search\n");
    return 0;
}

void PCIWriteByte(unsigned short, unsigned char, unsigned char) { dbgprintf("pci write byte\n"); }
