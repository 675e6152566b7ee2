// The discovery tables and the management-server notifier, on a working set
// of their own; management servers are peers on ephemeral loopback ports.
#include "testsupport/webserver/ClientTestSupport.h"
#include "webserver/roles/DiscoveryNotifier.h"
#include "webserver/core/ManagementServer.h"
#include "webserver/os/OSCriticalSections.h"
#include "testsupport/webserver/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each case puts a state into a scratch working set, calls TzkWexoBroadcastAndNotifyServer, and
// then reads what it left behind. Entries are written straight into ws->DiscoveryTables, and
// management servers are linked through Next under the adapter's list head, so no announcement has
// to arrive over a network. The call ages the table, settles the adapter's master word and, when
// no notifier is running, starts one and waits for it. The results can therefore be checked right
// after it returns, without polling.
class Discovery : public ClientTest {
protected:
    void* NotifierThread() {
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        void* thread = ws->NotifierThread;
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
        return thread;
    }
    // The reference points into the live table, so writes take effect at once; the tables must
    // exist and both indexes lie within them.
    DiscoveryEntry& Slot(int slot, uint32_t adapter = 0) { return ws->DiscoveryTables[adapter][slot]; }
    // An alive entry last seen `age` seconds ago.
    DiscoveryEntry& Plant(int slot, uint32_t flags, uint32_t interval, long age, const char* device = "dev") {
        DiscoveryEntry& entry = Slot(slot);
        entry.Flags = flags;
        entry.Interval = interval;
        entry.State = DiscoveryAlive;
        // A fixed value, so that the posted form can be compared literally: it appears there as
        // 1234ABCD.
        entry.StartTime = 0x1234ABCD;
        entry.LastSeen = static_cast<uint32_t>(time(nullptr) - age);
        std::snprintf(entry.DeviceId, sizeof entry.DeviceId, "%s", device);
        return entry;
    }
    ManagementServer* Server(unsigned port, const char* state) {
        ManagementServer* server = scratchSet.Array<ManagementServer>(1);
        std::snprintf(server->Name, sizeof server->Name, "mgmt%u", port);
        // The address is stored in network byte order, the port below in host order.
        server->Address = htonl(INADDR_LOOPBACK);
        server->Port = static_cast<uint16_t>(port);
        server->UrlPath = TzkWexoDuplicateString("/notify", &ws->MemoryRoot, &ws->MemoryGroup, "test", __LINE__);
        // A pool copy rather than the literal, since the call under test can change a server's
        // state text.
        server->StateText = TzkWexoDuplicateString(state, &ws->MemoryRoot, &ws->MemoryGroup, "test", __LINE__);
        server->Flags = ManagementServerNotify;
        return server;
    }
};

TEST_F(Discovery, EmptyTablesLeaveNoMasterStartTheNotifierOnceAndWaitForIt) {
    int countdown = 3;
    // A start value other than 0 shows that an empty table really writes 0.
    uint32_t smallest = 99;
    TzkWexoBroadcastAndNotifyServer(ws, nullptr, &countdown, nullptr, &smallest, AnnounceFull, 0, 1);
    // The notifier ran (its countdown dropped) and ended before the return.
    EXPECT_EQ(countdown, 2);
    EXPECT_EQ(NotifierThread(), nullptr);
    EXPECT_EQ(ws->DiscoveryMaster[0], 0u);
    EXPECT_EQ(smallest, 0u);
    EXPECT_NE(ws->NotifierBuffer, nullptr);
    EXPECT_EQ(ws->UdpMonitorSocket, -1);
    EXPECT_EQ(ws->UdpSockets[0], -1);

    // While a notifier runs no second one starts, and nothing waits for it.
    int running = 0;
    void* fake = &running;
    ws->NotifierThread = fake;
    TzkWexoBroadcastAndNotifyServer(ws, nullptr, &countdown, nullptr, nullptr, AnnounceFull, 1, 1);
    EXPECT_EQ(NotifierThread(), fake);
    EXPECT_EQ(countdown, 2);
    // Cleared so that the next unchanged countdown is due to the adapter number and not to a
    // notifier that seems to be running.
    ws->NotifierThread = nullptr;

    // An adapter the instance does not have: nothing happens.
    TzkWexoBroadcastAndNotifyServer(ws, nullptr, &countdown, nullptr, nullptr, AnnounceFull, 2, 1);
    EXPECT_EQ(countdown, 2);
    // Adapter 0 worked above, so only the missing tables can stop this call.
    ws->DiscoveryTables = nullptr;
    TzkWexoBroadcastAndNotifyServer(ws, nullptr, &countdown, nullptr, nullptr, AnnounceFull, 0, 1);
    EXPECT_EQ(countdown, 2);
}

