// Which directories are known to be missing: the page search asks for the
// same language and extension directories on every request, and most of
// them never exist. A directory found missing is remembered while the
// directories above it (up to the search's root) stay unchanged, which the
// kernel reports as it happens (inotify), while no file system is mounted
// or unmounted (the mount table's change reports) and while the root's
// path names the same directory (one stat of each root per search: a
// retargeted link or a directory swapped above the root shows in no
// watched directory). The first look after a change already sees it.
// Process-wide, of fixed size, safe for every thread.
#pragma once

#include <initializer_list>
#include <string>

// Takes the changes reported since the last call and checks what each of
// the search's roots names (empty ones are left out): a change anywhere
// under a watched directory, a mount or unmount anywhere, or a root that
// names another directory than at the last call forgets everything known.
// Called once at the start of each search, with every root it asks below.
void OSTakeDirectoryChanges(std::initializer_list<const std::string*> roots);

// True when `directory` does not exist now. A missing directory whose
// parents up to `root` (inclusive; the directory must lie below it, and the
// root be one that each search gives OSTakeDirectoryChanges) could be
// watched is remembered, so that the next look costs no system call; so
// is a directory found present (a look below it still finds out for itself
// whether what it names exists). A dangling link, a directory that cannot
// be looked at and anything outside the root are looked at every time.
bool OSDirectoryKnownMissing(const std::string& directory, const std::string& root);

// How many looks at the file system the calls above have made in this
// process (stat, lstat and watches, the roots' stat among them), for the
// tests that check what is kept.
unsigned long OSDirectoryLooks();
