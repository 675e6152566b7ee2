// Bounded waits on sockets for the server's own client: a connect that gives
// up after a time, and sends and receives that fail after a quiet period.
#pragma once

#include <sys/socket.h>

// Connects, waiting at most `milliseconds` (0: as long as the system
// waits). 0 on success, else -1 with errno set (ETIMEDOUT when the time
// ran out). The socket is blocking again afterwards.
int OSConnectWithin(int socket, const struct sockaddr* address, socklen_t length, int milliseconds);
// Every later receive and send on the socket fails with EAGAIN once it has
// waited `milliseconds` without progress (0: no limit). 0 or -1.
int OSSetSocketQuietLimit(int socket, int milliseconds);
// The same for receives only, and for sends only.
int OSSetReceiveQuietLimit(int socket, int milliseconds);
int OSSetSendQuietLimit(int socket, int milliseconds);
