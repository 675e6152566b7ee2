// Counting semaphore events: each signal lets exactly one wait pass, and a
// signal given before the wait is kept. An event lives in its owner's pool.
#pragma once

#include <pthread.h>

struct SemaphoreEvent {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    int counter;  // signals not yet consumed by a wait
};

SemaphoreEvent* OSCreateSemaphoreEvent(int* rootWord, int* groupWord, const char* tag, int line);
// A null event is ignored.
void OSSignalSemaphoreEvent(SemaphoreEvent* event, const char* tag, int line);
// Waits without a time-out; 0, or the error of the last failing call.
int OSWaitForSemaphoreEvent(SemaphoreEvent* event, const char* tag, int line);
// Destroys the event, returns its memory to the pool and clears the variable.
void OSCloseSemaphoreEvent(SemaphoreEvent** event, const char* tag, int line);
