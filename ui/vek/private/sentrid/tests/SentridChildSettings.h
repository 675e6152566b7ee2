// The settings a sentrid child of the tests runs with: the fixed system
// paths and the simulated machine's state in the scratch directory, the
// default machine profile of the build, the web server's default base
// directory, no boot, CD or factory environment, and no leak report at its
// end (the engine keeps its objects to the end of the process).
#pragma once

#include "testsupport/ProgramRun.h"
#include "testsupport/ScratchDir.h"

#include <string>

inline EnvironmentChanges SentridChildSettings(const ScratchDir& scratch, const std::string& binDirectory) {
    return {{"SENTRID_ROOT", scratch.File("root")},
            {"SENTRID_STATE_DIR", scratch.File("state")},
            {"SENTRID_MACHINE", binDirectory + "/machines/default"},
            {"SENTRID_WEB_BASE", std::nullopt},
            {"QUILLON", std::nullopt},
            {"FACTORY", std::nullopt},
            {"SENTRID_CD", std::nullopt},
            {"SENTRID_REQUIRE", std::nullopt},  // the harness's own
            {"ASAN_OPTIONS", std::string("detect_leaks=0")}};
}
