// What the master and its agents ask of one another once they run:
// registration, bringing back orphaned agents, the master's clean-up of
// its extension registry, and its notice that the trusted certificates
// changed.
#include "webserver/roles/ClientRequestSeam.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/Listeners.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/roles/ServerConfiguration.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

namespace {

const char* const tag = "roles";

// The port is stored as text; text that does not start with a number gives 0.
unsigned PortOf(const WEXOIsapiReference* r) {
    return static_cast<unsigned>(std::strtoul(r->HostInetPort, nullptr, 10));
}

bool IsRoot(const WEXOIsapiReference* r) { return std::strcmp(r->Name, "/") == 0; }

// Removes the reference; the caller holds critical section 2.
void Remove(WorkingSet* ws, WEXOIsapiReference* r, const char* why) {
    // Traced before the removal, while the reference can still be read. Callers that go on walking
    // the list must have fetched the next reference beforehand.
    TzkWexoDebugPrint("cleanUpIsapiList() Removing %s isapi->Name=%s, isapi->HostInetPort=%s\n", why, r->Name,
                      r->HostInetPort);
    RemoveIsapiReference(ws, r, 0);
}

}  // namespace

// Takes the request flag under the critical section and asks the master outside it, so a slow
// answer does not block other threads. Clearing the flag in the same section makes one request
// lead to one call.
void RegisterWithProxy(WorkingSet* ws) {
    if (!ws || AgentOnly(ws))
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // Another program on the WBEM port takes no registration: it stays
    // asked until this instance holds the port, or until the holder
    // answers as this installation's server when the scheduler asks it
    // again.
    if (ws->WbemPortForeign) {
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        return;
    }
    bool asked = (ws->Flags & WsRegistrationRequested) != 0;
    ws->Flags &= ~WsRegistrationRequested;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (!asked)
        return;
    int status = 0;
    bool started = WexoProxyGet(ws, ws->WBEMPort, "/Proxy/Registration", &status);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // Without a connection RegistrationDone goes back to 0, which makes the scheduler ask again on
    // a later pass. A connection that ends in a status other than 200 leaves the value as it was.
    if (!started)
        ws->RegistrationDone = 0;
    else if (status == HttpOk)
        ws->RegistrationDone = 1;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

void BringBackAnyOrphans(WorkingSet* ws) {
    if (!ws)
        return;
    // The upper end is excluded: a range of 7000 to 7010 tries 7000 to 7009. An orphan is a bound
    // port in that range that no reference names.
    for (unsigned port = ws->AgentRangeLow; port < ws->AgentRangeHigh; ++port) {
        if (!TzkWexoIsPortBound(port, ws))
            continue;
        bool registered = false;
        // Held only for the walk through the list, and released before the request, whose answer
        // may take time.
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
        for (const WEXOIsapiReference* r = ws->Extensions; r && !registered; r = r->Next)
            registered = PortOf(r) == port;
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        if (registered)
            continue;
        char text[16];
        std::snprintf(text, sizeof text, "%u", port);
        TzkWexoDebugPrint("BringBackAnyOrphans() doing a reconnect to orphan %s\n", text);
        // A program of another user on the port is sent nothing.
        ProxyAnswer answer = WexoProxyAsk(ws, port, "/Proxy/Reconnect");
        if (answer.notOwnUser && answer.ownerShown)
            TzkWexoDebugPrint("BringBackAnyOrphans() port %s is held by a program of user %u: no reconnect\n", text,
                              answer.owner);
        else if (answer.notOwnUser)
            TzkWexoDebugPrint(
                "BringBackAnyOrphans() port %s is held by no process of this installation: no "
                "reconnect\n",
                text);
    }
}

// Works in three passes whose order matters: references to unbound ports go first, then
// duplicates, and only then is each agent port's count judged. The critical section is held
// throughout, so no other thread using it sees a half-cleaned list. The scheduler sets up the
// agent configuration again when the result is true.
bool cleanUpIsapiList(WorkingSet* ws) {
    if (!ws)
        return false;
    bool removed = false;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    TzkWexoDebugPrint("cleanUpIsapiList() called\n");
    for (WEXOIsapiReference* r = ws->Extensions; r;) {
        // Fetched first, because the reference may be removed below.
        WEXOIsapiReference* next = r->Next;
        if (!TzkWexoIsPortBound(PortOf(r), ws)) {
            Remove(ws, r, "ghost");
            removed = true;
        }
        r = next;
    }
    for (WEXOIsapiReference* a = ws->Extensions; a; a = a->Next) {
        // Only references behind `a` are removed, so the outer walk stays valid and the earliest
        // of several duplicates survives.
        for (WEXOIsapiReference* b = a->Next; b;) {
            WEXOIsapiReference* next = b->Next;
            bool samePort = strcasecmp(a->HostInetPort, b->HostInetPort) == 0;
            bool bothRoot = IsRoot(a) && IsRoot(b);
            bool twoOthers = !IsRoot(a) && !IsRoot(b) && std::strcmp(a->Name, b->Name) != 0;
            // For one port, a second "/" is a duplicate, and so is a second reference with a
            // different name: of "/", "/a" and "/b", the last is removed.
            if (samePort && (bothRoot || twoOthers)) {
                Remove(ws, b, "Duplicate");
                removed = true;
            }
            b = next;
        }
    }
    // Each agent port keeps exactly two references: its "/" and one other.
    unsigned low = ws->AgentRangeLow, high = ws->AgentRangeHigh;
    // One counter per port with both ends included, so that the subtraction below stays inside the
    // vector. An empty range still gets one element.
    std::vector<int> counts(high > low ? high - low + 1 : 1, 0);
    for (const WEXOIsapiReference* r = ws->Extensions; r; r = r->Next) {
        unsigned port = PortOf(r);
        if (port >= low && port <= high)
            ++counts[port - low];
    }
    for (WEXOIsapiReference* r = ws->Extensions; r;) {
        WEXOIsapiReference* next = r->Next;
        unsigned port = PortOf(r);
        // The counts are not lowered as references go, so a port with one or three references
        // loses all of them, not just the surplus.
        if (port >= low && port < high && counts[port - low] != 0 && counts[port - low] != 2) {
            Remove(ws, r, "Isapi record that doesn't have a single partner port,");
            removed = true;
        }
        r = next;
    }
    if (DebugCategoryEnabled(DebugIsapi)) {
        TzkWexoDebugPrint("------ cleanUpIsapiList()'s current snapshot of the Proxy's Isapi List -----\n");
        int n = 0;
        for (const WEXOIsapiReference* r = ws->Extensions; r; r = r->Next)
            TzkWexoDebugPrint(" [%d] has: Port=%s, Name=%s, Url=%s\n", n++, r->HostInetPort, r->Name, r->UrlBase);
        TzkWexoDebugPrint("%s\n", std::string(76, '-').c_str());
    }
    // Done while still inside the critical section, and skipped when nothing was removed.
    if (removed) {
        TzkWexoReadConfiguration(ws);
        TzkWexoWriteConfiguration(ws);
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return removed;
}

void NotifyAgentsOfClientCAs(WorkingSet* ws) {
    if (!ws)
        return;
    // Ports are gathered under the critical section and contacted after it, since the requests
    // wait on the network and the list may change meanwhile.
    std::vector<unsigned> ports;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    for (const WEXOIsapiReference* r = ws->Extensions; r; r = r->Next) {
        // The port text counts up to 8 characters.
        std::string text(r->HostInetPort, strnlen(r->HostInetPort, 8));
        unsigned port = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
        // An agent is found through its reference other than "/". Port 0, the result of unreadable
        // text, and the WBEM port are left out, and the search keeps a port with several
        // references from being notified twice.
        if (!IsRoot(r) && port != 0 && port != ws->WBEMPort &&
            std::find(ports.begin(), ports.end(), port) == ports.end())
            ports.push_back(port);
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    for (unsigned port : ports) {
        if (DebugCategoryEnabled(DebugSSLClient))
            TzkWexoDebugPrint("InitializeClientSSLContext: notifying relocated WEXO %u using url %s\n", port,
                              "/proxy/resetclientcas");
        // With a null status pointer no result is taken, and an agent that cannot be reached does
        // not stop the notices to the others.
        WexoLoopbackGet(ws, port, "/proxy/resetclientcas", nullptr);
    }
}
