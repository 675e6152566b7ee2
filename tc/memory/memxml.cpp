/*
 * Defines the strings behind the names that memxml.h declares: the device class, property and
 * structure names, test parameters and test names of the memory component's XML. Including the
 * header is required, because a const at namespace scope has internal linkage unless an earlier
 * declaration makes it extern.
 */
#include "tc/memory/memxml.h"

namespace memxml {
const char* const memoryDevice = "memoryDevice";
const char* const eccStatus = "eccStatus";
// The string differs from the identifier; the identification tests look the property up as
// dgInfo1.
const char* const paeStatus = "dgInfo1";
const char* const dualChannelStatus = "dualInfo1";
const char* const systemBoard = "systemBoard";
const char* const card = "card";
const char* const totalMemoryPropName = "TotalMemory";
const char* const totalMemoryPropCaption = "Total System Memory";
const char* const componentFile = "libcheckram.so";
const char* const startAddress = "startAddress";
const char* const endAddress = "endAddress";
const char* const stepStart = "stepStart";
const char* const stepEnd = "stepEnd";
const char* const skip = "skip";
const char* const seed = "seed";
const char* const invertData = "invertData";
const char* const addressTest = "addressTest";
const char* const walkTest = "walkTest";
const char* const noiseTest = "noiseTest";
const char* const marchTest = "marchTest";
const char* const randomAddressTest = "randomAddressTest";
const char* const cacheTest = "cacheTest";
const char* const readTest = "readTest";
const char* const eccTest = "eccTest";
const char* const cartridgeLedTest = "cartridgeLedTest";
const char* const dimmLedTest = "dimmLedTest";
const char* const randomLedTest = "randomLedTest";
}  // namespace memxml
