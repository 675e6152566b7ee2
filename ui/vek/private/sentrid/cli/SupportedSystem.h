// Whether this machine is one of the maker's server models with a supported
// operating system. Both checks compare what the hardware-access layer
// reports with the conditions of "supportedsystems.dat" (scrambled XML in the
// program's directory, `conditionTest` elements named "supportedMachine" and
// "supportedOperatingSystem"); a file without the condition refuses.
#pragma once

#include <string>

// The name of the supported-systems file.
extern const char* const supportedSystemsFile;

// True for a supported machine. Of the maker's server product line, a machine
// whose board ID register (port 0xC82) holds a refused system ID is refused
// before the file is read. Fills the description ("Manufacturer: M, Product
// Name: P", with ", System ID: xxxxh" for a refused ID; labels translated).
// Raises JvrError "Missing file" when the file cannot be read.
bool IsSupportedProduct(std::string& description);

// True for a supported operating system; fills the description ("Operating
// System: N, Version: V"). Raises JvrError "Missing file" as above.
bool IsSupportedOperatingSystem(std::string& description);

// System IDs of the product line's models that the diagnostics do not
// support: 43 words (0xFFFF, what an absent register reads, among them),
// then a zero word that ends the list.
extern const unsigned short refusedSystemIds[44];

// True when the board ID is in the list before its zero word.
bool IsRefusedSystemId(unsigned short id);
