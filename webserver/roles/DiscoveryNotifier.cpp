/*
 * Ages one adapter's table of discovered hosts, elects a master among the alive ones and, when
 * this instance wins, posts the table to management servers as a form.
 * TzkWexoBroadcastAndNotifyServer does the ageing and election under the working-set critical
 * section, leaves the outcome in the working set and starts WEXONotifier unless one is running.
 * The thread copies its arguments from there, posts to one server after another outside the
 * section and finally clears NotifierThread, which a waiting caller polls for. A table slot is the
 * last byte of a host's address, so the election result can be compared with the instance's own
 * address.
 */
#include "webserver/roles/DiscoveryNotifier.h"

#include "webserver/core/DebugLog.h"
#include "webserver/client/HttpClient.h"
#include "webserver/core/ManagementServer.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSThreads.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/WorkingSet.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <string>

namespace {

const char* const tag = "notifier";
constexpr size_t NotifierBufferSize = 48128;
constexpr int DefaultMissLimit = 5;
constexpr int VerifyAttemptsMost = 4;
constexpr int WaitPollMilliseconds = 10;
constexpr int WaitPolls = 500;
constexpr time_t WorkSecondsBeforeYield = 10;

bool Traced() { return DebugCategoryEnabled(DebugDiscovery) != 0; }

void Trace(const char* what, const DiscoveryEntry& entry, long count, const unsigned char* address, int slot) {
    if (Traced())
        TzkWexoDebugPrint("%s : count %ld type %08X DevID:%.64s DevName:'%.64s' host: '%d.%d.%d.%d'\n", what, count,
                          entry.Flags, entry.DeviceId, entry.SystemName, address[0], address[1], address[2], slot);
}

// The ageing pass over the table; returns the master candidate's slot or
// -1, and lowers *smallest to the smallest interval of the used entries.
// The caller holds critical section 2.
int AgeTable(WorkingSet* ws, uint32_t adapter, uint32_t* type, uint32_t* smallest) {
    DiscoveryEntry* table = ws->DiscoveryTables[adapter];
    unsigned char address[4];
    AdapterAddress(ws, adapter, address);
    time_t now = time(nullptr);
    int candidate = -1;
    uint32_t candidateInterval = 0;
    for (int slot = 0; slot < DiscoveryTableSize; ++slot) {
        DiscoveryEntry& entry = table[slot];
        // Zero flags mark a free slot.
        if (entry.Flags == 0)
            continue;
        uint32_t interval = entry.Interval;
        // The value 0 in *smallest means none found yet, so the caller must start it at 0.
        // Intervals of 0 and 0xFFFFFFFF never count as the smallest.
        if (interval != 0 && interval != 0xFFFFFFFFu && (*smallest == 0 || interval < *smallest))
            *smallest = interval;
        if (entry.LastSeen != 0) {
            // Whole intervals since the host was last seen. With an interval of 60 s and a limit
            // of 5, the entry goes offline at 300 s and is cleared at 660 s, the first time the
            // count exceeds 10. An interval of 0 gives 0 missed and avoids the division.
            long missed = interval ? static_cast<long>((now - entry.LastSeen) / interval) : 0;
            if (missed > 2L * entry.MissLimit) {
                Trace("Zero Out Device", entry, missed, address, slot);
                // Clearing the flags frees the slot. The miss limit is put back for its next user,
                // and the continue keeps LastCheck at 0.
                std::memset(&entry, 0, sizeof entry);
                entry.MissLimit = DefaultMissLimit;
                continue;
            }
            if (missed >= entry.MissLimit && entry.State != DiscoveryOffline) {
                entry.State = DiscoveryOffline;
                Trace("Offline Device", entry, missed, address, slot);
            }
        } else if (entry.LastCheck != 0 && interval != 0 &&
                   (now - entry.LastCheck) / interval >= static_cast<time_t>(entry.MissLimit)) {
            // This branch serves entries never seen. LastCheck is renewed on each pass, so the
            // time measured is the gap since the previous pass.
            entry.State = DiscoveryOffline;
        }
        // The shortest interval wins. The comparison is strict, so on a tie the lower slot stays
        // the candidate.
        if (entry.State == DiscoveryAlive && (entry.Flags & AnnounceMayBeMaster) &&
            !(entry.Flags & AnnounceMasterDisabled) && (candidate < 0 || interval < candidateInterval)) {
            candidate = slot;
            candidateInterval = interval;
        }
        if (entry.State == DiscoveryAlive && entry.DeviceId[0] == '\0') {
            // Verify attempts are counted in the byte after the id's first.
            int attempts = static_cast<unsigned char>(entry.DeviceId[1]);
            if (attempts < VerifyAttemptsMost) {
                // The first byte stays zero, so the id still reads as empty while the count grows.
                // Attempts 1 and 2 turn the announcement into a full one, attempt 3 only traces,
                // and after attempt 4 the entry is left alone.
                entry.DeviceId[1] = static_cast<char>(++attempts);
                if (attempts <= 2)
                    *type = AnnounceFull;
                else if (attempts == 3 && Traced())
                    TzkWexoDebugPrint("%s[%dw]: verify %d %s\n", ws->Name, CurrentPort(ws), slot, "");
            }
        }
        entry.LastCheck = static_cast<uint32_t>(now);
    }
    return candidate;
}

// Form-encodes the characters that would change the form's fields.
std::string FormValue(const char* text, size_t most) {
    std::string value;
    for (size_t n = 0; n < most && text[n]; ++n) {
        // The cast keeps bytes above 127 from turning negative, which isprint does not accept and
        // which would print as more than two hex digits.
        unsigned char c = static_cast<unsigned char>(text[n]);
        if (c == '&' || c == '=' || c == '%' || c == '+' || !std::isprint(c)) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            value += escaped;
        } else {
            value += static_cast<char>(c);
        }
    }
    return value;
}

