// Failed logins per client address: after a few failures in a row an
// address must wait before its next login is checked, a wait that doubles
// with each further failure up to a longest one; a login that succeeds
// clears the address. Logins posted while an address waits are refused at
// once, unchecked, so that nobody can try passwords faster and no request
// thread waits. Addresses not heard of for an hour are forgotten; the table
// holds at most 4096.
#pragma once

#include <cstdint>

struct LoginBackoffSettings {
    uint32_t FreeFailures;        // failures in a row before the first wait, 5
    uint32_t FirstWaitSeconds;    // 1
    uint32_t LongestWaitSeconds;  // 60
};

// Fields of 0 take the defaults; every address is forgotten (tests).
void SetLoginBackoff(const LoginBackoffSettings& settings);
// Seconds the address (IPv4, network order) must still wait before a login
// from it is checked; 0 when it may log in now.
uint32_t LoginWaitSeconds(uint32_t address);
void LoginFailed(uint32_t address);
void LoginSucceeded(uint32_t address);
