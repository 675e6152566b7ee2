// Discovery: every loaded component identifies its hardware on a thread of
// its own; the answers become the identification result that the front
// end polls with diagID and that the system survey saves.
#pragma once

#include "framework/Mutex.h"
#include "xml/XmlObject.h"

#include <string>

// The identification result, null until the first diagID; guarded by
// IDMutex.
extern XmlObject* pDiagIDResult;
extern Mutex IDMutex;

// The diagID handler: starts discovery when there is no result, answers the
// result in its current state, and saves a finished one.
std::string ExecuteDiagID(XmlObject command);
// The discovery thread function.
void* DiagIDThread(void* unused);
// Waits until no discovery thread runs (before the components go), at most
// a minute; false when one still runs.
bool WaitForDiscovery();
