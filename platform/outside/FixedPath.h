// Fixed absolute paths of the system (the web server's base directory, files
// under /root, /proc and /mnt, the boot CD's scripts) are reached through
// FixedPath, which puts the setting SENTRID_ROOT in front of them. The
// setting is empty by default, so the paths stay as they are; tests and
// demos point it at a directory of their own so that nothing reaches the
// real system.
#pragma once

#include "platform/outside/OutsideApi.h"

#include <string>

// The setting SENTRID_ROOT (read at each call) followed by the path; the
// path unchanged when the setting is unset or empty. A trailing "/" of the
// setting is dropped, so "/tmp/root/" and "/tmp/root" give the same paths.
OUTSIDE_API std::string FixedPath(const std::string& absolutePath);
