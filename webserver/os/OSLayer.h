// The web server's operating-system layer, all its headers in one. The
// server calls these functions where one exists for what it needs (threads,
// critical sections, sockets with the server's error rules, files opened
// under a lock, directory searches, shell commands, the TLS library's
// locks); for everything else it calls the C library and POSIX itself. The
// layer includes nothing of the server: the debug log hands its output down
// to it (OSDebugOutput.h).
#pragma once

#include "BuildDirectory.h"
#include "OSCriticalSections.h"
#include "OSDebugOutput.h"
#include "OSFiles.h"
#include "OSFindFile.h"
#include "OSPaths.h"
#include "OSPlatformHooks.h"
#include "OSProcesses.h"
#include "OSSocketTimeouts.h"
#include "OSSockets.h"
#include "OSText.h"
#include "OSThreads.h"
#include "OSTls.h"
