// The server's ".bug" debug file (one per process, under the cache
// directory of the default base directory), its options file "debug.ini"
// and the deletion of old debug files.
#pragma once

#include <string>

struct WEXOStartupInfo;
struct WorkingSet;

// Makes the debug file when the record's DebugOptions ask for it (or a debug
// form exists) and none was made yet, then switches the debug output on
// with it and runs debug.ini.
void TzkWexoOpenDebugFile(WEXOStartupInfo* info);
// 1 when "debug.frm" or "debug.zip" is in the homepage directory of the
// default base directory; the buffer (optional) receives that directory.
int DebugFormPresent(char* buffer, int size);
void RunDebugIni(const char* baseDirectory);
// Deletes "*.bug" files older than 8 hours from the instance's cache directory.
void DeleteOldDebugFiles(WorkingSet* ws);
// The process's debug file, empty while none was made.
std::string TzkWexoDebugFilePath();
