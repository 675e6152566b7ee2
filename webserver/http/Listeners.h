// The instance's listeners: the HTTP and HTTPS accept threads, the request
// thread of each connection, and shutting the sockets; with the choice of
// the plain HTTP port (PortSelection.h).
#pragma once

#include "webserver/core/PortSelection.h"

#include <cstdint>
#include <netinet/in.h>
#include <openssl/types.h>
#include <string>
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
// 1 when port 2381 can be bound and listened on; 0 with the cause in errno.
int ProbeSSLPort();

// Records where the request is now (file tag, line, time) for the scheduler.
void TzkWexoUpdateRequestState(HTTPRequest* request, const char* file, int line);

// Shared by the accept threads: makes the request record of a connection
// that has sent something and starts its thread, under critical section 2.
// The record holds the socket as accepted and does its I/O on a second
// descriptor of it. acceptedAt: OSMonotonicMilliseconds of the accept;
// head: what was read of its request already, which the request reader
// takes first; standing: the record's Standing (HTTPRequest.h). False when
// no record could be had; the connection is closed then.
bool StartRequest(WorkingSet* ws, int socket, const void* peer, void* tls, int64_t acceptedAt, const std::string& head,
                  uint32_t standing);
// The request's ConnectionData entry goes when the request ends: it is
// unlinked from the working set's list and its memory given back. The
// caller holds critical section 2.
void EndConnection(HTTPRequest* request);
// True when the instance may start one more request thread for a client
// at `address` (IPv4, network order): fewer than the request-thread limit
// run, fewer than the limit per address run for that address, and the root
// holds no more than AcceptPoolLimit pools once idle pools were released
// (the accept flag WsReleaseMemoryNow is set then). The instance's own
// addresses have neither the limit per address nor that of the pools.
bool WithinLimits(WorkingSet* ws, uint32_t address);
// The admission of a connection that has sent something, shared by the
// accept threads (WaitingConnections::Admit): its request thread, or the
// refusal when it is beyond the limits or the unproved requests' share.
// A client from elsewhere whose head carries no cookie counts among the
// unproved requests from here on; one with a cookie is settled by its
// request, and every request settles it again (SettleClientStanding).
// False when the accept thread is to end.
bool AdmitConnection(WorkingSet* ws, int socket, const sockaddr_in& peer, int64_t acceptedAt, const std::string& head,
                     SSL* tls);

// 127.0.0.1 and the host's address: the instance's own clients, which have
// no limit per address and have proved themselves.
bool IsOwnAddress(const WorkingSet* ws, uint32_t address);
// Requests of clients that did not prove themselves (neither the
// instance's own nor a logged-in session) run at most this many at once:
// half of the request threads and of the pools, so that the other half
// stays for the clients that did. Beyond it they get the 503 of the limits.
uint32_t UnprovedRequestsMost();
// Requests of logged-in users who are no administrator run at most this
// many at once: a quarter of the request threads and of the pools, so that
// however many connections a lower login opens, from however many
// addresses, the administrators keep the rest beside the unproved share.
uint32_t LowerRequestsMost();
// Once each request's head is read: a client of another address has proved
// itself when the request's cookie names a logged-in session (its place
// among the unproved requests given back), and counts among the lower
// logins' requests when that session's user is no administrator; else its
// connection counts among the unproved requests from this request on,
// whatever the requests before it showed. False when the share it falls in
// is full: the request is to be refused with 503.
bool SettleClientStanding(HTTPRequest* request);
// Gives back the request's place among the unproved requests or the lower
// logins' requests, if it has one (at the request's end).
void LeaveUnprovedRequests(HTTPRequest* request);
