// The instance's scheduler thread "WEXOScheduler": one pass a second. It
// watches the master and the own listener, carries out asked
// reconfigurations, registers the instance with the master, and on the
// master brings back orphaned agents and cleans the extension registry.
#pragma once

struct WorkingSet;

// Starts the thread unless it runs or the Scheduler option is off.
void StartSchedulerThread(WorkingSet* ws);
// Thread entry; the argument is the working set.
void WEXOScheduler(void* workingSet);
