// The budget of password checks and the per-address waits under guesses
// from many addresses, in-process on a clock the test turns: the logins of
// other addresses still find room, and the wrong passwords checked stay
// within the budget.
#include "webserver/services/users/LoginBackoff.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <vector>

namespace {

std::atomic<int64_t> milliseconds{7200000};
int64_t TurnedClock() { return milliseconds.load(); }

enum class Outcome { Waiting, OverBudget, Checked };

class LoginBudget : public ::testing::Test {
protected:
    void SetUp() override {
        SetLoginClock(TurnedClock);
        SetLoginBackoff({});
    }
    void TearDown() override {
        SetLoginClock(nullptr);
        SetLoginBackoff({});
    }
    // One login as the login page makes it: the address's wait, the
    // budget, then the password's outcome.
    static Outcome Attempt(uint32_t address, bool rightPassword) {
        if (LoginWaitSeconds(address))
            return Outcome::Waiting;
        if (!TakeLoginCheck(address))
            return Outcome::OverBudget;
        if (rightPassword)
            LoginSucceeded(address);
        else
            LoginFailed(address);
        return Outcome::Checked;
    }
    static uint32_t Address(uint32_t net, uint32_t host) { return htonl(0x0a000000u | net << 16 | host); }
};

// Guessers at 100 a second, round robin over their addresses, for three
// minutes. Once each guessing address has been seen missing a few times
// (for 1,000 addresses at 100 a second: after 50 s), a fresh address logs
// in at its first try and one that mistyped once at its second, every
// ten seconds; the wrong passwords checked stay within 10 a second.
TEST_F(LoginBudget, GuessesFromManyAddressesLeaveRoomForTheOthers) {
    for (uint32_t guessers : {50u, 1000u}) {
        SetLoginBackoff({});
        const int64_t start = milliseconds.load(), seconds = 180, warmUp = 60;
        uint64_t checkedWrong = 0, guesses = 0;
        uint32_t others = 0;
        for (int64_t tick = 0; tick < seconds * 100; ++tick) {
            milliseconds = start + tick * 10;
            if (Attempt(Address(1, static_cast<uint32_t>(tick % guessers)), false) == Outcome::Checked)
                ++checkedWrong;
            ++guesses;
            if (tick % 1000 != 999 || tick < warmUp * 100)
                continue;
            ++others;
            EXPECT_EQ(Attempt(Address(2, others), true), Outcome::Checked) << guessers << " at " << tick / 100;
            uint32_t mistyped = Address(3, others);
            if (Attempt(mistyped, false) == Outcome::Checked)
                ++checkedWrong;
            EXPECT_EQ(Attempt(mistyped, true), Outcome::Checked) << guessers << " at " << tick / 100;
        }
        milliseconds = start + seconds * 1000;
        // A full budget to begin with, then 10 a second.
        EXPECT_LE(checkedWrong, 10u + 10u * seconds) << guessers;
        EXPECT_GT(checkedWrong, 0u) << guessers;
        EXPECT_EQ(guesses, static_cast<uint64_t>(seconds) * 100);
        EXPECT_EQ(others, 12u);
    }
}

// Guessers rotating through 8,000 addresses spread over the 256 networks of
// one /16 at 100 a second, each address back after 80 s: more addresses
// than a table could keep for each to be known again. Counted by their
// networks as well, they leave a fresh address its first try every ten
// seconds once each network has missed a few times (after 13 s), all from
// one network, which right passwords never mark; the wrong passwords
// checked stay within 10 a second.
TEST_F(LoginBudget, GuessesRotatedThroughASlash16LeaveAFreshAddressItsFirstTry) {
    const int64_t start = milliseconds.load(), seconds = 600, warmUp = 20;
    const uint32_t rotating = 8000;
    uint64_t checkedWrong = 0;
    uint32_t fresh = 0;
    for (int64_t tick = 0; tick < seconds * 100; ++tick) {
        milliseconds = start + tick * 10;
        uint32_t n = static_cast<uint32_t>(tick) % rotating;
        if (Attempt(Address(1, (n % 256) << 8 | n / 256), false) == Outcome::Checked)
            ++checkedWrong;
        if (tick % 1000 != 999 || tick < warmUp * 100)
            continue;
        ++fresh;
        EXPECT_EQ(Attempt(Address(2, fresh), true), Outcome::Checked) << "at " << tick / 100;
    }
    EXPECT_LE(checkedWrong, 10u + 10u * seconds);
    EXPECT_GT(checkedWrong, 0u);
    EXPECT_EQ(fresh, 58u);
}

// The addresses of one network logging in together, their passwords not
// yet checked, are no guesses of the network: a fresh address of it takes
// the budget's last check.
TEST_F(LoginBudget, LoginsOfOneNetworkTakenTogetherLeaveItUnmarked) {
    for (uint32_t host = 1; host <= 9; ++host)
        EXPECT_TRUE(TakeLoginCheck(Address(5, host))) << host;
    EXPECT_TRUE(TakeLoginCheck(Address(5, 10)));
    for (uint32_t host = 1; host <= 10; ++host)
        LoginSucceeded(Address(5, host));
    EXPECT_FALSE(TakeLoginCheck(Address(5, 11)));
}

// An address that keeps missing cannot take the part of the budget kept
// for the others, however fast the budget fills; a fresh address takes
// the last check. A success makes an address fresh again.
TEST_F(LoginBudget, MissesDecideHowMuchOfTheBudgetAnAddressMayTake) {
    SetLoginBackoff({3, 1, 1, 10});
    const uint32_t guesser = Address(1, 1), fresh = Address(2, 1);
    // The free failures go first; then the waits hold the guesser back.
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(Attempt(guesser, false), Outcome::Checked) << n;
    EXPECT_EQ(Attempt(guesser, false), Outcome::Waiting);
    // After its wait, with the budget full again, the guesser takes it down
    // to the 6 checks that stay for the others.
    milliseconds += 1000;
    int taken = 0;
    for (int n = 0; n < 20; ++n) {
        taken += TakeLoginCheck(guesser) ? 1 : 0;
    }
    EXPECT_EQ(taken, 4);
    // Fresh addresses, each of a network of its own, take those six.
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(Attempt(Address(3 + static_cast<uint32_t>(n), 1), n == 5), Outcome::Checked) << n;
    EXPECT_EQ(Attempt(fresh, true), Outcome::OverBudget);
    // A budget refusal is a miss too: the fresh address, refused once, must
    // now leave 3 checks.
    milliseconds += 300;
    EXPECT_EQ(Attempt(fresh, true), Outcome::OverBudget);
    milliseconds += 100;
    EXPECT_EQ(Attempt(fresh, true), Outcome::Checked);
    // Its success made it fresh again: it takes the last check.
    EXPECT_EQ(Attempt(fresh, true), Outcome::Checked);
    EXPECT_EQ(Attempt(fresh, true), Outcome::Checked);
    EXPECT_EQ(Attempt(fresh, true), Outcome::Checked);
    EXPECT_EQ(Attempt(fresh, true), Outcome::OverBudget);
}

// Wrong logins at 500 a second from ever-new addresses, rotated through
// 512, 2,048, 4,000 and 4,096 networks drawn at random from the /24s of
// 10.0.0.0/8 (no more networks than the table holds, however they hash),
// for two minutes each. Once each of those networks has missed (its first
// login, which cannot be told from anyone's first login) and the budget
// has filled for a second, a first login from a fresh address of another
// network, five a second, is checked every time; the wrong passwords
// checked stay within 10 a second.
TEST_F(LoginBudget, AFloodFromNoMoreNetworksThanTheTableHoldsNeverRefusesAFreshAddressItsFirstLogin) {
    for (uint32_t networks : {512u, 2048u, 4000u, 4096u}) {
        SetLoginBackoff({});
        const int64_t start = milliseconds.load(), seconds = 120, tick = 2;
        auto flooder = [](uint32_t network, uint32_t host) { return htonl((10u << 24) + (network << 8) + host); };
        std::mt19937 random(110 + networks);
        std::vector<uint32_t> order(65536);
        for (uint32_t n = 0; n < order.size(); ++n)
            order[n] = n;
        std::shuffle(order.begin(), order.end(), random);
        order.resize(networks);
        uint64_t checkedWrong = 0, floods = 0;
        uint32_t fresh = 0, refused = 0;
        for (int64_t at = 0; at < seconds * 1000; at += tick, ++floods) {
            milliseconds = start + at;
            uint32_t network = order[floods % networks];
            if (Attempt(flooder(network, 1 + static_cast<uint32_t>(random() % 254)), false) == Outcome::Checked)
                ++checkedWrong;
            if (floods < networks + static_cast<uint64_t>(1000 / tick) || floods % 100 != 0)
                continue;
            ++fresh;
            uint32_t address = htonl(172u << 24 | 16u << 16 | (fresh % 65536) << 8 | 1u);
            if (Attempt(address, true) != Outcome::Checked && ++refused <= 5)
                ADD_FAILURE() << networks << " networks: a fresh address refused at " << at / 1000.0 << " s";
        }
        milliseconds = start + seconds * 1000;
        EXPECT_EQ(refused, 0u) << networks << " networks, of " << fresh;
        EXPECT_GT(fresh, 300u) << networks;
        EXPECT_LE(checkedWrong, 10u + 10u * seconds) << networks;
        EXPECT_GT(checkedWrong, 0u) << networks;
    }
}

// Beyond the networks the table holds (8,192 networks, each address new)
// the fresh addresses' share is not kept (the documented limit), but the
// budget still is: the wrong passwords checked stay within 10 a second.
TEST_F(LoginBudget, AFloodFromMoreNetworksThanTheTableHoldsStaysWithinTheBudget) {
    const int64_t start = milliseconds.load(), seconds = 120, tick = 3;
    std::mt19937 random(4096);
    uint64_t checkedWrong = 0;
    for (int64_t at = 0; at < seconds * 1000; at += tick) {
        milliseconds = start + at;
        uint32_t network = static_cast<uint32_t>(random() % 8192);
        if (Attempt(htonl((10u << 24) + (network << 8) + 1u + static_cast<uint32_t>(random() % 254)), false) ==
            Outcome::Checked)
            ++checkedWrong;
    }
    EXPECT_LE(checkedWrong, 10u + 10u * seconds);
    EXPECT_GE(checkedWrong, 10u * seconds / 2);
}

// A full address table (16,384 addresses) gives up the address whose last
// miss is the oldest for a newcomer: the addresses that missed since keep
// their waits, the one that missed last among them, and one missed again
// counts from its new miss.
TEST_F(LoginBudget, AFullAddressTableGivesUpTheAddressThatMissedLongestAgo) {
    constexpr uint32_t TableHolds = 16384;
    SetLoginBackoff({1, 60, 600, 10});
    auto address = [](uint32_t n) { return Address(n / 256, n % 256); };
    for (uint32_t n = 0; n < TableHolds; ++n) {
        milliseconds += 1;
        LoginFailed(address(n));
    }
    // The first address misses again: the second is now the oldest.
    milliseconds += 1;
    LoginFailed(address(0));
    ASSERT_GT(LoginWaitSeconds(address(1)), 0u);
    const uint32_t newcomer = htonl(0xAC100001u);
    LoginFailed(newcomer);
    EXPECT_GT(LoginWaitSeconds(newcomer), 0u);
    EXPECT_EQ(LoginWaitSeconds(address(1)), 0u) << "the oldest miss gave way";
    EXPECT_GT(LoginWaitSeconds(address(0)), 0u) << "missed again: kept";
    EXPECT_GT(LoginWaitSeconds(address(2)), 0u);
    EXPECT_GT(LoginWaitSeconds(address(TableHolds - 1)), 0u) << "the latest miss is kept";
}

}  // namespace
