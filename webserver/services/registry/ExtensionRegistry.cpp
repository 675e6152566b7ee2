// The extension registry: registration, the search for an extension, and
// binding of entry points.
#include "webserver/core/ExtensionRegistry.h"

#include "webserver/core/ConfigurationFile.h"
#include "webserver/core/DebugLog.h"
#include "webserver/services/registry/ExtensionLists.h"
#include "webserver/http/HomePageFiles.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSPlatformHooks.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <strings.h>

namespace {

// Keeps the extension records of a working set in a linked list that starts at ws->Extensions and
// takes its memory from the working set's pool. Registration checks the caller's record, searches
// for an entry to update or appends one, copies the lists, then binds the entry points and saves.
// A URL lookup runs the same search and binds a record that has no handler yet. The search and the
// binding take no lock themselves; the public entry points here enter SectionWorkingSet around
// them, since a registering search can also free entries.
const char* const tag = "registry";
// A port text that marks a record as deleted. Registering with it leaves the entry in the list and
// only changes its port.
constexpr const char* DeletedPort = "-1";
constexpr int RegistryChangeCountdown = 10;

// Numbers the registrations of this process: two base-32 digits of it and
// its whole value make each ExtensionId distinct.
std::atomic<unsigned> registrationCounter{0};

// Ignores case. An empty prefix matches any text, so an entry with an empty UrlBase fits every
// key.
bool StartsWith(const char* text, const char* prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; }

// The prefix ends where the text ends or at a '/' of the text.
bool OwnsPath(const std::string& prefix, const char* text) {
    if (strncasecmp(prefix.c_str(), text, prefix.size()) != 0)
        return false;
    // In range, because the comparison has just matched prefix.size() characters of the text.
    // "/app" owns "/app" and "/app/x", but not "/apple", where next is 'l'. "/" doesn't own "/app"
    // either, as next is 'a'.
    char next = text[prefix.size()];
    return next == '\0' || next == '/';
}

bool IsDeleted(const WEXOIsapiReference* r) { return std::strcmp(r->HostInetPort, DeletedPort) == 0; }

void AddressText(const WorkingSet* ws, char* text, size_t size) {
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&ws->HostNetIp);
    // Four numbers of up to three digits, three dots and the terminator need 16 characters at
    // most.
    char dotted[16];
    char* end = dotted;
    for (int n = 0; n < 4; ++n) {
        if (n > 0)
            *end++ = '.';
        end = std::to_chars(end, dotted + sizeof dotted, ip[n]).ptr;
    }
    *end = '\0';
    CopyCut(text, dotted, size);
}

// Fills the key's empty fields from the instance; returns the full name
// (the owner's proxy prefix followed by the name).
std::string Normalise(WorkingSet* ws, WEXOIsapiReference* key) {
    if (key->Name[0] != '/') {
        // The limit leaves room for the added slash and the terminator; a longer name loses its
        // end. "app" has length 3, moves to positions 1 to 3 and becomes "/app" with the
        // terminator at 4.
        size_t length = strnlen(key->Name, sizeof key->Name - 2);
        std::memmove(key->Name + 1, key->Name, length);
        key->Name[0] = '/';
        key->Name[length + 1] = '\0';
    }
    std::string fullName;
    size_t proxy = static_cast<size_t>(ParseProxyUrl(key->Name, nullptr, nullptr));
    // A name that already starts with a proxy prefix supplies the Redirect and is itself the full
    // name; prepending Redirect again would double the prefix. The upper bound leaves room for the
    // terminator, and a negative result, converted to size_t, fails it too.
    if (proxy > 0 && proxy < sizeof key->Redirect) {
        std::memcpy(key->Redirect, key->Name, proxy);
        key->Redirect[proxy] = '\0';
        fullName = key->Name;
    }
    if (!key->HostName[0])
        CopyCut(key->HostName, ws->HostName, sizeof key->HostName);
    // Address and port must be filled before the default Redirect below, which is built from them.
    if (!key->HostInetAddress[0])
        AddressText(ws, key->HostInetAddress, sizeof key->HostInetAddress);
    if (!key->HostInetPort[0]) {
        char port[11];
        *std::to_chars(port, port + sizeof port - 1, CurrentPort(ws)).ptr = '\0';
        CopyCut(key->HostInetPort, port, sizeof key->HostInetPort);
    }
    if (!key->Redirect[0]) {
        std::string redirect = std::string("/Proxy/") + key->HostInetAddress + "/" + key->HostInetPort;
        CopyCut(key->Redirect, redirect.c_str(), sizeof key->Redirect);
    }
    // Applies to a Redirect from the caller or from the name as well as to the default one, so
    // entries and keys compare in the same form.
    ReplaceCharacter(key->Redirect, '.', '_');
    // An empty DeviceId here means that the key named no owner, and it then gets the instance's
    // own extension base. This has to come before DeviceId is filled in below, or every key would
    // take its Redirect.
    if (!key->UrlBase[0])
        CopyCut(key->UrlBase,
                key->DeviceId[0] ? key->Redirect : (ws->StartupInfo ? ws->StartupInfo->ExtensionBase : ""),
                sizeof key->UrlBase);
    if (!key->DeviceId[0])
        CopyCut(key->DeviceId, ws->DeviceId, sizeof key->DeviceId);
    if (fullName.empty())
        fullName = std::string(key->Redirect) + key->Name;
    return fullName;
}

