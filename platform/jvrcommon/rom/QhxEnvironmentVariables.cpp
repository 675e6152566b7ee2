// The ROM environment variables of the machine: the simulated ROM's store
// (EnvironmentStore.h), handed out as it stands. The real machine offers
// none to this layer.
#include "qhx.h"

#include "EnvironmentStore.h"

std::string qhxGetEVResourceInfo() { return ReadEnvironmentDocument(); }
