// The ROM environment variables of the machine: the simulated ROM's store
// (EnvironmentStore.h), handed out as it stands. The real machine offers
// none to this layer.
#include "platform/jvrcommon/qhx.h"

#include "platform/jvrcommon/rom/EnvironmentStore.h"

std::string qhxGetEVResourceInfo() { return ReadEnvironmentDocument(); }
