#include "webserver/core/OSServerHooks.h"

#include "webserver/core/DebugFile.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/PortSelection.h"

#include <mutex>

namespace {
std::once_flag sectionsMade;
}

void OSStartupInitialize(WEXOStartupInfo* info, const char* tag, int line) {
    // The sections are never destroyed while the process runs; a later
    // "first" start (after every instance ended) keeps them.
    std::call_once(sectionsMade, [tag, line] { OSInitializeCriticalSections(tag, line); });
    TzkWexoOpenDebugFile(info);
}

int OSIsPortBound(unsigned port, WorkingSet* ws) { return TzkWexoIsPortBound(port, ws); }

int OSAreWeListening(unsigned port, WorkingSet* ws) { return AreWeListening(port, ws); }
