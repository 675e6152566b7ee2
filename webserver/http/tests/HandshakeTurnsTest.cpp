// The turns of queued handshake steps: by network, then by address, an
// address's own steps in order; the most steps of one address and of the
// queue; and, over a long random run, that no network waits more than one
// turn of each other network while the tables are reused.
#include "testsupport/CaseName.h"
#include "webserver/http/HandshakeTurns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

uint32_t Ip(const std::string& text) {
    in_addr address = {};
    inet_pton(AF_INET, text.c_str(), &address);
    return address.s_addr;
}

// A script of "+address" (queue the next step, numbered from 0) and "-"
// (take one): the numbers taken, joined by blanks.
std::string Played(HandshakeTurns& turns, const std::string& script) {
    std::istringstream words(script);
    std::string word, taken;
    int next = 0;
    for (; words >> word;) {
        if (word[0] == '+') {
            EXPECT_EQ(turns.Push(Ip(word.substr(1)), HandshakeJob{next++, nullptr}), HandshakeQueued::Queued) << word;
            continue;
        }
        HandshakeJob job = {-1, nullptr};
        EXPECT_TRUE(turns.Pop(&job)) << script;
        taken += (taken.empty() ? "" : " ") + std::to_string(job.socket);
    }
    return taken;
}

struct TurnCase {
    const char* name;
    const char* script;
    const char* taken;
};

class HandshakeTurnOrder : public testing::TestWithParam<TurnCase> {};

TEST_P(HandshakeTurnOrder, TakesTheStepsInTurn) {
    HandshakeTurns turns(64);
    EXPECT_EQ(Played(turns, GetParam().script), GetParam().taken);
    EXPECT_EQ(turns.Size(), 0u);
    HandshakeJob job = {};
    EXPECT_FALSE(turns.Pop(&job));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(HandshakeTurns, HandshakeTurnOrder, testing::Values(
    TurnCase{"one address in order",
             "+10.0.0.1 +10.0.0.1 +10.0.0.1 - - -", "0 1 2"},
    TurnCase{"a burst of one address waits behind another network's step",
             "+10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.1.9 - - - -", "0 3 1 2"},
    TurnCase{"networks in turn, then the addresses of each",
             "+10.0.0.1 +10.0.0.1 +10.0.0.2 +10.0.0.2 +10.0.1.1 - - - - -", "0 4 2 1 3"},
    TurnCase{"an address of a busy network has its turn within it",
             "+10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.2 - - - - -", "0 4 1 2 3"},
    TurnCase{"a network that comes has the last turn of the round",
             "+10.0.0.1 +10.0.0.1 +10.0.0.1 - +10.0.1.1 +10.0.2.1 - - - -", "0 1 3 4 2"},
    TurnCase{"a network that empties leaves and comes back",
             "+10.0.0.1 +10.0.1.1 +10.0.1.1 - - - +10.0.0.1 -", "0 1 2 3"},
    TurnCase{"/24 networks: the fourth byte only names the address",
             "+10.0.0.1 +10.0.0.255 +10.0.0.1 +10.1.0.1 - - - -", "0 3 1 2"}),
    [](const testing::TestParamInfo<TurnCase>& info) { return CaseName(info.index, info.param.name); });
// clang-format on

TEST(HandshakeTurns, OneAddressQueuesAtMostItsShareAndTheQueueAtMostItsSize) {
    HandshakeTurns turns(AddressHandshakesMost + 2);
    for (size_t n = 0; n < AddressHandshakesMost; ++n)
        EXPECT_EQ(turns.Push(Ip("10.0.0.1"), HandshakeJob{static_cast<int>(n), nullptr}), HandshakeQueued::Queued);
    EXPECT_EQ(turns.Push(Ip("10.0.0.1"), HandshakeJob{99, nullptr}), HandshakeQueued::AddressFull);
    EXPECT_EQ(turns.Push(Ip("10.0.0.2"), HandshakeJob{100, nullptr}), HandshakeQueued::Queued);
    EXPECT_EQ(turns.Push(Ip("10.0.7.2"), HandshakeJob{101, nullptr}), HandshakeQueued::Queued);
    EXPECT_EQ(turns.Push(Ip("10.0.9.2"), HandshakeJob{102, nullptr}), HandshakeQueued::QueueFull);
    // A step taken makes room for the address again.
    HandshakeJob job = {};
    ASSERT_TRUE(turns.Pop(&job));
    EXPECT_EQ(job.socket, 0);
    EXPECT_EQ(turns.Push(Ip("10.0.0.1"), HandshakeJob{103, nullptr}), HandshakeQueued::Queued);
    EXPECT_EQ(turns.Size(), AddressHandshakesMost + 2);
}

// Random steps from 300 addresses of 12 networks, queued and taken in
// random order far beyond the tables' size: each step comes out once, an
// address's in order, and while a network has steps queued every other
// network has at most one turn between two of its own.
TEST(HandshakeTurns, NoNetworkWaitsMoreThanOneTurnOfEachOther) {
    constexpr size_t most = 256;
    HandshakeTurns turns(most);
    std::mt19937 random(7);
    std::map<uint32_t, std::vector<int>> queued;             // per address, in order
    std::map<uint32_t, std::map<uint32_t, int>> turnsSince;  // network -> other network -> turns
    auto networkOf = [](uint32_t address) { return address & htonl(0xFFFFFF00u); };
    int next = 0;
    for (int round = 0; round < 20000; ++round) {
        if (random() % 2 == 0 || turns.Size() == 0) {
            uint32_t address = Ip("10." + std::to_string(random() % 12) + ".0." + std::to_string(random() % 25));
            HandshakeQueued expected = queued[address].size() >= AddressHandshakesMost ? HandshakeQueued::AddressFull
                                       : turns.Size() >= most                          ? HandshakeQueued::QueueFull
                                                                                       : HandshakeQueued::Queued;
            ASSERT_EQ(turns.Push(address, HandshakeJob{next, nullptr}), expected) << round;
            if (expected == HandshakeQueued::Queued) {
                if (queued[address].empty())
                    turnsSince[networkOf(address)].clear();
                queued[address].push_back(next++);
            }
            continue;
        }
        HandshakeJob job = {};
        ASSERT_TRUE(turns.Pop(&job));
        uint32_t owner = 0;
        for (auto& address : queued)
            if (!address.second.empty() && address.second.front() == job.socket)
                owner = address.first;
        ASSERT_NE(owner, 0u) << "step " << job.socket << " out of order or twice, round " << round;
        queued[owner].erase(queued[owner].begin());
        uint32_t network = networkOf(owner);
        turnsSince[network].clear();
        for (auto& waiting : turnsSince) {
            if (waiting.first == network)
                continue;
            bool hasSteps = false;
            for (auto& address : queued)
                hasSteps |= networkOf(address.first) == waiting.first && !address.second.empty();
            if (hasSteps) {
                ASSERT_LE(++waiting.second[network], 1) << "round " << round;
            }
        }
    }
    while (turns.Size() > 0) {
        HandshakeJob job = {};
        ASSERT_TRUE(turns.Pop(&job));
    }
}

}  // namespace