void FreeLists(WEXOIsapiReference* r) {
    TzkWexoFreeWEXOMessage(r->Description, r->DescriptionCount);
    FreePropertyList(r->Properties, r->PropertiesCount);
    FreeStatusList(r->Status, r->StatusCount);
    // With pointers and counts cleared, a second call finds nothing to free.
    r->Description = nullptr;
    r->Properties = nullptr;
    r->Status = nullptr;
    r->DescriptionCount = r->PropertiesCount = r->StatusCount = 0;
}

// A missing list or a count of 0 means that the new record says nothing about that list, so the
// entry keeps the one it has.
bool Brings(const void* list, uint32_t count) { return list && count; }

// Frees the entry's lists that the new entry replaces; true when any.
bool DropReplacedLists(WEXOIsapiReference* entry, const WEXOIsapiReference* fresh) {
    bool replaced = false;
    if (Brings(fresh->Description, fresh->DescriptionCount)) {
        TzkWexoFreeWEXOMessage(entry->Description, entry->DescriptionCount);
        entry->Description = nullptr;
        entry->DescriptionCount = 0;
        replaced = true;
    }
    if (Brings(fresh->Properties, fresh->PropertiesCount)) {
        FreePropertyList(entry->Properties, entry->PropertiesCount);
        entry->Properties = nullptr;
        entry->PropertiesCount = 0;
        replaced = true;
    }
    if (Brings(fresh->Status, fresh->StatusCount)) {
        FreeStatusList(entry->Status, entry->StatusCount);
        entry->Status = nullptr;
        entry->StatusCount = 0;
        replaced = true;
    }
    return replaced;
}

// Copies go into the working set's pool, so the caller's lists remain the caller's. A failed copy
// leaves the entry with no list and a count of 0.
void CopyMissingLists(WorkingSet* ws, WEXOIsapiReference* entry, const WEXOIsapiReference* fresh) {
    int* root = &ws->MemoryRoot;
    int* group = &ws->MemoryGroup;
    if (!entry->Description && Brings(fresh->Description, fresh->DescriptionCount)) {
        entry->Description = TzkWexoCopyWEXOMessage(root, group, fresh->Description, fresh->DescriptionCount);
        entry->DescriptionCount = entry->Description ? fresh->DescriptionCount : 0;
    }
    if (!entry->Properties && Brings(fresh->Properties, fresh->PropertiesCount)) {
        entry->Properties = CopyPropertyList(root, group, fresh->Properties, fresh->PropertiesCount);
        entry->PropertiesCount = entry->Properties ? fresh->PropertiesCount : 0;
    }
    if (!entry->Status && Brings(fresh->Status, fresh->StatusCount)) {
        entry->Status = CopyStatusList(root, group, fresh->Status, fresh->StatusCount);
        entry->StatusCount = entry->Status ? fresh->StatusCount : 0;
    }
}

void FillExtensionId(const WorkingSet* ws, WEXOIsapiReference* entry) {
    // Two base-32 digits tell only 1024 values apart; the hexadecimal tail still separates counter
    // 0 from 1024, which end in "0" and "400".
    unsigned counter = registrationCounter++;
    char time32[8], counter32[4];
    EncodeBase32(static_cast<unsigned>(time(nullptr)), time32, 6);
    EncodeBase32(counter, counter32, 2);
    std::snprintf(entry->ExtensionId, sizeof entry->ExtensionId, "%s:%6.6s%2.2s:%X", ws->DeviceId, time32, counter32,
                  counter);
}

