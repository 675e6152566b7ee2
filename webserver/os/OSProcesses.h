// Shell commands in child processes, and the file operations that the C
// library does in-process (copying files, protecting paths).
#pragma once

// Runs the command through /bin/sh -c and waits for it: 1 after it ran
// (whatever its exit status), 0 when no child could be started.
int execute_linux_cmd(const char* command);
// The same with the command's standard output in the buffer (at most
// size - 1 bytes, terminated; the rest is read and discarded): 0, or -1.
int process_linux_cmd(const char* command, char* buffer, int size);

// Copies a file: the destination's directories are created, the copy is
// written beside the destination and renamed over it. 1 after a complete
// copy; 0 when the source cannot be read or the copy fails.
int OSCopyFile(const char* source, const char* destination);
// Mode 0700 for a directory, 0600 for anything else: 1 on success, else 0.
int OSProtectPath(const char* path);
