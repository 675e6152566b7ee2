// The current job's status document, which the scheduler keeps and the
// prompt exchange reads and writes. Guarded by StatusMutex.
#pragma once

#include "Mutex.h"
#include "XmlObject.h"

extern Mutex StatusMutex;
// Null before the first job.
extern XmlObject* pJobStatus;
