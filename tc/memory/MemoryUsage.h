// The operating system's memory statistics as properties of the
// total-memory device.
#pragma once

#include "xml/XmlObject.h"

#include <sys/sysinfo.h>

// Appends the nine properties for the statistics given: each statistic in
// its memory unit, converted to K ("<n> Kbytes"), and the unit itself in K.
void AddMemoryUsage(XmlObject& element, const struct sysinfo& statistics);
