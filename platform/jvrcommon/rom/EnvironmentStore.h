// The ROM environment variables of a simulated machine, as the ROM's EV
// functions see them: the state file "ev.xml" once anything was written,
// else the profile's "ev.xml". Each `structure` child of the root is one
// variable, in document order (its position in the ROM's list): its `name`
// is the variable's name and the `value` of its `property` "0000" the value
// as hexadecimal byte pairs ("45 4E 47"). Writes replace the state file
// whole under the lock file "ev.lock".
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <cstdint>
#include <string>
#include <vector>

// The largest value the ROM keeps, in bytes.
constexpr size_t romLargestValue = 200;

// The store's document as text: the state copy, else the profile's file;
// empty when the machine has neither.
JVRCOMMON_API std::string ReadEnvironmentDocument();

// The value of the variable `name`; false when there is none.
JVRCOMMON_API bool ReadEnvironmentVariable(const std::string& name, std::vector<uint8_t>& value);
// The variable at `position` of the list (from 0); false past its end.
JVRCOMMON_API bool ReadEnvironmentVariableAt(unsigned position, std::string& name, std::vector<uint8_t>& value);
// Sets (or adds, at the end of the list) the variable; false when the state
// cannot be written or the value is longer than the ROM keeps.
JVRCOMMON_API bool WriteEnvironmentVariable(const std::string& name, const std::vector<uint8_t>& value);
