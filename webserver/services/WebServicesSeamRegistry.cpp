// Stand-in for the web-server services: the extension registry.
#include "DebugLog.h"
#include "MemoryPool.h"
#include "OSCriticalSections.h"
#include "OSPlatformHooks.h"
#include "PoolText.h"
#include "WebServicesSeam.h"
#include "WorkingSet.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Holds the linked list of extensions known to this instance, both its own and those of other
// processes. Registering adds an entry or refreshes the lists of an existing one, and for an
// extension of this process also updates the extension file and the configuration stamp. A lookup
// picks the entry with the longest matching name and loads its library on first use. List changes
// take place inside the working set section, except that a removal can leave the locking to its
// caller.
const char* const tag = "registry";

// The count includes the end entry: two entries and an end give 3, a list with nothing but the end
// gives 1, and a null list gives 0. A list without an end entry would be read past its memory.
template <typename Entry, typename IsEnd>
uint32_t CountWithEnd(const Entry* list, IsEnd isEnd) {
    if (!list)
        return 0;
    uint32_t count = 1;
    for (const Entry* entry = list; !isEnd(*entry); ++entry)
        ++count;
    return count;
}

// The texts go before the arrays, because the arrays hold the only pointers to them. The counts
// drop to 0 so that they agree with the lists that are gone.
void FreeLists(WEXOIsapiReference* reference) {
    for (uint32_t n = 0; reference->Descriptions && n < reference->DescriptionCount; ++n)
        FreeAndClear(&reference->Descriptions[n].Text, tag, __LINE__);
    for (uint32_t n = 0; reference->Properties && n < reference->PropertyCount; ++n)
        FreeAndClear(&reference->Properties[n].Description, tag, __LINE__);
    for (uint32_t n = 0; reference->Statuses && n < reference->StatusCount; ++n)
        FreeAndClear(&reference->Statuses[n].Text, tag, __LINE__);
    FreeAndClear(&reference->Descriptions, tag, __LINE__);
    FreeAndClear(&reference->Properties, tag, __LINE__);
    FreeAndClear(&reference->Statuses, tag, __LINE__);
    reference->DescriptionCount = reference->PropertyCount = reference->StatusCount = 0;
}

// Copies the image's lists into the instance's pool.
void CopyLists(WorkingSet* ws, WEXOIsapiReference* target, const WEXOIsapiReference* image) {
    // The target's three list pointers must be null on entry. A list missing from the image is not
    // assigned here, so an old pointer would stay beside a count of 0.
    int* root = &ws->MemoryRoot;
    int* group = &ws->MemoryGroup;
    // Descriptions have no size field to mark the end. It takes both an empty language and a null
    // text, so a text without a language still counts as an entry.
    uint32_t count = CountWithEnd(image->Descriptions,
                                  [](const IsapiDescription& d) { return !d.Language[0] && !d.Text; });
    if (count) {
        target->Descriptions =
            static_cast<IsapiDescription*>(TzkWexoCallocMemory(root, group, count, sizeof(IsapiDescription), tag, __LINE__));
        // Stops before the end entry, which the zeroed allocation already provides. With a count
        // of 3 only entries 0 and 1 are copied.
        for (uint32_t n = 0; n + 1 < count; ++n) {
            std::memcpy(target->Descriptions[n].Language, image->Descriptions[n].Language, 4);
            target->Descriptions[n].Language[3] = '\0';
            target->Descriptions[n].Text =
                TzkWexoDuplicateString(image->Descriptions[n].Text, root, group, tag, __LINE__);
        }
    }
    target->DescriptionCount = count;
    count = CountWithEnd(image->Properties, [](const IsapiProperty& p) { return p.Size == 0; });
    if (count) {
        target->Properties =
            static_cast<IsapiProperty*>(TzkWexoCallocMemory(root, group, count, sizeof(IsapiProperty), tag, __LINE__));
        for (uint32_t n = 0; n + 1 < count; ++n) {
            // The structure copy also takes the caller's text pointer. It is replaced at once by a
            // duplicate, or FreeLists would later free memory that belongs to the caller.
            target->Properties[n] = image->Properties[n];
            target->Properties[n].Description =
                TzkWexoDuplicateString(image->Properties[n].Description, root, group, tag, __LINE__);
        }
    }
    target->PropertyCount = count;
    count = CountWithEnd(image->Statuses, [](const IsapiStatus& s) { return s.Size == 0; });
    if (count) {
        target->Statuses =
            static_cast<IsapiStatus*>(TzkWexoCallocMemory(root, group, count, sizeof(IsapiStatus), tag, __LINE__));
        for (uint32_t n = 0; n + 1 < count; ++n) {
            target->Statuses[n] = image->Statuses[n];
            target->Statuses[n].Text = TzkWexoDuplicateString(image->Statuses[n].Text, root, group, tag, __LINE__);
        }
    }
    target->StatusCount = count;
}

