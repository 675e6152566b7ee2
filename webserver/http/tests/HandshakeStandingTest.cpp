// The standing of client addresses by their handshakes: an address that
// abandons its handshakes becomes doubtful, one that finishes them (a
// crowd behind one address) does not, and what an address did stops
// counting within seconds.
#include "testsupport/CaseName.h"
#include "webserver/http/HandshakeStanding.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

struct StandingCase {
    const char* name;
    int finished, abandoned;  // by the address at time 0
    int64_t askedAt;          // milliseconds later
    bool doubtful;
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
    EXPECT_FALSE(standing.Doubtful(neighbour, start + c.askedAt)) << "an address of its own";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(HandshakeStanding, HandshakeStandingCases, testing::Values(
    StandingCase{"an address never seen", 0, 0, 0, false},
    StandingCase{"a browser that dropped a hello or two", 20, 2, 0, false},
    StandingCase{"a flood of hellos never finished", 0, 4000, 0, true},
    StandingCase{"a flood a few seconds on", 0, 4000, 3 * StandingHalfLife, true},
    StandingCase{"a flood forgotten", 0, 4000, 12 * StandingHalfLife, false},
    StandingCase{"a crowd that finishes its handshakes", 200, 30, 0, false},
    StandingCase{"more abandoned than finished", 10, 40, 0, true}),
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

}  // namespace
