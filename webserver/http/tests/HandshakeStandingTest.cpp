// The standing of client addresses by their handshakes: an address that
// abandons its handshakes becomes doubtful, one that finishes them (a
// crowd behind one address) is proven, what an address did fades, and an
// address that floods from the slot of a proven one does not push it out.
#include "testsupport/CaseName.h"
#include "webserver/http/HandshakeStanding.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

struct StandingCase {
    const char* name;
    int finished, abandoned;  // by the address at time 0
    int64_t askedAt;          // milliseconds later
    bool doubtful, proven;
};

class HandshakeStandingCases : public testing::TestWithParam<StandingCase> {};

TEST_P(HandshakeStandingCases, AnAddressIsDoubtfulWhileItAbandonsMoreThanItFinishes) {
    const StandingCase& c = GetParam();
    HandshakeStanding standing;
    uint32_t address = inet_addr("10.1.2.3"), neighbour = inet_addr("10.1.2.4");
    constexpr int64_t start = 1000000;
    for (int n = 0; n < c.finished; ++n)
        standing.Finished(address, start);
    for (int n = 0; n < c.abandoned; ++n)
        standing.Abandoned(address, start);
    EXPECT_EQ(standing.Doubtful(address, start + c.askedAt), c.doubtful);
    EXPECT_EQ(standing.Proven(address, start + c.askedAt), c.proven);
    EXPECT_FALSE(standing.Doubtful(neighbour, start + c.askedAt)) << "an address of its own";
    EXPECT_FALSE(standing.Proven(neighbour, start + c.askedAt)) << "an address of its own";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(HandshakeStanding, HandshakeStandingCases, testing::Values(
    StandingCase{"an address never seen", 0, 0, 0, false, false},
    StandingCase{"a browser that dropped a hello or two", 20, 2, 0, false, true},
    StandingCase{"one hello abandoned", 0, 1, 0, false, false},
    StandingCase{"a flood of hellos never finished", 0, 4000, 0, true, false},
    StandingCase{"a flood a few half-lives on", 0, 4000, 3 * StandingHalfLife, true, false},
    StandingCase{"a flood forgotten", 0, 4000, 12 * StandingHalfLife, false, false},
    StandingCase{"a crowd that finishes its handshakes", 200, 30, 0, false, true},
    StandingCase{"a client that finished long ago", 20, 0, 6 * StandingHalfLife, false, false},
    StandingCase{"more abandoned than finished", 10, 40, 0, true, false}),
    [](const testing::TestParamInfo<StandingCase>& info) { return CaseName(info.index, info.param.name); });
// clang-format on

// An address that floods and then finishes its handshakes gets its claim
// back; another address keeps its own standing throughout.
TEST(HandshakeStanding, FinishedHandshakesWinTheClaimBack) {
    HandshakeStanding standing;
    uint32_t flooding = inet_addr("10.5.0.1"), crowd = inet_addr("10.6.0.1");
    for (int n = 0; n < 50; ++n) {
        standing.Abandoned(flooding, n);
        standing.Finished(crowd, n);
    }
    EXPECT_TRUE(standing.Doubtful(flooding, 60));
    EXPECT_FALSE(standing.Doubtful(crowd, 60));
    for (int n = 0; n < 60; ++n)
        standing.Finished(flooding, 100 + n);
    EXPECT_FALSE(standing.Doubtful(flooding, 200));
}

// Addresses that share a slot of the table: a flooding one does not take
// the place of a proven one, and is as an address never seen.
TEST(HandshakeStanding, AFloodOfManyAddressesLeavesTheProvenOnesTheirStanding) {
    HandshakeStanding standing;
    uint32_t proven = inet_addr("10.7.7.7");
    for (int n = 0; n < 20; ++n)
        standing.Finished(proven, n);
    for (uint32_t n = 0; n < 4 * StandingPlaces; ++n)
        for (int k = 0; k < 3; ++k)
            standing.Abandoned(htonl((10u << 24) | (100u << 16) | n), 100);
    EXPECT_TRUE(standing.Proven(proven, 200));
    EXPECT_FALSE(standing.Doubtful(proven, 200));
}

}  // namespace
