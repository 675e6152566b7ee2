// The server's own secret files, which no URL serves under any setting:
// the TLS private keys, the session, local and forward keys, the access
// list with the users' password hashes, and every ini file.
#pragma once

struct WorkingSet;

// The private key of the server's certificate, and the one set aside while
// a new key is being made; both in the base directory.
constexpr const char* ServerKeyFile = "file.pem";
constexpr const char* SetAsideKeyFile = "filemm.pem";

// True when the file at `path` is one of them: by its name (case ignored,
// wherever it lies), or because it is the same file as one of the base
// directory's secrets under another name.
bool IsServerSecretFile(const WorkingSet* ws, const char* path);
// The same for the keys and the access list only: what no file that an
// extension's ini file names may be, where ini files of its own are read.
bool IsServerKeyFile(const WorkingSet* ws, const char* path);
