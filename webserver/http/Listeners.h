// The instance's listeners: the HTTP and HTTPS accept threads, the request
// thread of each connection, and shutting the sockets; with the choice of
// the plain HTTP port (PortSelection.h).
#pragma once

#include "PortSelection.h"

struct WorkingSet;
struct HTTPRequest;

// More pools than this in the instance's root: a new connection is refused
// and idle pools are released at once.
constexpr int AcceptPoolLimit = 69;

// Closes the listening sockets and wakes the accept threads.
void ShutdownCommunications(WorkingSet* ws);

// Thread entries.
void WEXOConnection(void* workingSet);
void WEXOSSLServerListener(void* workingSet);
void HTTPRequestThread(void* request);

// Starts the TLS accept thread on 2381 (the master only).
void StartSSLServerListener(WorkingSet* ws);
void WakeSSLListener(WorkingSet* ws);
// Tells the TLS accept thread to end without waking it.
void StopSSLListener();
// 1 when port 2381 can be bound and listened on.
int ProbeSSLPort();

// Records where the request is now (file tag, line, time) for the scheduler.
void TzkWexoUpdateRequestState(HTTPRequest* request, const char* file, int line);

// Shared by the accept threads: makes the request record of an accepted
// connection and starts its thread, under critical section 2. False when no
// record could be had; the connection is closed then.
bool StartRequest(WorkingSet* ws, int socket, const void* peer, void* tls);