// A new entry at the end of the list: a copy of the key without its lists.
WEXOIsapiReference* AppendEntry(WorkingSet* ws, const WEXOIsapiReference* key, WEXOIsapiReference* last) {
    WEXOIsapiReference* entry = static_cast<WEXOIsapiReference*>(
        TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(WEXOIsapiReference), tag, __LINE__));
    if (!entry)
        return nullptr;
    *entry = *key;
    // The assignment also copied the key's link and list pointers. They are cleared because those
    // lists belong to the caller, and FreeLists would otherwise release them with the entry. The
    // key's HttpExtensionProc is kept, so a record that brings a handler is already bound.
    entry->Next = nullptr;
    if (!entry->ExtensionId[0])
        FillExtensionId(ws, entry);
    entry->Description = nullptr;
    entry->Properties = nullptr;
    entry->Status = nullptr;
    entry->DescriptionCount = entry->PropertiesCount = entry->StatusCount = 0;
    // No last entry means that the list is empty.
    if (last)
        last->Next = entry;
    else
        ws->Extensions = entry;
    return entry;
}

}  // namespace

// Walks the whole list, so within each kind of match the latest entry wins. Among the kinds,
// script beats prefix, then name, then root, the last two only when the flags ask for them. The
// key is changed: its empty fields are filled, and registration relies on that. The caller holds
// SectionWorkingSet.
WEXOIsapiReference* FindIsapi(WorkingSet* ws, WEXOIsapiReference* key, WEXOIsapiReference** last, int flags) {
    if (last)
        *last = nullptr;
    if (!ws || !key || key->Size != sizeof(WEXOIsapiReference) || !key->Name[0])
        return nullptr;
    std::string fullName = Normalise(ws, key);
    std::string keyRoot = std::string(key->Redirect) + "/";
    WEXOIsapiReference *script = nullptr, *prefix = nullptr, *name = nullptr, *root = nullptr, *tail = nullptr;
    for (WEXOIsapiReference* entry = ws->Extensions; entry;) {
        // Read now, since the entry may be freed below.
        WEXOIsapiReference* next = entry->Next;
        std::string entryName = std::string(entry->Redirect) + entry->Name;
        // The entry's values must be prefixes of the key's, not the reverse. An entry with port
        // "-1" therefore doesn't fit a key with port "8080".
        bool ownerPrefixes = StartsWith(key->UrlBase, entry->UrlBase) &&
                             StartsWith(key->HostInetPort, entry->HostInetPort);
        bool prefixMatch = OwnsPath(entryName, fullName.c_str()) && ownerPrefixes;
        // Only while registering: an entry with the same name under another path, whose base and
        // port still fit the key, is dropped so that the new record replaces it. Root entries
        // named "/" and ports starting with "2301" are spared. FindForRegistration is compared as
        // a whole value, so combining it with other flags turns this off.
        if (!prefixMatch && flags == FindForRegistration && std::strcmp(entry->Name, "/") != 0 &&
            strcasecmp(entry->Name, key->Name) == 0 && ownerPrefixes &&
            std::strncmp(entry->HostInetPort, "2301", 4) != 0) {
            if (DebugCategoryEnabled(DebugIsapi))
                TzkWexoDebugPrint("FindIsapi: Remove Duplicate Isapi! '%s%s'\n", entry->Redirect, entry->Name);
            // Passes 0 for the lock because the section is already held. The continue below keeps
            // the freed entry out of the matches and out of tail.
            RemoveIsapiReference(ws, entry, 0);
            entry = next;
            continue;
        }
        // Without the test for an empty Script, entries and keys that both lack one would match
        // each other.
        if (entry->Script[0] && strcasecmp(entry->Script, key->Script) == 0)
            script = entry;
        if (prefixMatch)
            prefix = entry;
        // Ignores Redirect, base and port, so an entry of any owner can match: "/app" fits the key
        // "/app/page".
        if (OwnsPath(entry->Name, key->Name))
            name = entry;
        if (strcasecmp(entryName.c_str(), keyRoot.c_str()) == 0)
            root = entry;
        tail = entry;
        entry = next;
    }
    if (last)
        *last = tail;
    if (script)
        return script;
    if (prefix)
        return prefix;
    if ((flags & FindByName) && name)
        return name;
    if ((flags & FindOwnRoot) && root)
        return root;
    return nullptr;
}

