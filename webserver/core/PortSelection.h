// Choosing and binding the instance's plain HTTP port, and the liveness
// tests on ports.
#pragma once

#include <climits>
#include <sys/socket.h>

struct WorkingSet;

// Asks for more than any system gives: the kernel cuts it to its own most
// (net.core.somaxconn), whatever that is set to.
constexpr int ListenBacklog = INT_MAX;

// Chooses the next port into WorkingSet::Port; 1 when one was chosen.
int SelectNextPort(WorkingSet* ws);
// Creates and binds the plain listening socket (WorkingSet::ListenSocket)
// under critical section 2; 0 or a system error number.
int ConnectPort(WorkingSet* ws);
// Non-zero when a test bind of the port fails. A port that cannot be
// tested (no descriptor for the test socket) counts as held: callers remove
// registry entries and take ports over on a 0, never on a guess.
int TzkWexoIsPortBound(unsigned port, WorkingSet* ws);
// 1 when something answers a TCP connect to the port.
int AreWeListening(unsigned port, WorkingSet* ws);
void WaitTillNetworkUp(WorkingSet* ws);
