// The installation's secret files in the base directory: 64 hexadecimal
// digits (32 random bytes), mode 0600, owned by this user, made once by the
// first process that needs one and read by every server process of the
// installation.
#pragma once

struct WorkingSet;

constexpr int SecretFileDigits = 64;

// Reads the named file of the instance's base directory into `out` (65
// bytes), making it when missing or unfit; false (and `out` empty) when it
// can be neither read nor made. Told once (TellStartProblem) with the file
// and its cause: an unfit file that is replaced with `lost`, what the user
// loses with the old secret; a file that cannot be read nor made (a
// directory in its place, a read-only disk) with `instead`, what the process
// does without it.
bool LoadSecretFile(const WorkingSet* ws, const char* fileName, char* out, const char* lost, const char* instead);
