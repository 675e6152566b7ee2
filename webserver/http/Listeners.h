// The instance's listeners: the HTTP and HTTPS accept threads, the request
// thread of each connection, and shutting the sockets; with the choice of
// the plain HTTP port (PortSelection.h).
#pragma once

#include "webserver/core/PortSelection.h"

#include <cstdint>
#include <sys/socket.h>

struct WorkingSet;
struct HTTPRequest;

// More pools than this in the instance's root, also after the idle ones
// were released: a new connection is refused.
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

// Shared by the accept threads: makes the request record of a connection
// that has sent something and starts its thread, under critical section 2.
// The record holds the socket as accepted and does its I/O on a second
// descriptor of it. acceptedAt: OSMonotonicMilliseconds of the accept.
// False when no record could be had; the connection is closed then.
bool StartRequest(WorkingSet* ws, int socket, const void* peer, void* tls, int64_t acceptedAt);
// True when the instance may start one more request thread for a client
// at `address` (IPv4, network order): fewer than the request-thread limit
// run, fewer than the limit per address run for that address (none for the
// instance's own addresses), and the root holds no more than
// AcceptPoolLimit pools once idle pools were released (the accept flag
// WsReleaseMemoryNow is set then).
bool WithinLimits(WorkingSet* ws, uint32_t address);
