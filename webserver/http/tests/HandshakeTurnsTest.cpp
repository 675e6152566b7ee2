// The turns of queued handshake steps: by network, then by address, an
// address's own steps in order; a full queue that gives way from the
// network and address that hold the most, and only there; and, over a
// long random run against a model of the shares, that no network waits
// more than one turn of each other network while the tables are reused.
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
// (take one): the numbers taken, and for a step that did not simply queue
// "x" and the step that gave way for it or "!" and its own number (refused),
// joined by blanks.
std::string Played(HandshakeTurns& turns, const std::string& script) {
    std::istringstream words(script);
    std::string word, taken;
    int next = 0;
    auto tell = [&taken](const std::string& what) { taken += (taken.empty() ? "" : " ") + what; };
    for (; words >> word;) {
        if (word[0] == '+') {
            HandshakeJob displaced = {-1, nullptr};
            int number = next++;
            switch (turns.Push(Ip(word.substr(1)), HandshakeJob{number, nullptr}, &displaced)) {
            case HandshakeQueued::Queued: break;
            case HandshakeQueued::Displaced: tell("x" + std::to_string(displaced.socket)); break;
            case HandshakeQueued::QueueFull: tell("!" + std::to_string(number)); break;
            }
            continue;
        }
        HandshakeJob job = {-1, nullptr};
        EXPECT_TRUE(turns.Pop(&job)) << script;
        tell(std::to_string(job.socket));
    }
    return taken;
}

struct TurnCase {
    const char* name;
    size_t size;  // of the queue
    const char* script;
    const char* taken;
};

class HandshakeTurnOrder : public testing::TestWithParam<TurnCase> {};

