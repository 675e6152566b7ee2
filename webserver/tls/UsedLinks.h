// Single-login links bind one session each: a link once used is
// remembered for KeyExpirationMins (also while key expiration is off), and
// the same link again within that time is refused.
#pragma once

#include <ctime>

struct WorkingSet;

struct UsedLink {
    UsedLink* Next;
    unsigned char Digest[32];  // SHA-256 of the link's signature
    time_t Until;
};

// True when the signature is new (it is remembered from now on); false
// when a link of that signature was used within the time.
bool ClaimSingleLoginLink(WorkingSet* ws, const char* signature);
