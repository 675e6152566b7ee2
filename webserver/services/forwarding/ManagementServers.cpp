// The per-adapter lists of management servers.
#include "webserver/services/forwarding/ManagementServers.h"

#include "webserver/core/DebugLog.h"
#include "webserver/http/HttpText.h"
#include "webserver/core/ManagementServer.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/WorkingSet.h"

#include <cstring>
#include <ctime>
#include <string>

namespace {

const char* const tag = "mgmtservers";

bool Traced() { return DebugCategoryEnabled(DebugDiscovery) != 0; }

// Adapter numbers run from 0 to AdapterCount - 1, and the table of lists must exist. GroupOf and
// the list access rely on this test having passed.
bool InRange(const WorkingSet* ws, int adapter) {
    return ws && ws->ManagementServers && adapter >= 0 && static_cast<uint32_t>(adapter) < ws->AdapterCount;
}

uint32_t GroupOf(const WorkingSet* ws, int adapter) { return ws->DiscoveryGroup ? ws->DiscoveryGroup[adapter] : 0; }

bool Holds(const ManagementServer* entry, const char* item) {
    return entry->StateText && FindString(entry->StateText, item, 1) != nullptr;
}

// The "server=" item leaves the text and the new one goes to its end; a
// text left empty gets it after a ';'. The caller holds section 2.
void ChangeState(WorkingSet* ws, ManagementServer* entry, const char* state) {
    // Works on a copy, since the entry's own text is replaced at the end. With "disabled" as the
    // new state, "server=pending;a=1" becomes "a=1;server=disabled", and "server=pending" alone
    // becomes ";server=disabled".
    std::string text = entry->StateText ? entry->StateText : "";
    const char* found = FindString(text.c_str(), "server=", 1);
    if (found) {
        size_t at = static_cast<size_t>(found - text.c_str());
        size_t end = text.find(';', at);
        // The ';' goes with the item: in "server=pending;a=1" it stands at 14, so 15 characters
        // are erased. Without one the item reaches to the end of the text.
        text.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
    }
    if (text.empty() || text.back() != ';')
        text += ';';
    text += std::string("server=") + state;
    TzkWexoReplaceString(&entry->StateText, text.c_str(), &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
}

}  // namespace

// Returns 1 when the entry newly gets its notify flag, and 0 when it had it already, the adapter
// is out of range or memory runs out.
int TzkWexoAddManagementServer(WorkingSet* ws, int adapter, const char* hostName, uint32_t address, uint32_t port,
                               int refresh) {
    if (!InRange(ws, adapter))
        return 0;
    uint16_t shortPort = static_cast<uint16_t>(port);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ManagementServer** link = &ws->ManagementServers[adapter];
    ManagementServer* entry = nullptr;
    // The walk goes on after a match, so that link ends at the last Next pointer, where a new
    // entry is appended. A match needs the same port and discovery path, and either the same
    // address or the same name.
    for (; *link; link = &(*link)->Next) {
        ManagementServer* candidate = *link;
        if (!entry && candidate->Port == shortPort && candidate->UrlPath &&
            std::strcmp(candidate->UrlPath, ActiveDiscoveryPath) == 0 &&
            (candidate->Address == address || (hostName && std::strcmp(candidate->Name, hostName) == 0)))
            entry = candidate;
    }
    if (!entry) {
        // Zeroed memory leaves Next null, so the new entry properly ends the list.
        entry = static_cast<ManagementServer*>(
            TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(ManagementServer), tag, __LINE__));
        if (!entry) {
            OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
            return 0;
        }
        TzkWexoReplaceString(&entry->UrlPath, ActiveDiscoveryPath, &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
        if (hostName)
            CopyCut(entry->Name, hostName, sizeof entry->Name);
        entry->Address = address;
        entry->Port = shortPort;
        TzkWexoReplaceString(&entry->StateText, "server=pending", &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
        *link = entry;
        if (Traced()) {
            const unsigned char* ip = reinterpret_cast<const unsigned char*>(&address);
            TzkWexoDebugPrint("TzkWexoAddManagementServer[%dw]: %d.%d.%d.%d:%d '%s' added\n", GroupOf(ws, adapter),
                              ip[0], ip[1], ip[2], ip[3], shortPort, entry->Name);
        }
        refresh = 1;
    }
    // An entry found by name takes over a changed address here, and one found by address a changed
    // name; a null name or an address of 0 leaves the old value. "unregistered" turns back to
    // "pending" only on a refresh, "disabled" further down in either case.
    if (refresh) {
        if (hostName)
            CopyCut(entry->Name, hostName, sizeof entry->Name);
        if (address)
            entry->Address = address;
        if (Holds(entry, "server=unregistered"))
            ChangeState(ws, entry, "pending");
    }
    entry->LastAnswered = time(nullptr);
    entry->LastStatus = 0;
    if (Holds(entry, "server=disabled"))
        ChangeState(ws, entry, "pending");
    // Read before the flag is set, as the result depends on its earlier state.
    bool wasActive = (entry->Flags & ManagementServerNotify) != 0;
    entry->Flags |= ManagementServerNotify;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return wasActive ? 0 : 1;
}

void ModifyManagementServer(WorkingSet* ws, int adapter, uint32_t address, uint32_t port, const char* state) {
    if (!InRange(ws, adapter) || !state)
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    for (ManagementServer* entry = ws->ManagementServers[adapter]; entry; entry = entry->Next) {
        // Address and port must both match, a name does not help, and only the first match is
        // changed. Without a match nothing happens.
        if (entry->Address != address || entry->Port != static_cast<uint16_t>(port))
            continue;
        ChangeState(ws, entry, state);
        if (Traced()) {
            const unsigned char* ip = reinterpret_cast<const unsigned char*>(&address);
            TzkWexoDebugPrint("ModifyManagementServer[%dw]: %d.%d.%d.%d:%d '%s' '%s'\n", GroupOf(ws, adapter), ip[0],
                              ip[1], ip[2], ip[3], entry->Port, entry->Name, entry->StateText);
        }
        break;
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}
