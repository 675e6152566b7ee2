// What the pooled worker threads (OSThreads.h) do between two works: the
// call a thread makes when its work has ended, before it waits for the next
// one, and the count of works ended, by which a caller sees that threads
// have gone idle since it last looked.
#pragma once

// Sets the call that every pooled thread makes, on itself, each time its
// work has ended (null: none); the program sets it before it starts
// threads, for example to give back memory that a thread keeps for its own
// use while it has work.
void OSSetThreadIdleCall(void (*call)());
// The number of works that pooled threads have ended so far, each counted
// after its thread's idle call.
unsigned long OSThreadWorksEnded();
