#include "memxml.h"

namespace memxml {
const char* const memoryDevice = "memoryDevice";
const char* const eccStatus = "eccStatus";
const char* const paeStatus = "dgInfo1";
const char* const dualChannelStatus = "dualInfo1";
const char* const systemBoard = "systemBoard";
const char* const card = "card";
const char* const totalMemoryPropName = "TotalMemory";
const char* const totalMemoryPropCaption = "Total System Memory";
const char* const componentFile = "libcheckram.so";
}  // namespace memxml
