// The waiting connections give way from their largest share: a table
// filled past its size by connections of a few networks, with new ones
// coming, closes no connection of another network and none of an address
// below the largest share, nor one of the instance's own clients, whose
// connections are kept over unproven ones; and, over a long random run against a model of
// the shares, every connection closed to make room is the oldest of an
// address that holds the most of a network that holds the most (a
// newcomer of that share is the one refused), and the table's count is
// the model's. The connections are socket pairs whose far ends the test
// holds, their peers given as the accept thread would give them.
#include "testsupport/CaseName.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "webserver/http/ConnectionLimits.h"
#include "webserver/http/WaitingConnections.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <deque>
#include <map>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

bool NeverAdmitted(WorkingSet*, int socket, const sockaddr_in&, int64_t, const std::string&, SSL*) {
    ADD_FAILURE() << "a connection that sent nothing was admitted";
    close(socket);
    return true;
}

uint32_t NetworkOf(uint32_t address) { return address & htonl(0xFFFFFF00u); }

// A wait set of `places` places over socket pairs; the client ends are the
// test's. Connections wait a minute, far beyond what a test takes.
class SmallTable {
public:
    explicit SmallTable(size_t places) {
        SetConnectionLimits({60000, 60000, 0, 0, 0, 0, 0});
        SetWaitingConnectionsSize(places);
        waiting_.reset(new WaitingConnections(scratch_.ws, NeverAdmitted));
        SetWaitingConnectionsSize(0);
    }
    ~SmallTable() {
        waiting_.reset();
        for (int end : clients_)
            close(end);
        SetConnectionLimits({});
    }
    // A new connection from the address (text or network order), sending
    // `sent` first: the client's end.
    int Connect(uint32_t address, const std::string& sent = "") {
        int ends[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            ADD_FAILURE() << "no socket pair";
            return -1;
        }
        if (!sent.empty() && send(ends[0], sent.data(), sent.size(), MSG_DONTWAIT) != static_cast<ssize_t>(sent.size()))
            ADD_FAILURE() << "could not send the head's start";
        sockaddr_in peer = {};
        peer.sin_family = AF_INET;
        peer.sin_addr.s_addr = address;
        clients_.push_back(ends[0]);
        waiting_->Add(ends[1], peer);
        return ends[0];
    }
    int Connect(const std::string& address, const std::string& sent = "") {
        return Connect(inet_addr(address.c_str()), sent);
    }
    // True when the server closed the connection of this client end (an
    // end whose last bytes the server did not read is reset).
    static bool Closed(int client) {
        pollfd ready = {client, POLLIN, 0};
        if (poll(&ready, 1, 0) != 1)
            return false;
        char byte;
        ssize_t got = recv(client, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return got == 0 || (got < 0 && errno == ECONNRESET) || (ready.revents & POLLHUP);
    }
    // The client ends its connection; the table sees it go.
    void Hangup(int client) {
        size_t before = waiting_->Count();
        shutdown(client, SHUT_RDWR);
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (waiting_->Count() == before && std::chrono::steady_clock::now() < limit)
            waiting_->Wait(-1, 100);
        EXPECT_EQ(waiting_->Count(), before - 1) << "the table did not see the connection end";
    }
    WaitingConnections& Waiting() { return *waiting_; }

private:
    ScratchWorkingSet scratch_;
    std::unique_ptr<WaitingConnections> waiting_;
    std::vector<int> clients_;
};

struct FloodCase {
    const char* name;
    size_t places;
    std::vector<const char*> fair;   // connected first, one connection each
    std::vector<const char*> flood;  // then connected in turn, `rounds` times over
    int rounds;
    const char* sent;  // what every connection sends first: nothing, or part of a head
};

class WaitingShares : public testing::TestWithParam<FloodCase> {};

TEST_P(WaitingShares, AFloodOfAFewNetworksClosesNoConnectionOfAnotherNetworkNorOneBelowTheLargestShare) {
    const FloodCase& c = GetParam();
    SmallTable table(c.places);
    std::vector<int> fair;
    for (const char* address : c.fair)
        fair.push_back(table.Connect(address, c.sent));
    std::map<uint32_t, int> open;  // flood connections per network, by the test's count
    size_t closedFlood = 0;
    std::vector<int> flood;
    for (int round = 0; round < c.rounds; ++round)
        for (const char* address : c.flood) {
            flood.push_back(table.Connect(address, c.sent));
            ASSERT_LE(table.Waiting().Count(), c.places);
        }
    for (int client : flood)
        closedFlood += SmallTable::Closed(client) ? 1 : 0;
    for (size_t n = 0; n < fair.size(); ++n)
        EXPECT_FALSE(SmallTable::Closed(fair[n])) << c.fair[n] << " was closed";
    // The flood filled the table and went on past it.
    EXPECT_EQ(table.Waiting().Count(), c.places);
    EXPECT_EQ(closedFlood, flood.size() + fair.size() - c.places);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(WaitingShares, WaitingShares, testing::Values(
    FloodCase{"idle connections of other networks outlast three flooding networks", 32,
              {"10.9.0.5", "10.9.0.5", "10.8.0.7", "10.7.3.1"},
              {"10.1.0.1", "10.2.0.1", "10.3.0.1"}, 100, ""},
    FloodCase{"an address below the largest share of the flooding network keeps its connection", 32,
              {"10.1.0.2", "10.9.0.5"},
              {"10.1.0.1", "10.2.0.1", "10.2.0.9"}, 100, ""},
    FloodCase{"connections whose head came in part outlast a flood of the same", 32,
              {"10.9.0.5", "10.1.0.2"},
              {"10.1.0.1", "10.2.0.1", "10.3.0.1", "10.4.0.1"}, 100, "GET / HTTP/1.1\r\nHost: x\r\n"},
    FloodCase{"the instance's own client keeps more connections than any flooding network holds", 32,
              {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1",
               "127.0.0.1", "127.0.0.1", "127.0.0.1"},
              {"10.1.0.1", "10.2.0.1", "10.3.0.1", "10.4.0.1", "10.5.0.1", "10.6.0.1", "10.7.0.1", "10.8.0.1"}, 30,
              ""},
    FloodCase{"many addresses of one network give way among themselves", 48,
              {"10.9.0.5", "10.9.0.6"},
              {"10.1.0.1", "10.1.0.2", "10.1.0.3", "10.1.0.4", "10.1.0.5", "10.1.0.6", "10.1.0.7"}, 40, ""}),
    [](const testing::TestParamInfo<FloodCase>& info) { return CaseName(info.index, info.param.name); });
// clang-format on

// Random connections from 60 addresses of 10 networks, some far busier than
// others, and random hangups, far beyond the table's size, the table full
// most of the time: below a full table every connection is kept; a full
// table closes exactly one connection for each newcomer: the newcomer
// itself only where its network and address would hold as many as any,
// else the oldest connection of an address that holds as many as any of a
// network that holds as many as any (with the newcomer), never of the
// newcomer's own address, and of its network only where its address holds
// fewer; and the table counts what the model holds.
TEST(WaitingSharesModel, AFullTableGivesWayFromTheLargestShareOverRandomRounds) {
    constexpr size_t places = 24;
    SmallTable table(places);
    std::mt19937 random(11);
    std::map<uint32_t, std::deque<int>> held;  // per address, oldest first
    size_t size = 0, displaced = 0, refused = 0;
    auto networkHeld = [&held](uint32_t network) {
        size_t count = 0;
        for (auto& one : held)
            count += NetworkOf(one.first) == network ? one.second.size() : 0;
        return count;
    };
    for (int round = 0; round < 3000; ++round) {
        if (random() % 10 < 3 && size > 0) {
            auto at = held.begin();
            std::advance(at, static_cast<long>(random() % held.size()));
            size_t which = random() % at->second.size();
            int client = at->second[which];
            at->second.erase(at->second.begin() + static_cast<long>(which));
            if (at->second.empty())
                held.erase(at);
            --size;
            table.Hangup(client);
            ASSERT_EQ(table.Waiting().Count(), size) << round;
            continue;
        }
        unsigned network = std::min(random() % 10, random() % 10);
        uint32_t address =
            inet_addr(("10." + std::to_string(network) + ".0." + std::to_string(1 + random() % 6)).c_str());
        // The shares with the newcomer.
        size_t mostHeld = 0;
        for (auto& one : held)
            mostHeld = std::max(mostHeld, networkHeld(NetworkOf(one.first)));
        size_t own = networkHeld(NetworkOf(address)) + 1;
        mostHeld = std::max(mostHeld, own);
        auto addressHeld = [&](uint32_t at) {
            auto found = held.find(at);
            return (found != held.end() ? found->second.size() : 0) + (at == address ? 1 : 0);
        };
        auto mostOf = [&](uint32_t network) {
            size_t most = network == NetworkOf(address) ? addressHeld(address) : 0;
            for (auto& one : held)
                if (NetworkOf(one.first) == network)
                    most = std::max(most, addressHeld(one.first));
            return most;
        };
        std::vector<std::pair<uint32_t, int>> before;
        for (auto& one : held)
            for (int client : one.second)
                before.emplace_back(one.first, client);
        int client = table.Connect(address);
        std::vector<std::pair<uint32_t, int>> closed;
        for (auto& one : before)
            if (SmallTable::Closed(one.second))
                closed.push_back(one);
        bool newcomerClosed = SmallTable::Closed(client);
        if (size < places) {
            ASSERT_TRUE(closed.empty() && !newcomerClosed) << "closed below a full table, round " << round;
            held[address].push_back(client);
            ++size;
        } else if (newcomerClosed) {
            ++refused;
            ASSERT_TRUE(closed.empty()) << "the newcomer was refused and another closed too, round " << round;
            ASSERT_EQ(own, mostHeld) << "a newcomer refused below its network's share, round " << round;
            ASSERT_EQ(addressHeld(address), mostOf(NetworkOf(address)))
                << "a newcomer refused below its address's share, round " << round;
        } else {
            ASSERT_EQ(closed.size(), 1u) << "a full table closed other than one connection, round " << round;
            ++displaced;
            uint32_t owner = closed[0].first;
            ASSERT_NE(owner, address) << round;
            ASSERT_EQ(held[owner].front(), closed[0].second) << "not the address's oldest, round " << round;
            size_t ownerHeld = networkHeld(NetworkOf(owner)) + (NetworkOf(owner) == NetworkOf(address) ? 1 : 0);
            ASSERT_EQ(ownerHeld, mostHeld) << "gave way below its network's share, round " << round;
            ASSERT_EQ(addressHeld(owner), mostOf(NetworkOf(owner)))
                << "gave way below its address's share, round " << round;
            if (NetworkOf(owner) != NetworkOf(address)) {
                ASSERT_GT(mostHeld, own) << round;
            } else {
                ASSERT_GT(addressHeld(owner), addressHeld(address)) << round;
            }
            held[owner].pop_front();
            if (held[owner].empty())
                held.erase(owner);
            held[address].push_back(client);
        }
        ASSERT_EQ(table.Waiting().Count(), size) << round;
    }
    // The run was full often enough to tell.
    EXPECT_GT(displaced, 300u);
    EXPECT_GT(refused, 100u);
}

}  // namespace