// Ports are compared as text, so 80 and 080 are different ports.
bool SamePort(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The URL begins with the name at a path boundary.
bool Owns(const char* name, const char* url) {
    // The name /app owns /app, /app/x and /app?q but not /apple, while a name ending in a slash is
    // at a boundary already. A match over the full length proves that the URL has at least that
    // many characters, so the one after them can be read. An empty name owns nothing.
    size_t length = std::strlen(name);
    if (length == 0 || strncasecmp(name, url, length) != 0)
        return false;
    char next = url[length];
    return name[length - 1] == '/' || next == '\0' || next == '/' || next == '?';
}

}  // namespace

int TzkWexoRegisterIsapiReference(WorkingSet* ws, const WEXOIsapiReference* image, WEXOIsapiReference** out) {
    if (out)
        *out = nullptr;
    if (!ws || !image)
        return 1;
    char port[sizeof image->HostInetPort];
    char redirect[sizeof image->Redirect];
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&ws->HostNetIp);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // An image without a port is taken as an extension of this process and gets the current port.
    // The redirect below is filled in the same way, independently of the port.
    if (image->HostInetPort[0])
        CopyCut(port, image->HostInetPort, sizeof port);
    else
        std::snprintf(port, sizeof port, "%u", CurrentPort(ws));
    if (image->Redirect[0])
        CopyCut(redirect, image->Redirect, sizeof redirect);
    else
        std::snprintf(redirect, sizeof redirect, "/Proxy/%d_%d_%d_%d/%u", ip[0], ip[1], ip[2], ip[3], CurrentPort(ws));

    WEXOIsapiReference* found = nullptr;
    WEXOIsapiReference** last = &ws->Extensions;
    // The walk goes to the end even after a match, since last must point at the final link for an
    // append. Name and port together identify an entry, so the same extension in two processes has
    // two entries.
    for (WEXOIsapiReference* r = ws->Extensions; r; r = r->Next) {
        if (!found && SameTextIgnoringCase(r->Name, image->Name) && SamePort(r->HostInetPort, port))
            found = r;
        last = &r->Next;
    }
    if (found) {
        // Only the lists of a known entry are replaced. It stays at its address with its flags,
        // redirect and loaded library, so pointers handed out earlier still refer to it.
        FreeLists(found);
        CopyLists(ws, found, image);
    } else {
        found = static_cast<WEXOIsapiReference*>(
            TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(WEXOIsapiReference), tag, __LINE__));
        *found = *image;
        // The structure copy brought along the image's links and lists. They are cleared so that
        // the entry shares no memory with the caller and CopyLists starts from null pointers.
        found->Size = sizeof(WEXOIsapiReference);
        found->Next = nullptr;
        found->Descriptions = nullptr;
        found->Properties = nullptr;
        found->Statuses = nullptr;
        CopyCut(found->HostInetPort, port, sizeof found->HostInetPort);
        CopyCut(found->Redirect, redirect, sizeof found->Redirect);
        CopyLists(ws, found, image);
        *last = found;
    }
    if (DebugCategoryEnabled(DebugIsapi))
        TzkWexoDebugPrint("%s: registered '%s' port %s\n", ws->Name, found->Name, found->HostInetPort);
    // An extension of this process: its extension file lists it and the
    // configuration file records the port, so that the master can learn it.
    char ownPort[sizeof found->HostInetPort];
    std::snprintf(ownPort, sizeof ownPort, "%u", CurrentPort(ws));
    bool own = SamePort(found->HostInetPort, ownPort);
    // Called while the working set section is still held, because the save walks the extension
    // list and relies on it not changing.
    if (own)
        TzkWexoSaveIsapiExtension(ws);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    // Runs after the working set section has been left, so the configuration section is not
    // entered from inside it and a wait for the file does not block lookups.
    if (own)
        StampConfiguration(ws, 0);
    // The pointer refers to the entry in the list, which the registry owns. RemoveIsapiReference
    // frees it.
    if (out)
        *out = found;
    return 0;
}

