// The product's version number, as the components report it (getDiagVersion
// and jvr_version).
#pragma once

#define SENTRID_PRODUCT_VERSION "1.0.0"
