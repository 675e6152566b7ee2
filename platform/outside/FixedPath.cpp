// The root prefix of the system's fixed paths.
#include "platform/outside/FixedPath.h"

#include <cstdlib>

namespace {
const char* const rootSetting = "SENTRID_ROOT";
}  // namespace

std::string FixedPath(const std::string& absolutePath) {
    const char* setting = std::getenv(rootSetting);
    std::string root = setting ? setting : "";
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root + absolutePath;
}