int WEXORegisterIsapiExtension(WorkingSet* ws, const WEXOIsapiReference* image, WEXOIsapiReference** out) {
    return TzkWexoRegisterIsapiReference(ws, image, out);
}

// Returns the entry that followed, so a caller can remove entries while walking the list. With
// lock 0 the caller has to keep the list still itself.
WEXOIsapiReference* RemoveIsapiReference(WorkingSet* ws, WEXOIsapiReference* reference, int lock) {
    if (!ws || !reference)
        return nullptr;
    if (lock)
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // Taken before the search, as the entry may be freed there. If the reference is not in the
    // list nothing is freed, but the successor is returned all the same.
    WEXOIsapiReference* next = reference->Next;
    for (WEXOIsapiReference** link = &ws->Extensions; *link; link = &(*link)->Next) {
        if (*link == reference) {
            *link = next;
            FreeLists(reference);
            TzkWexoFreeMemory(reference, tag, __LINE__);
            break;
        }
    }
    if (lock)
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return next;
}

WEXOIsapiReference* FindIsapiByUrl(WorkingSet* ws, const char* url) {
    if (!ws || !url)
        return nullptr;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    WEXOIsapiReference* best = nullptr;
    // The longest name wins: for /a/b/c the entry /a/b is chosen over /a. Among equally long names
    // the earliest registered one stays, because only a longer name replaces it.
    for (WEXOIsapiReference* r = ws->Extensions; r; r = r->Next)
        if (Owns(r->Name, url) && (!best || std::strlen(r->Name) > std::strlen(best->Name)))
            best = r;
    // Loading inside the section keeps two lookups from loading the same library at once. The
    // entry is returned even if loading fails, so HttpExtensionProc can still be null.
    if (best && !best->HttpExtensionProc)
        LoadIsapiReference(ws, best, nullptr, 0);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return best;
}

void LoadIsapiReference(WorkingSet* /*ws*/, WEXOIsapiReference* reference, void* /*callback*/, int /*flags*/) {
    if (!reference || reference->HttpExtensionProc || !reference->LibraryName[0])
        return;
    // A library that is already loaded is kept and only its functions are looked up again. This
    // happens when an earlier attempt did not find HttpExtensionProc.
    if (!reference->Library)
        reference->Library = OSLoadLibrary(reference->LibraryName);
    if (!reference->Library)
        return;
    // The entry points are only looked up here and none of them is called.
    reference->GetExtensionVersion = reinterpret_cast<PFN_GETEXTENSIONVERSION>(
        OSGetProcAddress(reference->Library, "GetExtensionVersion"));
    reference->HttpExtensionProc =
        reinterpret_cast<PFN_HTTPEXTENSIONPROC>(OSGetProcAddress(reference->Library, "HttpExtensionProc"));
    reference->TerminateExtension = reinterpret_cast<PFN_TERMINATEEXTENSION>(
        OSGetProcAddress(reference->Library, "TerminateExtension"));
}
