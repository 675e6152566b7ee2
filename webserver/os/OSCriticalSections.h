// The nine process-wide critical sections of the web server. They are plain,
// non-recursive mutexes: a thread that enters a section it already holds
// blocks for ever. Sections are taken by number; the names below say what
// each one guards.
#pragma once

#include <ctime>
#include <pthread.h>

enum : unsigned {
    SectionMemoryPools = 0,        // the pooled allocator
    SectionDebugOutput = 1,        // debug file, console, printer, event log
    SectionWorkingSet = 2,         // the server's working set and its lists
    SectionSharedFiles = 3,        // directory creation, unique names, cookie jar, ini files
    SectionConfigurationFile = 4,  // TZKWEXD.CFG from its opening to its closing
    SectionReconfiguration = 5,    // reconfiguring the running server
    SectionUserTokens = 6,         // user session tokens
    SectionTagFiles = 7,           // page-template tag files
    SectionFormSend = 8,           // one request's form send, to the end of the request
    CriticalSectionCount = 9
};

void OSInitializeCriticalSections(const char* tag, int line);
void OSReleaseCriticalSections(const char* tag, int line);

// A number above 8 is reported and neither locks nor unlocks.
void OSCriticalSection(unsigned number, const char* tag, int line);
void OSEndCriticalSection(unsigned number, const char* tag, int line);
// For a thread that holds the section and waits for a change that another
// holder makes: leaves the section until a holder calls
// OSWakeCriticalSectionWaiters (or for a moment at most), then holds it
// again. The caller looks at its condition again afterwards.
void OSWaitInCriticalSection(unsigned number, const char* tag, int line);
void OSWakeCriticalSectionWaiters(unsigned number);

// A condition that one thread waits for in a section, alone: a holder of
// the section wakes that thread only (OSWakeSectionCondition), where
// OSWakeCriticalSectionWaiters wakes every thread waiting in the section.
// It lives as long as its thread waits (on that thread's stack).
struct OSSectionCondition {
    OSSectionCondition();
    ~OSSectionCondition();
    OSSectionCondition(const OSSectionCondition&) = delete;
    OSSectionCondition& operator=(const OSSectionCondition&) = delete;

    pthread_cond_t Condition;
};
// For a thread that holds the section: leaves it until a holder wakes the
// condition or the wall-clock second `until` has come, then holds it
// again. The caller looks at what it waits for again afterwards (a wait
// may also end without either).
void OSWaitForSectionCondition(unsigned number, OSSectionCondition* condition, time_t until, const char* tag, int line);
// The caller holds the section the condition is waited for in.
void OSWakeSectionCondition(OSSectionCondition* condition);
