// Failed logins per client address: after a few failures in a row an
// address must wait before its next login is checked, a wait that doubles
// with each further failure up to a longest one; a login that succeeds
// clears the address. Logins posted while an address waits are refused at
// once, unchecked, so that nobody can try passwords faster and no request
// thread waits. Addresses not heard of for an hour are forgotten; the table
// holds at most 4096.
//
// Beside that, all addresses together have a budget of password checks a
// second: a login beyond it is refused at once, unchecked, so that many
// addresses together cannot try passwords faster either.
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
// The clock of the budget, in milliseconds (a steady clock unless a test
// sets another; none restores it).
using LoginClock = int64_t (*)();
void SetLoginClock(LoginClock clock);
// Takes one password check from the budget: false when none is left.
// `report` is set for the first refusal of each minute, which the caller
// writes to the event log; the others go unlogged.
bool TakeLoginCheck(bool* report);
// Seconds the address (IPv4, network order) must still wait before a login
// from it is checked; 0 when it may log in now.
uint32_t LoginWaitSeconds(uint32_t address);
void LoginFailed(uint32_t address);
void LoginSucceeded(uint32_t address);
