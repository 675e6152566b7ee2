// The extension registry of a server instance (WorkingSet::Extensions) and
// the extension files EX<id>.CFG through which instances of one machine
// learn each other's extensions. Critical section 2 guards the registry.
//
// The calls are made by the web-server services.
#pragma once

#include "webserver/core/IsapiReference.h"

#include <cstdint>

struct WorkingSet;

// FindIsapi flags.
enum : int {
    FindForRegistration = 0,  // duplicates are removed
    FindOwnRoot = 1,          // fall back to the owning instance's "/" extension
    FindByName = 2,           // fall back to the extension whose name owns the URL
};

// Status of a registration.
enum : int { IsapiRegistered = 0, IsapiOutOfMemory = 1, IsapiBadRecord = 2, IsapiCountMismatch = 14 };

// The exported registration call: 2 without an instance, for a Size other
// than sizeof(WEXOIsapiExtension) or an empty Name; 14 when a count does not
// match its list; else the result of TzkWexoRegisterIsapiReference. Takes
// critical section 2. The caller keeps its lists: they are copied.
int WEXORegisterIsapiExtension(WorkingSet* ws, const WEXOIsapiExtension* extension);
// Adds the entry or updates the one FindIsapi finds for it (its lists are
// replaced only by lists the new entry brings). The key is normalised in
// place. 0, or 1 when memory fails. The caller holds critical section 2.
int TzkWexoRegisterIsapiReference(WorkingSet* ws, WEXOIsapiReference* reference, WEXOIsapiReference** out);
// Unlinks and frees the entry; lock 1 takes critical section 2. Returns the
// entry that followed it.
WEXOIsapiReference* RemoveIsapiReference(WorkingSet* ws, WEXOIsapiReference* reference, int lock);
// Normalises the key (a zeroed WEXOIsapiReference with at least a Name) in
// place and searches; *last receives the list's last entry. The caller holds
// critical section 2.
WEXOIsapiReference* FindIsapi(WorkingSet* ws, WEXOIsapiReference* key, WEXOIsapiReference** last, int flags);
// The extension that serves the URL, bound to the built-in extension's
// forwarding when it has no entry points. Takes critical section 2.
WEXOIsapiReference* FindIsapiByUrl(WorkingSet* ws, const char* url);
// Binds the entry's entry points: from its File (the loader of this
// platform always fails), or the default handler when it names no File.
// Then, and for an entry marked new, asks the extension for its version and
// saves this instance's extension file. The caller holds critical section 2.
void LoadIsapiReference(WorkingSet* ws, WEXOIsapiReference* reference, PFN_HTTPEXTENSIONPROC defaultHandler, int isNew);

// Rewrites this instance's extension file from its own entries. The caller
// holds critical section 2.
void TzkWexoSaveIsapiExtension(WorkingSet* ws);
// Registers the extensions of another instance's extension file. Port -1
// marks them as those of a deleted record; 0, or a port nobody listens on,
// removes the file. Takes critical section 2 for each registration.
void TzkWexoReloadIsapiExtension(WorkingSet* ws, uint32_t configurationId, int port);
// 1 when that instance's extension file holds an entry with the same
// decimal port and the same Name (case ignored) as the given entry.
int IsapiInConfigurationFile(WorkingSet* ws, uint32_t configurationId, const WEXOIsapiReference* reference);
