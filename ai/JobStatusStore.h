// The current job's status document, which the scheduler keeps and the
// prompt exchange reads and writes. Guarded by StatusMutex.
#pragma once

#include "framework/Mutex.h"
#include "xml/XmlObject.h"

extern Mutex StatusMutex;
// Null before the first job.
extern XmlObject* pJobStatus;
