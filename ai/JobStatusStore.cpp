#include "JobStatusStore.h"

Mutex StatusMutex;
XmlObject* pJobStatus = nullptr;
