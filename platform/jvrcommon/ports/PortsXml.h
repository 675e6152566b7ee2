// What the readers of a profile's "ports.xml" share inside the library (not
// exported): its numbers.
#pragma once

#include <string>

// The number in C notation ("0x0C82", "3202", "010"); false when the text is
// not one whole number of at most 32 bits.
bool ReadPortsNumber(const std::string& text, unsigned long& number);