// Client callback for Notify's post. It stores a status only once the response is complete, so
// LastStatus stays 0 when the server gave no full answer.
int KeepStatus(HTTPClient* client) {
    ManagementServer* server = static_cast<ManagementServer*>(WEXOClientGetUserObject(client));
    if (WEXOClientState(client) == ClientStateResponseComplete)
        server->LastStatus = WEXOClientStatus(client);
    return 1;
}

// Replaces the state text's "server=" item by "server=disabled".
void DisableServer(WorkingSet* ws, ManagementServer* server) {
    std::string kept;
    std::string text = server->StateText ? server->StateText : "";
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find(';', at);
        if (end == std::string::npos)
            end = text.size();
        std::string item = text.substr(at, end - at);
        if (!item.empty() && item.compare(0, 7, "server=") != 0)
            kept += (kept.empty() ? "" : ";") + item;
        at = end + 1;
    }
    kept += std::string(kept.empty() ? "" : ";") + "server=disabled";
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    TzkWexoReplaceString(&server->StateText, kept.c_str(), &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

// Posts the body to one server whose state is pending or approved; a server in another state is
// skipped. The post runs outside the critical section, so other threads are not held up by a slow
// server.
void Notify(WorkingSet* ws, ManagementServer* server, uint32_t adapter, const char* body) {
    const char* state = server->StateText ? server->StateText : "";
    bool pending = std::strstr(state, "server=pending") != nullptr;
    if (!pending && !std::strstr(state, "server=approved")) {
        if (Traced())
            TzkWexoDebugPrint("%s[%dw]: %s not approved %s\n", ws->Name, static_cast<int>(adapter), server->Name,
                              state);
        return;
    }
    // The address is printed byte by byte in memory order, without swapping.
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&server->Address);
    char url[ClientUrlMost + 1];
    std::snprintf(url, sizeof url, "http://%d.%d.%d.%d:%u%s", ip[0], ip[1], ip[2], ip[3],
                  static_cast<unsigned>(server->Port), server->UrlPath ? server->UrlPath : "/");
    // Cleared before the post, so that a status from an earlier run cannot pass for an answer to
    // this one.
    server->LastStatus = 0;
    WEXOClientPostUrlEx(ws, url, "application/x-www-form-urlencoded", nullptr, body,
                        static_cast<uint32_t>(std::strlen(body)), KeepStatus, server);
    if (Traced())
        TzkWexoDebugPrint("%s[%dw]: %s %s\n%s\n\n", ws->Name, static_cast<int>(adapter), server->Name, url, body);
    // A complete response with an error status also counts as an answer. Only a pending server
    // that stays silent is disabled, and only with the option on; an approved one keeps its state.
    if (server->LastStatus != 0) {
        server->LastAnswered = time(nullptr);
    } else if (pending && (ws->Flags & WsOptionAutoDisableServer)) {
        TzkWexoDebugPrint("Server Disabled \n");
        DisableServer(ws, server);
    }
}

}  // namespace

