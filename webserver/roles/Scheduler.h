// The instance's scheduler thread "WEXOScheduler": one pass a second. It
// watches the master and the own listener, carries out asked
// reconfigurations, registers the instance with the master, releases idle
// pool memory, shuts down connections whose request does not come in time,
// and on the master brings back orphaned agents and cleans the extension
// registry.
#pragma once

#include <ctime>

struct WorkingSet;

// What the scheduler keeps from one pass to the next.
struct SchedulerState {
    unsigned tick = 0;               // passes done: 0 on the first pass
    time_t aclTime = 0;              // modification time of the ACL file last seen
    time_t now = 0;                  // the pass's clock (seconds since 1970), set before each pass
    unsigned long trimmedWorks = 0;  // works the pooled threads had ended at the last heap trim
};

// Starts the thread unless it runs or the Scheduler option is off.
void StartSchedulerThread(WorkingSet* ws);
// Thread entry; the argument is the working set.
void WEXOScheduler(void* workingSet);
// One pass at state.now: each step in turn, the tick count + 1 last. The
// thread runs it once a second; tests run it with a tick count and a clock
// of their own.
void SchedulerPass(WorkingSet* ws, SchedulerState& state);
