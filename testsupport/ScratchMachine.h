// A simulated machine of a test's own: an empty profile directory chosen
// through SENTRID_MACHINE and a state directory through SENTRID_STATE_DIR,
// both in scratch directories removed at the end, the settings put back.
#pragma once

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

struct ScratchMachine {
    ScratchDir profile;
    ScratchDir state;
    ScopedEnv machine{"SENTRID_MACHINE", profile.path};
    ScopedEnv stateDirectory{"SENTRID_STATE_DIR", state.path};
};
