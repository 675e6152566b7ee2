// The discovery tables (one per adapter) and the management-server
// notifier: ageing the table, electing the discovery master, and the
// thread "WEXONotifier" that, for a master, reports the table to the
// adapter's management servers by form posts. The instance's UDP monitor
// socket stays closed: no announcement is sent or received, so no table
// gains an entry of a peer.
#pragma once

#include <cstdint>
#include <string>

struct WorkingSet;

// The adapter's IPv4 address as four bytes (its entry of the host's
// address list); zeros when unknown.
void AdapterAddress(const WorkingSet* ws, uint32_t adapter, unsigned char address[4]);

// Announcement types and flags of the type word.
enum : uint32_t {
    AnnounceShort = 1,
    AnnounceFull = 2,
    AnnounceMayBeMaster = 0x10000000,
    AnnounceIsMaster = 0x20000000,
    AnnounceMasterDisabled = 0x40000000,
    AnnounceFirstFull = 0x80000000,
};
// DiscoveryEntry::State.
enum : uint8_t { DiscoveryUnknown = 0, DiscoveryAlive = 1, DiscoveryOffline = 3 };

// Ages the adapter's table, elects, and starts the notifier unless one
// runs; with `wait` it waits for the notifier (at most 5 s). The pointers
// are optional: the announcement phase, the notifier's countdown, the
// announcement countdown and the smallest interval of the table (seconds).
// An adapter index outside the instance's adapters does nothing.
void TzkWexoBroadcastAndNotifyServer(WorkingSet* ws, uint32_t* phase, int* notifierCountdown, int* announceCountdown,
                                     uint32_t* smallestInterval, uint32_t type, uint32_t adapter, int wait);
// Thread entry; the argument is the working set, the rest lies in it.
void WEXONotifier(void* workingSet);
// The form body the notifier posts for the adapter's table.
std::string NotifierFormBody(WorkingSet* ws, uint32_t adapter, uint32_t smallestInterval);
