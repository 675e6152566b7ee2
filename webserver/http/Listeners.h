// The instance's listeners: choosing and binding the plain HTTP port, the
// liveness tests on ports, the HTTP and HTTPS accept threads, the request
// thread of each connection, and shutting the sockets.
#pragma once

#include <cstdint>
#include <sys/socket.h>

struct WorkingSet;
struct HTTPRequest;

// The system's most; the kernel cuts it to its own setting.
constexpr int ListenBacklog = SOMAXCONN;
// More pools than this in the instance's root, also after the idle ones
// were released: a new connection is refused.
constexpr int AcceptPoolLimit = 69;

// Chooses the next port into WorkingSet::Port; 1 when one was chosen.
int SelectNextPort(WorkingSet* ws);
// Creates and binds the plain listening socket (WorkingSet::ListenSocket)
// under critical section 2; 0 or a system error number.
int ConnectPort(WorkingSet* ws);
// Non-zero when a test bind of the port fails.
int TzkWexoIsPortBound(unsigned port, WorkingSet* ws);
// 1 when something answers a TCP connect to the port.
int AreWeListening(unsigned port, WorkingSet* ws);
void WaitTillNetworkUp(WorkingSet* ws);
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
// True when the instance may start one more request thread: fewer than
// the request-thread limit run, and the root holds no more than
// AcceptPoolLimit pools once idle pools were released (the accept flag
// WsReleaseMemoryNow is set then).
bool WithinLimits(WorkingSet* ws);
