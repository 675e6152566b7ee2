// What the built-in extension does to forward a request to the process that
// owns its extension (stand-in for the web-server services; ClientServices.h
// declares TzkWexoSetupProxy).
#pragma once

#include "ClientServices.h"
