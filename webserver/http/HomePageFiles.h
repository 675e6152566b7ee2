// Home-page files: the built-in extension's files compared with their copies
// in the home-page directory, and the list of home-page archives.
#pragma once

struct WorkingSet;

// Rule bits of a home-page file.
enum : unsigned { HomePageCopyAlways = 1, HomePageCopyNewer = 2, HomePageCopyVersion = 4 };

void ExamineHomePageFiles(WorkingSet* ws);
void ExamineHomePageFile(WorkingSet* ws, const char* sourcePattern, const char* destination, unsigned rules);
// 1 when the source's "<!DOCVERSION" mark is higher than the destination's,
// the tie value when both are equal, else 0.
int CheckHomePageVersion(int* rootWord, int* groupWord, const char* source, const char* destination, int tie);
// 0, or 1 when memory fails; a pair already listed is not added again.
int AddHomePageFile(WorkingSet* ws, const char* directory, const char* fileName);
// Removes trailing '/' and '\' in place; true when any was removed.
bool StripTrailingSlashes(char* path);