TEST_P(HandshakeTurnOrder, TakesTheStepsInTurn) {
    HandshakeTurns turns(GetParam().size);
    EXPECT_EQ(Played(turns, GetParam().script), GetParam().taken);
    EXPECT_EQ(turns.Size(), 0u);
    HandshakeJob job = {};
    EXPECT_FALSE(turns.Pop(&job));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(HandshakeTurns, HandshakeTurnOrder, testing::Values(
    TurnCase{"one address in order", 64,
             "+10.0.0.1 +10.0.0.1 +10.0.0.1 - - -", "0 1 2"},
    TurnCase{"a burst of one address waits behind another network's step", 64,
             "+10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.1.9 - - - -", "0 3 1 2"},
    TurnCase{"networks in turn, then the addresses of each", 64,
             "+10.0.0.1 +10.0.0.1 +10.0.0.2 +10.0.0.2 +10.0.1.1 - - - - -", "0 4 2 1 3"},
    TurnCase{"an address of a busy network has its turn within it", 64,
             "+10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.2 - - - - -", "0 4 1 2 3"},
    TurnCase{"a network that comes has the last turn of the round", 64,
             "+10.0.0.1 +10.0.0.1 +10.0.0.1 - +10.0.1.1 +10.0.2.1 - - - -", "0 1 3 4 2"},
    TurnCase{"a network that empties leaves and comes back", 64,
             "+10.0.0.1 +10.0.1.1 +10.0.1.1 - - - +10.0.0.1 -", "0 1 2 3"},
    TurnCase{"/24 networks: the fourth byte only names the address", 64,
             "+10.0.0.1 +10.0.0.255 +10.0.0.1 +10.1.0.1 - - - -", "0 3 1 2"},
    TurnCase{"below a full queue one address queues every step", 20,
             "+10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 "
             "+10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 "
             "- - - - - - - - - - - - - - - - - - - -",
             "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19"},
    TurnCase{"full: the network that holds every step refuses its next", 3,
             "+10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 - - -", "!3 0 1 2"},
    TurnCase{"full: another network's step takes the place of the largest one's newest", 3,
             "+10.0.0.1 +10.0.0.1 +10.0.1.1 +10.0.2.1 - - -", "x1 0 2 3"},
    TurnCase{"full: the largest network gives way even where it came first", 4,
             "+10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.1.1 +10.0.1.1 - - - -", "x2 0 3 1 4"},
    TurnCase{"full: within the largest network the address that holds the most gives way", 4,
             "+10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.2 +10.0.1.1 - - - -", "x2 0 4 3 1"},
    TurnCase{"full: an address of the largest network takes the place of its neighbour's newest", 4,
             "+10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.2 - - - -", "x3 0 4 1 2"},
    TurnCase{"full: a step of an address that holds as many as any is refused", 2,
             "+10.0.0.1 +10.0.0.2 +10.0.0.1 - -", "!2 0 1"},
    TurnCase{"full: networks that hold as many keep their steps", 2,
             "+10.0.0.1 +10.0.1.1 +10.0.2.1 - -", "!2 0 1"},
    TurnCase{"full: a network below the largest displaces until it holds as many", 6,
             "+10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.0.1 +10.0.1.1 +10.0.1.1 +10.0.1.1 +10.0.1.1 "
             "- - - - - -", "x5 x4 x3 !9 0 6 1 7 2 8"},
    TurnCase{"full: the queue taken in turn after steps gave way", 3,
             "+10.0.0.1 +10.0.0.2 +10.0.0.1 +10.0.1.1 - +10.0.1.1 - - -", "x2 0 3 1 4"}),
    [](const testing::TestParamInfo<TurnCase>& info) { return CaseName(info.index, info.param.name); });
// clang-format on

// Random steps from 300 addresses of 12 networks, some far busier than
// others, queued and taken in random order far beyond the tables' size,
// the queue full most of the time: each step comes out once, an address's
// in order; below a full queue every step is queued; a full queue gives way
// only from a network that holds as many as any (with the step that came),
// within it from an address that holds as many as any, its newest step,
// and refuses a step only where its own network and address are those;
// and while a network has steps queued every other network has at most one
// turn between two of its own.
TEST(HandshakeTurns, AFullQueueGivesWayFromTheLargestShareAndNoNetworkWaitsMoreThanOneTurnOfEachOther) {
    constexpr size_t most = 256;
    HandshakeTurns turns(most);
    std::mt19937 random(7);
    std::map<uint32_t, std::vector<int>> queued;             // per address, in order
    std::map<uint32_t, std::map<uint32_t, int>> turnsSince;  // network -> other network -> turns
    auto networkOf = [](uint32_t address) { return address & htonl(0xFFFFFF00u); };
    size_t size = 0, displacedCount = 0, refusedCount = 0;
    int next = 0;
    for (int round = 0; round < 40000; ++round) {
        if (random() % 5 < 3 || size == 0) {
            unsigned network = std::min(random() % 12, random() % 12);
            uint32_t address = Ip("10." + std::to_string(network) + ".0." + std::to_string(random() % 25));
            // The shares with the step that came.
            std::map<uint32_t, size_t> held;
            for (auto& one : queued)
                held[networkOf(one.first)] += one.second.size();
            ++held[networkOf(address)];
            size_t mostHeld = 0;
            for (auto& one : held)
                mostHeld = std::max(mostHeld, one.second);
            auto addressHeld = [&](uint32_t at) { return queued[at].size() + (at == address ? 1 : 0); };
            size_t mostOfNetwork = 0;
            for (auto& one : queued)
                if (networkOf(one.first) == networkOf(address))
                    mostOfNetwork = std::max(mostOfNetwork, addressHeld(one.first));
            mostOfNetwork = std::max(mostOfNetwork, addressHeld(address));
            HandshakeJob displaced = {-1, nullptr};
            HandshakeQueued result = turns.Push(address, HandshakeJob{next, nullptr}, &displaced);
            if (size < most) {
                ASSERT_EQ(result, HandshakeQueued::Queued) << round;
            } else if (result == HandshakeQueued::QueueFull) {
                ++refusedCount;
                ASSERT_EQ(held[networkOf(address)], mostHeld)
                    << "a step refused below its network's share, round " << round;
                ASSERT_EQ(addressHeld(address), mostOfNetwork)
                    << "a step refused below its address's share, round " << round;
                continue;
            } else {
                ASSERT_EQ(result, HandshakeQueued::Displaced) << round;
                ++displacedCount;
                uint32_t owner = 0;
                for (auto& one : queued)
                    if (!one.second.empty() && one.second.back() == displaced.socket)
                        owner = one.first;
                ASSERT_NE(owner, 0u) << "step " << displaced.socket << " gave way but was not an address's newest";
                ASSERT_NE(owner, address) << round;
                ASSERT_EQ(held[networkOf(owner)], mostHeld) << "gave way below its network's share, round " << round;
                size_t mostOfOwners = 0;
                for (auto& one : queued)
                    if (networkOf(one.first) == networkOf(owner))
                        mostOfOwners = std::max(mostOfOwners, addressHeld(one.first));
                ASSERT_EQ(addressHeld(owner), mostOfOwners) << "gave way below its address's share, round " << round;
                if (networkOf(owner) != networkOf(address)) {
                    ASSERT_GT(mostHeld, held[networkOf(address)]) << round;
                } else {
                    ASSERT_GT(mostOfOwners, addressHeld(address)) << round;
                }
                queued[owner].pop_back();
                --size;
            }
            if (queued[address].empty())
                turnsSince[networkOf(address)].clear();
            queued[address].push_back(next++);
            ++size;
            ASSERT_EQ(turns.Size(), size);
            continue;
        }
        HandshakeJob job = {};
        ASSERT_TRUE(turns.Pop(&job));
        --size;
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
    // The run was full often enough to tell.
    EXPECT_GT(displacedCount, 1000u);
    EXPECT_GT(refusedCount, 100u);
    while (turns.Size() > 0) {
        HandshakeJob job = {};
        ASSERT_TRUE(turns.Pop(&job));
        ASSERT_NE(job.socket, -1);
        --size;
    }
    EXPECT_EQ(size, 0u);
}

}  // namespace
