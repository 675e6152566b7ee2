// Files and directories of the operating-system layer, and the server's base
// directory.
//
// The base directory is one process-wide setting, default
// "/var/spool/tresko/wbem". The environment variable SENTRID_WEB_BASE, when
// set and not empty, replaces the default for the whole process;
// OSSetBaseDirectory changes it at run time (tests point it at a scratch
// directory). Every path the server keeps under its base directory is built
// from OSGetBaseDirectory.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

constexpr const char* OSDefaultBaseDirectory = "/var/spool/tresko/wbem";
constexpr const char* OSBaseDirectoryVariable = "SENTRID_WEB_BASE";

// A null or empty path restores the default.
void OSSetBaseDirectory(const char* path);
// Writes the base directory into the buffer (cut to size - 1) and returns it.
char* OSGetBaseDirectory(char* buffer, int size);
// The requested directory is ignored.
char* OSGetBaseDirectory(char* buffer, int size, const char* requested);

// Appends the text to "console.bug" in the base directory.
void OSWriteConsoleBug(const char* text);

// mkdir with mode 0775, then chmod 0775 so that the umask does not narrow it.
int OSMakeDirectory(const char* path);

// Lock types of sopen.
enum { OSLockRead = 0, OSLockWrite = 1, OSLockUnlock = 2 };
// Opens a file with the access asked for (a write lock needs write access:
// read-only under a write lock opens read-write) and takes a non-blocking
// whole-file record lock of the given type; -1 when the file cannot be
// opened or the lock cannot be had. A read under a read lock so works on a
// disk or file that takes no write. A newly created file gets mode
// 0664. O_TRUNC is applied only once the lock is held.
int sopen(const char* path, int flags, int lockType, int mode);

// Writes everything, at `position` when one is given (the file offset is
// then left where it was); interrupted writes are retried. False on a write
// error (errno kept).
bool WriteAll(int descriptor, const void* data, size_t length, off_t position = -1);

// Appends everything the descriptor gives up to its end; interrupted reads
// are retried. False on a read error (errno kept), with what was read
// before it appended.
bool ReadAll(int descriptor, std::string* text);

int OSClose(int descriptor);
int OSStat(const char* path, struct stat* information);
long OSFileLength(int descriptor);
long OSTell(int descriptor);
int OSTruncateFile(int descriptor, long length);
char* OSGetCurrentDirectory(char* buffer, int size);
int OSSetCurrentDirectory(const char* path);
