// Text that a machine hands out (table strings, files of the operating
// system) is outside input: bytes that XML cannot carry become '?'.
#pragma once

#include <string>

std::string CleanMachineText(std::string text);
