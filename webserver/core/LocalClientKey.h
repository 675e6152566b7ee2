// The local client key: the web daemon makes a new random key at each start
// and writes it to "local.key" in its base directory (mode 0600, readable
// only by the daemon's own user). The command-line program of the same user
// reads it and sends it in the LocalClientKeyHeader header with its
// requests; such a request from 127.0.0.1 is served as the local
// administrator. No ini setting changes for it, and nothing else may read
// the key. Also the daemon's in-memory local access of the console
// environments.
#pragma once

#include <string>

constexpr const char* LocalClientKeyFile = "local.key";
constexpr const char* LocalClientKeyHeader = "Tresko-Local-Key";
constexpr size_t LocalClientKeyLength = 64;  // hexadecimal digits

// Makes a new key, writes it to the base directory's key file (a temporary
// file renamed over the old one) and makes it the key this process's
// servers accept. False when no random bytes or no file could be had; the
// process then accepts no key.
bool CreateLocalClientKey(const std::string& baseDirectory);
// The key of the base directory's key file, or empty when the file is
// missing, not a plain file of this user with mode 0600, or not a key.
std::string ReadLocalClientKey(const std::string& baseDirectory);
// "The key file <path> cannot be written (<cause>)": the first words of
// what the daemon and the command line say of a key file that cannot be
// written, `error` being errno's cause.
std::string UnwritableKeyFileText(const std::string& baseDirectory, int error);
// Why the base directory's key file gives this user no key: one sentence
// naming the file, empty when it holds a key of this user; `missing` only
// for a file that is not there although the directory could take it (no
// daemon of this directory wrote it). A file the daemon could not have
// written is told with UnwritableKeyFileText.
struct KeyFileFault {
    std::string text;
    bool missing = false;
};
KeyFileFault LocalClientKeyFault(const std::string& baseDirectory);
// Removes the key file when it still holds this process's key, and forgets
// the key.
void RemoveLocalClientKey(const std::string& baseDirectory);
// True when the text is the key this process accepts (compared in constant
// time); always false while it has none.
bool LocalClientKeyMatches(const char* text);

// Local access without the key, for the console browsers of the setup and
// CD environments: local clients need no login while it is on. Held in
// this process's memory only, never written to an ini file.
void SetConsoleLocalAccess(bool on);
bool ConsoleLocalAccess();
