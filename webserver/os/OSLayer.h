// The web server's operating-system layer: the only way its code reaches
// the operating system.
#pragma once

#include "BuildDirectory.h"
#include "OSCriticalSections.h"
#include "OSEvents.h"
#include "OSFiles.h"
#include "OSFindFile.h"
#include "OSPaths.h"
#include "OSPlatformHooks.h"
#include "OSProcesses.h"
#include "OSSockets.h"
#include "OSText.h"
#include "OSThreads.h"
#include "OSTls.h"
#include "OSServerHooks.h"
