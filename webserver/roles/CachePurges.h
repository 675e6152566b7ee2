// The per-user cache purges: the "USER????" directories under the cache
// directory of the instance's base directory, and an extension's share of
// them.
#pragma once

#include <ctime>

struct WorkingSet;

// Age not 0: removes every user cache in which no file changed for `age`
// seconds. Age 0: empties and removes every "cache*" directory of the base
// directory.
void PurgeUserCache(WorkingSet* ws, time_t age);
// With a name: removes that subdirectory of every user cache (a name that
// climbs out of it is refused). Without one: deletes everything in the
// base directory and the directory itself; an empty base directory, "/"
// or one that cannot be resolved is refused. False when refused.
bool PurgeExtensionCache(WorkingSet* ws, const char* name);
// The scheduler's purge for the pass with this tick count (0 on the first
// pass): every PurgeMinutes, or every UserExpiration days when that is 0,
// counted in ticks, with the period as the age. True when it purged.
bool PurgeUserCachesOnTick(WorkingSet* ws, unsigned tick);
// Removes the "*.tmp" files of the cache directory that no running server
// process owns: those named for a process that is gone, and those named
// without an owner (by an older version) that did not change for a day.
// Files of live processes, this one's among them, stay. The count removed.
int RemoveOrphanedCacheFiles(const char* cache);
