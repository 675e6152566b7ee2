// The process-wide factory-output switch: off when the library loads; the
// components' settings turn it on for a factory station.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

JVRCOMMON_API void EnableFactoryOutput(bool on);
JVRCOMMON_API bool FactoryOutputEnabled();
