// The web server's operating-system layer, all its headers in one. The
// server calls these functions where one exists for what it needs (threads,
// critical sections, sockets with the server's error rules, files opened
// under a lock, directory searches, shell commands, the TLS library's
// locks); for everything else it calls the C library and POSIX itself. The
// layer includes nothing of the server: the debug log hands its output down
// to it (OSDebugOutput.h).
#pragma once

#include "webserver/os/BuildDirectory.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSDebugOutput.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSFindFile.h"
#include "webserver/os/OSPaths.h"
#include "webserver/os/OSPlatformHooks.h"
#include "webserver/os/OSProcesses.h"
#include "webserver/os/OSSocketTimeouts.h"
#include "webserver/os/OSSockets.h"
#include "webserver/os/OSText.h"
#include "webserver/os/OSThreads.h"
#include "webserver/os/OSTls.h"
