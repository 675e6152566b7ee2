// The management servers of each adapter (WorkingSet::ManagementServers):
// adding or refreshing the entry of a server that posted its registration,
// and changing an entry's state, the "server=" item of its state text
// ("pending" when made, then what an administrator or the notifier sets).
#pragma once

#include <cstdint>

struct WorkingSet;

constexpr const char* ActiveDiscoveryPath = "/ActiveDiscovery";
constexpr unsigned ServerStateMost = 19;

// Adds the server to the adapter's list, or refreshes its entry (the one of
// that port and path with that address or host name): 1 when the entry
// became active by this call, else 0.
int TzkWexoAddManagementServer(WorkingSet* ws, int adapter, const char* hostName, uint32_t address, uint32_t port,
                               int refresh);
// Sets the state of the adapter's first entry of that address and port;
// an adapter out of range or no such entry changes nothing.
void ModifyManagementServer(WorkingSet* ws, int adapter, uint32_t address, uint32_t port, const char* state);
