// Sockets of the operating-system layer: thin wrappers over the socket calls
// and the server's classification of socket errors.
#pragma once

#include <cstdint>
#include <netdb.h>
#include <openssl/types.h>
#include <sys/socket.h>
#include <vector>

int OSSocket(int family, int type, int protocol);
int OSListen(int socket, int backlog);
int OSAccept(int socket, struct sockaddr* address, socklen_t* length);
int OSConnect(int socket, const struct sockaddr* address, socklen_t length);
int OSSetSocketOptions(int socket, int level, int name, const void* value, socklen_t length);
ssize_t OSSendTo(int socket, const void* data, size_t length, int flags, const struct sockaddr* address,
                 socklen_t addressLength);
int OSGetHostName(char* buffer, size_t size);
struct hostent* OSGetHostByAddr(const void* address, socklen_t length, int family);
uint16_t OSHostToNetworkShort(uint16_t value);
uint32_t OSHostToNetworkLong(uint32_t value);
uint32_t OSNetworkToHostLong(uint32_t value);
in_addr_t OSInetAddr(const char* text);
int OSCleanupSockets();

// Sets SO_REUSEADDR, then binds.
int OSBind(int socket, const struct sockaddr* address, socklen_t length);
// Through the TLS connection when one is given (the flags are then unused).
int OSReceive(int socket, void* buffer, int size, int flags, SSL* tls);
int OSSend(int socket, const void* data, int length, int flags, SSL* tls);
// Plain sockets only: several pieces in one send (sendmsg), and up to
// `count` bytes of a file from *offset, which moves on (sendfile).
ssize_t OSSendPieces(int socket, const struct iovec* pieces, int count, int flags);
ssize_t OSSendFile(int socket, int file, int64_t* offset, size_t count);
// Shuts a socket down both ways and closes it; -1 is ignored.
int OSCloseSocket(int socket);
// Shuts the connection down both ways and keeps the descriptor open.
int OSShutdownSocket(int socket);
int OSIgnoreBrokenPipe();

// errno, or 0 for the errors after which the server carries on (ENOENT,
// EINVAL, EMFILE, EPROTO, ECONNRESET).
int OSReportError(const char* name);
bool OSIsAddressInUse(int error);
bool OSIsTimedOut(int error);
// After a failed receive: 9 (EBADF) ends the connection, else 0.
int SocketErrorHandler(int* error);

// The resolver's answer; on the first call the answer's addresses are
// replaced by the machine's interface addresses (IPv4, without 127.0.0.1,
// at most 14), so that the machine's own entry lists them all.
struct hostent* OSGetHostByName(const char* name);
// The machine's IPv4 interface addresses as they are now, without
// 127.0.0.1, in interface order, at most `most`.
std::vector<in_addr> OSInterfaceAddresses(size_t most);
// The node name, cut to size - 1; empty when it cannot be had.
void OSGetNodeName(char* buffer, int size);