// Expects SectionWorkingSet to be held. Returns IsapiRegistered even when the extension's library
// can't be loaded, since binding reports no result.
int TzkWexoRegisterIsapiReference(WorkingSet* ws, WEXOIsapiReference* reference, WEXOIsapiReference** out) {
    if (out)
        *out = nullptr;
    if (!ws || !reference || reference->Size != sizeof(WEXOIsapiReference) || !reference->Name[0])
        return IsapiBadRecord;
    WEXOIsapiReference* last = nullptr;
    WEXOIsapiReference* entry = FindIsapi(ws, reference, &last, FindForRegistration);
    bool changed = false;
    if (entry) {
        // Lists alone decide whether an existing entry counts as changed; new File or Flags values
        // don't.
        changed = DropReplacedLists(entry, reference);
    } else {
        entry = AppendEntry(ws, reference, last);
        if (!entry)
            return IsapiOutOfMemory;
        changed = true;
    }
    // Unlike the lists, these fields are overwritten even by empty values. UrlBase was already
    // filled by the search.
    CopyCut(entry->File, reference->File, sizeof entry->File);
    CopyCut(entry->Script, reference->Script, sizeof entry->Script);
    CopyCut(entry->UrlBase, reference->UrlBase, sizeof entry->UrlBase);
    entry->Flags = reference->Flags;
    // An existing entry otherwise keeps its own port.
    if (IsDeleted(reference))
        CopyCut(entry->HostInetPort, DeletedPort, sizeof entry->HostInetPort);
    CopyMissingLists(ws, entry, reference);
    if (DebugCategoryEnabled(DebugIsapi))
        TzkWexoDebugPrint("%s: registered '%s%s' port %s\n", ws->Name, entry->Redirect, entry->Name,
                          entry->HostInetPort);
    // The reference's handler serves only as the default for an entry without a File. Passing 1
    // forces a save even if nothing gets bound.
    LoadIsapiReference(ws, entry, reference->HttpExtensionProc, changed ? 1 : 0);
    if (!IsDeleted(entry)) {
        ws->Flags |= WsRegistrationRequested;
        StampConfiguration(ws, 0);
        // A negative countdown is left alone.
        if (ws->OrphanCountdown >= 0)
            ws->OrphanCountdown = RegistryChangeCountdown;
    }
    if (out)
        *out = entry;
    return IsapiRegistered;
}

int WEXORegisterIsapiExtension(WorkingSet* ws, const WEXOIsapiExtension* extension) {
    if (!ws || !extension || extension->Size != sizeof(WEXOIsapiExtension) || !extension->Name[0])
        return IsapiBadRecord;
    // The copy and free loops trust the counts, so a mismatch has to be refused before anything is
    // copied.
    if (!CheckExtensionLists(extension)) {
        TzkWexoDebugPrint("WEXORegisterIsapiExtension: Extension %s had a count/list length mismatch\n",
                          extension->Name);
        return IsapiCountMismatch;
    }
    if (DebugCategoryEnabled(DebugIsapiCalls))
        DumpIsapiExtension(extension);
    WEXOIsapiReference* entry = new (std::nothrow) WEXOIsapiReference();
    if (!entry)
        return IsapiOutOfMemory;
    // Copies only the base part. The owner fields stay empty for the search to fill from the
    // instance, and the list pointers still refer to the caller's lists.
    static_cast<WEXOIsapiExtension&>(*entry) = *extension;
    // The copied Size is that of the smaller structure and would be refused as a bad record.
    entry->Size = sizeof(WEXOIsapiReference);
    entry->UrlBase[sizeof entry->UrlBase - 1] = '\0';
    // Backslashes are turned first so that a trailing one is stripped too: "\apps\" becomes
    // "/apps/", then "/apps".
    ReplaceCharacter(entry->UrlBase, '\\', '/');
    StripTrailingSlashes(entry->UrlBase);
    // The caller's arrays may be full, and the string calls that follow need a terminator.
    entry->Name[sizeof entry->Name - 1] = '\0';
    entry->File[sizeof entry->File - 1] = '\0';
    entry->Script[sizeof entry->Script - 1] = '\0';
    if (ws->StartupInfo && (ws->StartupInfo->Flags & StartupRegistryFlag))
        entry->Flags |= IsapiFlagHidden;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    int result = TzkWexoRegisterIsapiReference(ws, entry, nullptr);
    ws->RegistrationDone = 0;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    delete entry;
    return result;
}

