// Which directories are known to be missing: the page search asks for the
// same language and extension directories on every request, and most of
// them never exist. A directory found missing is remembered while the
// directories above it (up to the search's root) stay unchanged, which the
// kernel reports as it happens (inotify): the first look after a change
// already sees it. Process-wide, of fixed size, safe for every thread.
#pragma once

#include <string>

// Takes the changes reported since the last call (one read, no path): a
// change anywhere under a watched directory forgets everything known. Called
// once at the start of each search.
void OSTakeDirectoryChanges();

// True when `directory` does not exist now. A missing directory whose
// parents up to `root` (inclusive; the directory must lie below it) could
// be watched is remembered, so that the next look costs no system call; so
// is a directory found present (a look below it still finds out for itself
// whether what it names exists). A dangling link, a directory that cannot
// be looked at and anything outside the root are looked at every time.
bool OSDirectoryKnownMissing(const std::string& directory, const std::string& root);

// How many looks at the file system the calls above have made in this
// process (stat, lstat and watches), for the tests that check what is kept.
unsigned long OSDirectoryLooks();
