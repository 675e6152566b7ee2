// Failed logins per client address: after a few failures in a row an
// address must wait before its next login is checked, a wait that doubles
// with each further failure up to a longest one; a login that succeeds
// clears the address. Logins posted while an address waits are refused at
// once, unchecked, so that nobody can try passwords faster and no request
// thread waits. Addresses not heard of for an hour are forgotten; a fixed
// table holds at most 16,384 of them, the least recently heard of giving
// way.
//
// Beside that, all addresses together have a budget of password checks a
// second: a login beyond it is refused at once, unchecked, so that many
// addresses together cannot try passwords faster either. The budget counts
// guesses, not users: a check taken by an address that has missed (made a
// login, checked or refused by the budget, since its last success) must
// leave part of the budget, 3/10 of it after fewer misses than the free
// failures and 6/10 after more, so that guessing addresses, however many,
// leave room for an address that has not missed. The wrong passwords and
// budget refusals of a network (the address's /24) are counted too, in a
// fixed table of 4,096 networks: an address not heard of before whose
// network has missed at all leaves 3/10, so that guesses rotated through
// more addresses than the table holds cannot each pass for a first try; a
// flood from fewer networks than the table holds takes the kept part only
// with the first wrong password of each network. A success takes back the
// misses its address counted for its network. The callers leave the
// local host outside the budget, and a browser that logged in before while
// its address has not missed: one login outside the budget per address
// and success.
#pragma once

#include <cstdint>

struct LoginBackoffSettings {
    uint32_t FreeFailures;        // failures in a row before the first wait, 5
    uint32_t FirstWaitSeconds;    // 1
    uint32_t LongestWaitSeconds;  // 60
    uint32_t ChecksPerSecond;     // password checks of all addresses together, 10
};

// Fields of 0 take the defaults; every address is forgotten and the budget
// is full again (tests).
void SetLoginBackoff(const LoginBackoffSettings& settings);
// The clock of the budget and the waits, in milliseconds (a steady clock
// unless a test sets another; none restores it).
using LoginClock = int64_t (*)();
void SetLoginClock(LoginClock clock);
// Takes one password check for a login from the address (IPv4, network
// order): false when none is left for it. Either way the login is a miss
// of the address until it succeeds.
bool TakeLoginCheck(uint32_t address);
// For the login of a browser whose cookie names a logged-in user: true
// when the address has not missed, and the login is a miss of the address
// until it succeeds; false when it has, and the login goes to the budget.
bool TakeLoggedInCheck(uint32_t address);
// Seconds the address (IPv4, network order) must still wait before a login
// from it is checked; 0 when it may log in now.
uint32_t LoginWaitSeconds(uint32_t address);
void LoginFailed(uint32_t address);
void LoginSucceeded(uint32_t address);
