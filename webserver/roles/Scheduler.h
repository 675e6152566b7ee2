// The instance's scheduler thread "WEXOScheduler": one pass a second. It
// watches the master and the own listener, carries out asked
// reconfigurations, registers the instance with the master, releases idle
// pool memory, shuts down connections whose request does not come in time,
// and on the master brings back orphaned agents and cleans the extension
// registry.
#pragma once

#include <cstdint>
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

// How long after a request's own deadline (the idle or the head time-out)
// the scheduler shuts its connection down, where its thread has not ended
// it: well beyond the time a loaded machine takes to run that thread, so
// that a TLS connection its thread ends on time ends with its close_notify.
constexpr int64_t LateConnectionMarginMilliseconds = 5000;
// The pass's step for late requests at `now` (OSMonotonicMilliseconds):
// shuts down the connections whose request is more than the margin past
// its deadline. Tests drive it with a clock of their own.
void ShutDownLateConnections(WorkingSet* ws, int64_t now);
