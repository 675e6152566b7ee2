// Stand-ins for the pause and the PCI configuration access that the
// Super-I/O sequences call: each writes one debug line and does nothing
// else. Internal to the component; nothing exports them.
#pragma once

// No delay.
void Sleep(int milliseconds);
// Reports nothing found (0) and leaves *address as it was.
int PCIUnitSearch(unsigned short vendorId, unsigned short deviceId, unsigned char instance, unsigned short* address);
void PCIWriteByte(unsigned short address, unsigned char reg, unsigned char value);