TEST_F(Discovery, AgeingTakesEntriesOfflineThenClearsThemAndKeepsTheSmallestInterval) {
    Plant(10, AnnounceFull, 60, 30);           // alive
    // 330 s is five whole intervals of 60 s but short of ten; the spare 30 s keep a slow run on
    // the same side of the limit.
    Plant(11, AnnounceFull, 60, 5 * 60 + 30);  // five intervals missed: offline
    Plant(12, AnnounceFull, 60, 11 * 60);      // more than ten: cleared
    Plant(13, AnnounceFull, 0xFFFFFFFFu, 0);   // no interval taken from it
    Plant(14, AnnounceFull, 900, 30);
    uint32_t smallest = 0;
    int announcement = 4;
    TzkWexoBroadcastAndNotifyServer(ws, nullptr, nullptr, &announcement, &smallest, AnnounceFull, 0, 1);
    EXPECT_EQ(smallest, 60u);
    EXPECT_EQ(announcement, 3);
    EXPECT_EQ(Slot(10).State, DiscoveryAlive);
    EXPECT_EQ(Slot(11).State, DiscoveryOffline);
    EXPECT_EQ(Slot(12).Flags, 0u);
    EXPECT_EQ(Slot(12).MissLimit, 5);
    EXPECT_NE(Slot(10).LastCheck, 0u);
}

TEST_F(Discovery, AMasterReportsItsTableToApprovedServersAndDisablesSilentPendingOnes) {
    ScriptedPeer approved("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
    ScriptedPeer silentPending("");
    ScriptedPeer disabled("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
    ManagementServer* first = Server(approved.port, "id=7;server=approved");
    ManagementServer* second = Server(silentPending.port, "id=8;server=pending;x=1");
    ManagementServer* third = Server(disabled.port, "server=disabled");
    // The approved server comes first and the disabled one last, so the walk has to pass the
    // pending one.
    first->Next = second;
    second->Next = third;
    ws->ManagementServers[0] = first;
    ws->Flags |= WsOptionAutoDisableServer;
    // Short limits bound the wait for the peer that does not answer.
    SetClientTimeouts({2000, 1000});
    // The own slot (this set has no address: slot 0) may be master.
    DiscoveryEntry& own = Plant(0, AnnounceFull | AnnounceMayBeMaster, 900, 10, "own&id");
    std::snprintf(own.SystemName, sizeof own.SystemName, "%s", "sys=1");
    // This peer already claims to be master, yet the own slot is expected to win.
    Plant(5, AnnounceFull | AnnounceIsMaster, 1800, 10, "peer");

    TzkWexoBroadcastAndNotifyServer(ws, nullptr, nullptr, nullptr, nullptr, AnnounceFull, 0, 1);
    // The word joins the master flag with the winning slot number; the flag tells slot 0 from no
    // master at all.
    EXPECT_EQ(ws->DiscoveryMaster[0], AnnounceIsMaster | 0u);
    std::vector<std::string> requests = approved.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("POST /notify HTTP/1.0\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    std::string body = requests[0].substr(requests[0].find("\r\n\r\n") + 4);
    // Both entries go out in one form, in slot order, each starting at field 0. Values are escaped
    // (own&id becomes own%26id), and with no address set the slot gives the last part: slot 5 is
    // 0.0.0.5. The peer has no SystemName, so its field 5 is left out.
    EXPECT_EQ(body, "0=own%26id&1=1234ABCD&2=1&3=0.0.0.0&5=sys%3D1&6=15&0=peer&1=1234ABCD&2=1&3=0.0.0.5&4=1\r\n");
    EXPECT_EQ(first->LastStatus, 200u);
    EXPECT_NE(first->LastAnswered, 0);
    // The old server= pair is removed and the new one appended, so x=1 moves ahead of it and the
    // other pairs survive.
    EXPECT_STREQ(second->StateText, "id=8;x=1;server=disabled");
    EXPECT_TRUE(disabled.Requests().empty());

    // With the master role off the word stays 0 and nothing is posted.
    ws->Flags |= WsOptionDiscoveryMaster;
    TzkWexoBroadcastAndNotifyServer(ws, nullptr, nullptr, nullptr, nullptr, AnnounceFull, 0, 1);
    // The first call left the flag here, so 0 shows that the word is settled anew by each call.
    EXPECT_EQ(ws->DiscoveryMaster[0], 0u);
    EXPECT_EQ(approved.Requests().size(), 1u);
}

}  // namespace
