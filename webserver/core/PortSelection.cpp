/*
 * Finds a TCP port for the instance, binds and listens on it, and probes ports by a test bind or a
 * connect. WorkingSet::Port carries both the port number and flag bits that steer the search:
 * SelectNextPort reads the number, moves to the next candidate and stores it without flags.
 * ConnectPort calls it in a loop until a bind succeeds or the search ends, setting PortHold to try
 * the same port again. The probes use sockets of their own and close them before returning.
 */
#include "webserver/core/PortSelection.h"

#include "webserver/core/DebugLog.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSSockets.h"
#include "webserver/os/OSThreads.h"
#include "webserver/core/WorkingSet.h"

#include <cerrno>
#include <netinet/in.h>
#include <unistd.h>

namespace {

// With retries, the passes with 0 to 4 failures behind them use SelectNextPort and those with 5 to
// 7 take the first free agent port; the eighth failure ends the search.
constexpr int RetryTries = 8;
constexpr int SelectTries = 5;

// The single port is tried before the range from low to high, both ends included; 0 means not
// given.
struct PortRange {
    unsigned port;
    unsigned low;
    unsigned high;
};

// Binds to the start record's address only when its flag asks for that; otherwise, and without a
// working set or record, to all interfaces.
sockaddr_in BindAddress(const WorkingSet* ws, unsigned port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = OSHostToNetworkShort(static_cast<uint16_t>(port));
    const WEXOStartupInfo* info = ws ? ws->StartupInfo : nullptr;
    address.sin_addr.s_addr = info && (info->Flags & StartupUseHostAndAddress) ? OSInetAddr(info->IpAddress)
                                                                               : OSHostToNetworkLong(INADDR_ANY);
    return address;
}

// The first port of 49400 up to (not with) 49500 that a test bind finds
// free; 0 when none is.
unsigned FirstFreeAgentPort(WorkingSet* ws) {
    // A free answer holds only for the moment of the test, whose socket is closed again. The bind
    // in ConnectPort decides, and losing the port there counts as one more try.
    for (unsigned port = ws->AgentRangeLow; port < ws->AgentRangeHigh; ++port)
        if (!TzkWexoIsPortBound(port, ws))
            return port;
    return 0;
}

// The error of a failed socket call: the layer's judgement, or errno when
// the layer counts it as none (a failure must never read as success).
int SocketError(const char* name) {
    // Saved first, since the reporting call may change errno. If both values are 0 the result is
    // EIO.
    int error = errno;
    int reported = OSReportError(name);
    return reported ? reported : (error ? error : EIO);
}

}  // namespace

int SelectNextPort(WorkingSet* ws) {
    unsigned previous = 0;
    // Starts over from the first candidate but remembers the old port: choosing that same port
    // again returns 0, though it is stored.
    if (ws->Port & PortSearchAgain) {
        previous = ws->Port & PortNumberMask;
        ws->Port = 0;
    }
    const WEXOStartupInfo* info = ws->StartupInfo;
    uint32_t flags = info ? info->Flags : 0;
    PortRange range = {info ? info->Port : 0u, info ? info->PortRangeLow : 0u, info ? info->PortRangeHigh : 0u};
    // An agent-only start ignores the record's ports and uses the spare range. A record with
    // neither port nor range gets the WBEM port, then the agent range.
    if (flags & StartupAgentOnly)
        range = {0, ws->SpareRangeLow, ws->SpareRangeHigh};
    else if (!range.port && !range.low && !range.high)
        range = {ws->WBEMPort, ws->AgentRangeLow, ws->AgentRangeHigh};
    if (ws->Port == 0 && (flags & StartupTryWbemPort) && !(flags & StartupAgentOnly))
        range.port = ws->WBEMPort;

    // With port 8080 and range 9000 to 9002, successive calls choose 8080, 9000, 9001 and 9002;
    // the next candidate, 9003, lies above the range and the call returns 0.
    unsigned candidate = range.port ? range.port : range.low;
    unsigned high = range.high ? range.high : candidate;
    int answer = 0;
    bool held = false;
    // A held port is chosen again instead of stepping on, provided it is still the single port or
    // inside the range; otherwise the choice starts from the first candidate. The answer is then 1
    // even if nothing new is stored.
    if (ws->Port & PortHold) {
        unsigned port = ws->Port & PortNumberMask;
        if (port != range.port && !(port >= range.low && port <= high))
            ws->Port = 0;
        answer = 1;
        held = true;
    }
    if (ws->Port != 0) {
        candidate = ws->Port & PortNumberMask;
        if (!held)
            candidate = candidate == range.port ? range.low : candidate + 1;
    }
    if (candidate == 0 || (candidate != range.port && candidate > high) || candidate == ws->Port)
        return answer;
    // Storing the bare number also clears PortHold, so a hold lasts for one selection.
    ws->Port = candidate;
    return candidate == previous ? 0 : 1;
}