// Returns the following entry so that a walk can go on after the removal. Pass lock as 0 when
// SectionWorkingSet is already held. A reference that isn't in the list is not freed, but it must
// still be readable, as its Next is taken first.
WEXOIsapiReference* RemoveIsapiReference(WorkingSet* ws, WEXOIsapiReference* reference, int lock) {
    if (!ws || !reference)
        return nullptr;
    if (lock)
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    WEXOIsapiReference* next = reference->Next;
    // Following the links rather than the entries lets the first entry be unlinked like any other.
    for (WEXOIsapiReference** link = &ws->Extensions; *link; link = &(*link)->Next) {
        if (*link == reference) {
            *link = next;
            FreeLists(reference);
            TzkWexoFreeMemory(reference, tag, __LINE__);
            // Going on would follow the link just rewritten, which is null when the last entry was
            // removed.
            break;
        }
    }
    if (lock)
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return next;
}

// The result points into the list and still belongs to it; null means no match or no memory for
// the key.
WEXOIsapiReference* FindIsapiByUrl(WorkingSet* ws, const char* url) {
    if (!ws || !url || !*url)
        return nullptr;
    WEXOIsapiReference* key = new (std::nothrow) WEXOIsapiReference();
    if (!key)
        return nullptr;
    key->Size = sizeof *key;
    CopyCut(key->Name, url, sizeof key->Name);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    WEXOIsapiReference* found = FindIsapi(ws, key, nullptr, FindOwnRoot | FindByName);
    // Binding is put off until a URL first needs the record. One without a File gets the generic
    // proxy handler.
    if (found && !found->HttpExtensionProc)
        LoadIsapiReference(ws, found, TzkWexoGenericProxyServer, 0);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    delete key;
    return found;
}

void LoadIsapiReference(WorkingSet* ws, WEXOIsapiReference* reference, PFN_HTTPEXTENSIONPROC defaultHandler,
                        int isNew) {
    if (!ws || !reference)
        return;
    bool bound = false;
    // A handler that is already set is never replaced, nor is its library looked up again.
    if (!reference->HttpExtensionProc) {
        if (reference->File[0]) {
            // The handle is kept even if a lookup fails, so a later call searches the same library
            // without loading it twice.
            if (!reference->Handle)
                reference->Handle = OSLoadLibrary(reference->File);
            if (reference->Handle) {
                reference->GetExtensionVersion = reinterpret_cast<PFN_GETEXTENSIONVERSION>(
                    OSGetProcAddress(reference->Handle, "GetExtensionVersion"));
                reference->HttpExtensionProc =
                    reinterpret_cast<PFN_HTTPEXTENSIONPROC>(OSGetProcAddress(reference->Handle, "HttpExtensionProc"));
                reference->TerminateExtension =
                    reinterpret_cast<PFN_TERMINATEEXTENSION>(OSGetProcAddress(reference->Handle, "TerminateExtension"));
            } else if (DebugCategoryEnabled(DebugIsapi)) {
                TzkWexoDebugPrint("LoadIsapiReference[%dw]: '%s' not loaded\n", CurrentPort(ws), reference->File);
            }
        } else {
            // Only records without a File get the default; a library that fails to load leaves the
            // handler null, and a later lookup tries again.
            reference->HttpExtensionProc = defaultHandler;
        }
        // Only the request handler counts as bound; the other two entry points may be missing.
        bound = reference->HttpExtensionProc != nullptr;
    }
    // A load that failed changed nothing: the extension file stays as it is.
    if (!bound && !isNew)
        return;
    // Runs for a fresh binding or a changed record, and before the save, so VersionInfo is filled
    // by then.
    if (reference->GetExtensionVersion)
        reference->GetExtensionVersion(&reference->VersionInfo);
    TzkWexoSaveIsapiExtension(ws);
}
