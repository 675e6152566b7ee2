// The server's own secret files, which no URL serves under any setting:
// the TLS private keys, the session, local and forward keys, the access
// list with the users' password hashes, and every ini file.
#pragma once

#include <sys/stat.h>

struct WorkingSet;

// The private key of the server's certificate, and the one set aside while
// a new key is being made; both in the base directory.
constexpr const char* ServerKeyFile = "file.pem";
constexpr const char* SetAsideKeyFile = "filemm.pem";

// True when the path's name alone marks one of them: a key's or the access
// list's name (case ignored, wherever it lies) or any ini file. No system
// call.
bool IsServerSecretName(const char* path);
// True when the file at `path`, whose status the caller has (stat, which
// follows a symbolic link), is one of them: by its name, or because it is
// the same file (device and inode) as one of the base directory's secrets
// or one of the server's ini files under another name. The identities are
// taken at the first check and again after the server wrote one of its
// secrets (ServerSecretsWritten); no other check makes a system call.
bool IsServerSecretFile(const WorkingSet* ws, const char* path, const struct stat& file);
// The same for a path whose status the caller does not have: one stat.
bool IsServerSecretFile(const WorkingSet* ws, const char* path);
// The same for the keys and the access list only: what no file that an
// extension's ini file names may be, where ini files of its own are read.
bool IsServerKeyFile(const WorkingSet* ws, const char* path);
// The server wrote a key, a certificate, the access list or its ini files:
// every base directory's identities are taken again at its next check.
void ServerSecretsWritten();
