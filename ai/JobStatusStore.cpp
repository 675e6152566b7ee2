/*
 * Gives the job status pointer and its mutex their storage.
 */
#include "ai/JobStatusStore.h"

Mutex StatusMutex;
XmlObject* pJobStatus = nullptr;
