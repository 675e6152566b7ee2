// What the benchmark servers share: SIGINT and SIGTERM kept for sigwait,
// and the wait for a master's registration with itself (which resets the
// run-time options, so they are set after it).
#pragma once

#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/WorkingSet.h"

#include <csignal>
#include <unistd.h>

// Blocks SIGINT and SIGTERM in this thread and the threads it starts; the
// set is for sigwait.
inline sigset_t BlockStopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    return stop;
}

// Waits up to 10 s for the instance's registration with itself.
inline void WaitForRegistration(WorkingSet* ws) {
    for (int waited = 0; waited < 200; ++waited) {
        OSCriticalSection(SectionWorkingSet, "bench", __LINE__);
        bool registered = ws->RegistrationDone == 1;
        OSEndCriticalSection(SectionWorkingSet, "bench", __LINE__);
        if (registered)
            return;
        usleep(50000);
    }
}