void AdapterAddress(const WorkingSet* ws, uint32_t adapter, unsigned char address[4]) {
    std::memset(address, 0, 4);
    const hostent* host = ws->HostEntity;
    if (!host || !host->h_addr_list)
        return;
    // The host's address list ends with a null pointer, so each entry up to the wanted one is
    // checked before the index is used.
    for (uint32_t n = 0; n <= adapter; ++n)
        if (!host->h_addr_list[n])
            return;
    std::memcpy(address, host->h_addr_list[adapter], 4);
}

// Enters the working-set critical section itself to read the table. Each used slot adds fields 0
// to 3, then 4 for a master and 5 when it has a name. With no used slot the body is only the line
// end.
std::string NotifierFormBody(WorkingSet* ws, uint32_t adapter, uint32_t smallestInterval) {
    unsigned char address[4];
    AdapterAddress(ws, adapter, address);
    std::string body;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    const DiscoveryEntry* table = ws->DiscoveryTables ? ws->DiscoveryTables[adapter] : nullptr;
    for (int slot = 0; table && slot < DiscoveryTableSize; ++slot) {
        const DiscoveryEntry& entry = table[slot];
        if (entry.Flags == 0)
            continue;
        char fixed[128];
        // The host's address is the adapter's first three bytes followed by the slot number.
        std::snprintf(fixed, sizeof fixed, "&1=%08X&2=%d&3=%d.%d.%d.%d", entry.StartTime, entry.State, address[0],
                      address[1], address[2], slot);
        std::string item = std::string(body.empty() ? "" : "&") + "0=" + FormValue(entry.DeviceId, 64) + fixed;
        if (entry.Flags & AnnounceIsMaster)
            item += "&4=1";
        if (entry.SystemName[0])
            item += "&5=" + FormValue(entry.SystemName, 64);
        // Only the first entry carries the interval, in whole minutes: 90 s is sent as 1.
        if (body.empty())
            item += "&6=" + std::to_string(smallestInterval / 60);
        // The body fits the notifier's buffer; entries beyond it are left out.
        if (body.size() + item.size() + 2 >= NotifierBufferSize)
            break;
        body += item;
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return body + "\r\n";
}

void TzkWexoBroadcastAndNotifyServer(WorkingSet* ws, uint32_t* phase, int* notifierCountdown, int* announceCountdown,
                                     uint32_t* smallestInterval, uint32_t type, uint32_t adapter, int wait) {
    if (!ws || !ws->DiscoveryTables || adapter >= ws->AdapterCount)
        return;
    uint32_t smallest = 0;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // Allocated on the first call and kept for later ones.
    if (!ws->NotifierBuffer)
        ws->NotifierBuffer = static_cast<char*>(
            TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, NotifierBufferSize, tag, __LINE__));
    int candidate = AgeTable(ws, adapter, &type, &smallest);

    unsigned char address[4];
    AdapterAddress(ws, adapter, address);
    int own = address[3];
    uint8_t* bitmap = ws->DiscoveryBitmap ? ws->DiscoveryBitmap[adapter] : nullptr;
    // One bit per last address byte: for 77 it is bit 5 of byte 9.
    bool full = bitmap && (bitmap[own / 8] & (1u << (own % 8)));
    if (DebugCategoryEnabled(DebugDiscovery | DebugSocket))
        TzkWexoDebugPrint("%s[%dw]: %3d.%3d.%3d.%3d %d+%d+%d %s %s\n", ws->Name, CurrentPort(ws), address[0],
                          address[1], address[2], address[3], static_cast<int>(adapter), own / 8, own % 8,
                          full ? "full" : "", "");
    // The bit is used up here, so a short announcement is upgraded once for each time the bit is
    // set. The phase comes from the address, 77 giving 17, which spreads hosts over the minute. A
    // set `full` implies that the bitmap exists.
    if (type == AnnounceShort && full) {
        type = AnnounceFirstFull | AnnounceFull;
        bitmap[own / 8] &= static_cast<uint8_t>(~(1u << (own % 8)));
        if (phase)
            *phase = static_cast<uint32_t>(own % 60);
        if (Traced())
            TzkWexoDebugPrint("%s[%dw]: %3d.%3d.%3d.%3d interval %d %s\n", ws->Name, CurrentPort(ws), address[0],
                              address[1], address[2], address[3], own % 60, "");
    }
    uint32_t master = 0;
    if (!(ws->Flags & WsOptionDiscoveryMaster)) {
        type |= AnnounceMayBeMaster;
        if (candidate >= 0 && candidate == own) {
            type |= AnnounceIsMaster;
            // The flag keeps the word nonzero even for a last byte of 0, because the notifier
            // thread tests it against 0.
            master = static_cast<uint32_t>(own) | AnnounceIsMaster;
        }
    } else {
        type |= AnnounceMasterDisabled;
    }
    if (ws->DiscoveryMaster)
        ws->DiscoveryMaster[adapter] = master;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);

    // The announcement would go out here on the adapter's UDP socket while
    // the monitor socket is open; it never is.

    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // Checking and claiming the thread field in one critical section lets only one caller start a
    // notifier. The thread writes through the countdown pointer, so the caller's variable must
    // outlive it.
    bool start = !ws->NotifierThread && !(ws->Flags & WsShuttingDown);
    if (start) {
        ws->NotifierArguments[0] = smallest;
        ws->NotifierArguments[2] = adapter;
        ws->NotifierCountdown = notifierCountdown;
        ws->NotifierThread = OSThreadStarting;
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool started = start && OSStartThreadFor(&ws->NotifierThread, SectionWorkingSet, "WEXONotifier", WEXONotifier,
                                             static_cast<int>(ws->IsapiStackSize), ws);
    if (started && wait) {
        bool said = false;
        // Polls every 10 ms, 500 times at most. The sleep lies outside the critical section, which
        // the thread needs in order to report its end.
        for (int poll = 0;; ++poll) {
            OSCriticalSection(SectionWorkingSet, tag, __LINE__);
            bool running = ws->NotifierThread != nullptr;
            if (running && poll == WaitPolls)
                ws->NotifierThread = nullptr;  // given up: a later call may start another
            OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
            if (!running || poll == WaitPolls)
                break;
            if (!said && Traced())
                TzkWexoDebugPrint("%s: Wait for Notification completion - Adapter %d \n", ws->Name,
                                  static_cast<int>(adapter));
            said = true;
            OSSleep(WaitPollMilliseconds);
        }
    }
    // Countdown values of 0 and -1 are left as they are.
    if (announceCountdown && *announceCountdown != 0 && *announceCountdown != -1)
        --*announceCountdown;
    if (smallestInterval)
        *smallestInterval = smallest;
}

