// Operating-system layer entries that reach into the server: the first
// start of the process and the liveness tests on ports.
#pragma once

struct WEXOStartupInfo;
struct WorkingSet;

// The first start of the server within the process: the critical sections
// (made once per process) and the debug file.
void OSStartupInitialize(WEXOStartupInfo* info, const char* tag, int line);
int OSIsPortBound(unsigned port, WorkingSet* ws);
int OSAreWeListening(unsigned port, WorkingSet* ws);
