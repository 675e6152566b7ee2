/*
 * Defines the XML names; the included extern declarations give these constants external linkage.
 */
#include "platform/checkscan/scanxml.h"

namespace scanxml {
const char* const CPU = "CPU";
const char* const cpu = "cpu";
const char* const cores = "cores";
const char* const threads = "threads";
const char* const PCIDevice = "PCIDevice";
}  // namespace scanxml
