// The installation's forwarding secret: requests that one server process
// forwards to another carry it (header ForwardingKeyHeader), and forwarding
// headers count only on requests from a local peer that present it. It
// lives in "forward.key" in the base directory, mode 0600, made at the
// first start.
#pragma once

struct WorkingSet;

constexpr const char* ForwardingSecretFile = "forward.key";
constexpr int ForwardingSecretLength = 64;  // hexadecimal digits

// Reads the secret into the working set, making the file when missing;
// false when it can be neither read nor made: the process's instances then
// share a key of their own, which no other process holds.
bool LoadForwardingSecret(WorkingSet* ws);
// True when the text is the secret.
bool ForwardingSecretMatches(const WorkingSet* ws, const char* text);
