// The nine process-wide critical sections of the web server. They are plain,
// non-recursive mutexes: a thread that enters a section it already holds
// ends the program (see OSCriticalSection). Sections are taken by number;
// the names below say what each one guards. Code that can throw between
// the entry and the end holds the section through OSSectionHold, and a
// boundary where an exception is caught (a request, an upcall of an
// extension) leaves what its scope took through OSSectionsUnwound.
#pragma once

#include <ctime>
#include <exception>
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

// A number above 8 is reported and neither locks nor unlocks. A thread that
// enters a section it holds itself would wait for ever: the program ends
// instead, saying which section and where.
void OSCriticalSection(unsigned number, const char* tag, int line);
void OSEndCriticalSection(unsigned number, const char* tag, int line);

// The sections the calling thread holds, one bit a section (1 << number).
unsigned OSHeldCriticalSections();
// Leaves every section the calling thread holds that is not in `kept`.
void OSLeaveCriticalSectionsBeyond(unsigned kept, const char* tag, int line);

// Holds a section from its construction to the end of its scope, on every
// way out.
class OSSectionHold {
public:
    OSSectionHold(unsigned number, const char* tag, int line) : number_(number), tag_(tag), line_(line) {
        OSCriticalSection(number_, tag_, line_);
    }
    ~OSSectionHold() { OSEndCriticalSection(number_, tag_, line_); }
    OSSectionHold(const OSSectionHold&) = delete;
    OSSectionHold& operator=(const OSSectionHold&) = delete;

private:
    unsigned number_;
    const char* tag_;
    int line_;
};

// On an exception's way out of its scope, leaves every section that was
// taken in the scope and is still held (an OSCriticalSection whose
// OSEndCriticalSection the exception skipped), so that what runs while the
// exception goes on (a scope guard that enters a section) finds them free.
// The form-send section is left out: the request's own clean-up gives it
// back.
class OSSectionsUnwound {
public:
    OSSectionsUnwound(const char* tag, int line)
        : kept_(OSHeldCriticalSections() | (1u << SectionFormSend)),
          exceptions_(std::uncaught_exceptions()),
          tag_(tag),
          line_(line) {}
    ~OSSectionsUnwound() {
        if (std::uncaught_exceptions() > exceptions_)
            OSLeaveCriticalSectionsBeyond(kept_, tag_, line_);
    }
    OSSectionsUnwound(const OSSectionsUnwound&) = delete;
    OSSectionsUnwound& operator=(const OSSectionsUnwound&) = delete;

private:
    unsigned kept_;
    int exceptions_;
    const char* tag_;
    int line_;
};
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
