// The key that signs the session tokens this installation issues: a secret
// file of the base directory, so that every server process of the
// installation can check the tokens of the others.
#pragma once

struct WorkingSet;

constexpr const char* SessionKeyFile = "session.key";
constexpr int SessionKeyBytes = 32;

// Reads the key into the working set, making the file when missing. When
// it can be neither read nor made the instance signs with a random key of
// its own: its tokens then hold only until it stops. False in that case.
bool LoadSessionKey(WorkingSet* ws);