void WEXONotifier(void* workingSet) {
    WorkingSet* ws = static_cast<WorkingSet*>(workingSet);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // Copied under the critical section, because once the thread field is cleared another call may
    // overwrite the arguments.
    uint32_t smallest = ws->NotifierArguments[0];
    uint32_t adapter = ws->NotifierArguments[2];
    int* countdown = ws->NotifierCountdown;
    bool master = ws->DiscoveryMaster && ws->DiscoveryMaster[adapter] != 0;
    ManagementServer* servers = ws->ManagementServers ? ws->ManagementServers[adapter] : nullptr;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);

    if (master && servers) {
        time_t slice = time(nullptr);
        for (ManagementServer* server = servers; server; server = server->Next) {
            if (ws->Flags & WsShuttingDown)
                break;
            if (time(nullptr) - slice >= WorkSecondsBeforeYield) {
                if (Traced())
                    TzkWexoDebugPrint("WEXONotifier: Sleep a while in Notifier\n");
                OSSleep(0);
                slice = time(nullptr);
            }
            // The countdown does not change within the loop, so all servers marked for
            // notification are served in the same run. Without a countdown every run posts.
            if (!(server->Flags & ManagementServerNotify) || (countdown && *countdown != 0))
                continue;
            // The body is made in the notifier's buffer, which bounds it.
            std::string body = NotifierFormBody(ws, adapter, smallest);
            if (!ws->NotifierBuffer)
                break;
            std::memcpy(ws->NotifierBuffer, body.c_str(), body.size() + 1);
            Notify(ws, server, adapter, ws->NotifierBuffer);
        }
        // With a smallest interval of 300 s this sets 5, and the step below lowers it to 4 at
        // once, so the next report comes five runs later. An interval under a minute gives 0, and
        // each run reports.
        if (countdown && *countdown == 0)
            *countdown = static_cast<int>(smallest / 60);
    }
    if (countdown && *countdown != 0 && *countdown != -1)
        --*countdown;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // Must stay the last use of the working set's notifier fields: from here on a new notifier may
    // start.
    ws->NotifierThread = nullptr;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}
