// Directory searches with shell wildcard patterns. "*" and "?" match no
// slash, and a leading dot matches only a literal dot, so "*" finds no
// hidden entries, "." or "..".
#pragma once

#include <cstdint>

// Filled by the search for each match.
struct OSFileInfo {
    uint32_t Attributes;    // mode bits
    uint32_t CreationTime;  // status-change time, seconds
    uint32_t AccessTime;
    int32_t WriteTime;
    uint32_t Size;
    char Name[4095];       // at most 256 characters of the entry's name
    char Pattern[4097];    // the search's name pattern, kept for the next calls
    uint32_t EntryNumber;  // inode number
    uint32_t EntryOffset;  // position of the directory entry
    int16_t EntryLength;   // record length of the directory entry
};

// The open directory of a search, or -1 when it found nothing.
typedef intptr_t OSSearchHandle;
constexpr OSSearchHandle OSNoSearch = -1;

void OSClearFileInfo(OSFileInfo* record);
// "dir/pattern" (no slash: the current directory); "*.*" means "*".
OSSearchHandle OSFindFirstFile(const char* patternPath, OSFileInfo* record);
// 0 with the next match in the record, -1 at the end.
int OSFindNextFile(OSSearchHandle handle, OSFileInfo* record);
// Closes the directory of a positive handle.
int OSFindClose(OSSearchHandle handle);