int ConnectPort(WorkingSet* ws) {
    // Held until the search is over, including the one-second sleeps between retries.
    OSCriticalSection(SectionWorkingSet, "connectport", __LINE__);
    int error = 0;
    int s = OSSocket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        error = SocketError("socket");
        OSEndCriticalSection(SectionWorkingSet, "connectport", __LINE__);
        return error;
    }
    // Read once and cleared, so the retry mode applies to this call alone.
    bool retry = (ws->Port & PortBindWithRetries) != 0;
    ws->Port &= ~PortBindWithRetries;
    int tries = 0;
    bool listening = false;
    for (bool first = true;; first = false) {
        if (tries < SelectTries) {
            // Outside retry mode a port that cannot be chosen ends the search,
            // except on the first pass, which binds the port already set.
            if (!SelectNextPort(ws) && !retry && !first)
                break;
        } else {
            unsigned port = FirstFreeAgentPort(ws);
            if (port)
                ws->Port = port;
        }
        unsigned port = CurrentPort(ws);
        // Binding port 0 would let the system pick an arbitrary port. An error from an earlier
        // pass is kept as the more telling one.
        if (port == 0) {
            if (!error)
                error = EADDRNOTAVAIL;
            break;
        }
        sockaddr_in address = BindAddress(ws, port);
        // One socket serves all passes, because a failed bind leaves it unbound. A failed listen,
        // in contrast, ends the search without trying another port.
        if (OSBind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            if (OSListen(s, ListenBacklog) != 0) {
                error = SocketError("listen");
            } else {
                error = 0;
                listening = true;
                if (DebugCategoryEnabled(DebugPort | DebugStartup))
                    TzkWexoDebugPrint("%s[%dw]: listening at %d\n", ws->Name, port, port);
            }
            break;
        }
        int bindErrno = errno;
        if (DebugCategoryEnabled(DebugPort))
            TzkWexoDebugPrint("Bind errno:--->%d,port:%d, %s", bindErrno, port, CurrentTimeText());
        error = SocketError("bind");
        // Only an address in use is worth another port or another try; other bind errors end the
        // search and are returned.
        if (!OSIsAddressInUse(error))
            break;
        error = EADDRINUSE;
        if (retry) {
            ++tries;
            if (DebugCategoryEnabled(DebugPort))
                TzkWexoDebugPrint("%s[%dw]: retry %d of %d\n", ws->Name, port, tries, RetryTries);
            if (tries >= RetryTries)
                break;
            // Gives the holder of the port a second to let go, then PortHold makes the next
            // selection return the same port. Eight failed tries mean seven sleeps.
            OSSleep(1000);
            ws->Port |= PortHold;
        }
    }
    // On success the descriptor passes to the working set and stays open; otherwise it is closed
    // here and ListenSocket is set to -1.
    if (listening) {
        ws->ListenSocket = s;
    } else {
        close(s);
        ws->ListenSocket = -1;
    }
    OSEndCriticalSection(SectionWorkingSet, "connectport", __LINE__);
    return error;
}

int TzkWexoIsPortBound(unsigned port, WorkingSet* ws) {
    int s = OSSocket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        TzkWexoDebugPrint("%s[%d]: error %d\n", "TzkWexoIsPortBound", port, errno);
        return 1;
    }
    sockaddr_in address = BindAddress(ws, port);
    // Any bind failure counts as bound, not just an address in use: a privileged port refused with
    // EACCES also gives 1.
    int bound = OSBind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    close(s);
    if (DebugCategoryEnabled(DebugPort))
        TzkWexoDebugPrint("%s[%d]: %s,port=%d\n", "TzkWexoIsPortBound", port, bound ? "yes" : "no", port);
    return bound;
}

int AreWeListening(unsigned port, WorkingSet* ws) {
    if (!ws || !ws->StartupInfo)
        return 0;
    int s = OSSocket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = OSHostToNetworkShort(static_cast<uint16_t>(port));
    const WEXOStartupInfo* info = ws->StartupInfo;
    // A server bound to all interfaces is reached through loopback; one bound to a given address
    // must be asked there.
    address.sin_addr.s_addr = info->Flags & StartupUseHostAndAddress ? OSInetAddr(info->IpAddress)
                                                                     : OSHostToNetworkLong(INADDR_LOOPBACK);
    int answer = 0;
    if (OSConnect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        answer = 1;
        if (DebugCategoryEnabled(DebugPort))
            TzkWexoDebugPrint("%s[%d]: connected 127.0.0.1:%u %s", ws->Name, CurrentPort(ws), port, CurrentTimeText());
    } else {
        int error = errno;
        // These three errors count as listening too. ECONNREFUSED, the usual reply where nobody
        // listens, gives 0.
        answer = error == ETIMEDOUT || error == EADDRINUSE || error == EACCES ? 1 : 0;
        if (DebugCategoryEnabled(DebugPort)) {
            if (answer)
                TzkWexoDebugPrint("%s[%d]: error %d 127.0.0.1:%u %s", ws->Name, CurrentPort(ws), error, port,
                                  CurrentTimeText());
            else
                TzkWexoDebugPrint("%s[%d]: error %d\n", ws->Name, CurrentPort(ws), error);
        }
    }
    close(s);
    return answer;
}

// The network counts as up once a TCP socket can be created; no connection is tried. It also
// returns when shutdown has begun, so callers that must tell the two apart have to check the flag
// themselves.
void WaitTillNetworkUp(WorkingSet* ws) {
    while (!(ws->Flags & WsShutdownBegun)) {
        int s = OSSocket(AF_INET, SOCK_STREAM, 0);
        if (s >= 0) {
            if (DebugCategoryEnabled(DebugPort))
                TzkWexoDebugPrint("%s[%d]: ok\n", ws->Name, CurrentPort(ws));
            close(s);
            return;
        }
        TzkWexoDebugPrint("%s[%d]: error %d\n", ws->Name, CurrentPort(ws), errno);
        OSSleep(1000);
    }
}
