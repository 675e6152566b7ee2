// Which directories are known to be missing: the page search asks for the
// same language and extension directories on every request, and most of
// them never exist. A directory found missing is remembered while the
// directories above it (up to the search's root) stay unchanged, while the
// way to the root stays as it was (the entry that leads on in each
// directory from "/", links followed: a retargeted link or a directory
// swapped on the way) and while no file system is mounted or unmounted,
// all of which the kernel reports as it happens (inotify, the mount
// table's change reports): the first look after a change already sees it.
// Process-wide, of fixed size, safe for every thread.
#pragma once

#include <initializer_list>
#include <string>

// Takes the changes reported since the last call (one call, no path): a
// change anywhere under a watched directory, of an entry on the way to a
// root, or a mount or unmount anywhere forgets everything known. The way to
// each of the search's roots (empty ones are left out) is watched when it
// is not yet. Called once at the start of each search, with every root it
// asks below.
void OSTakeDirectoryChanges(std::initializer_list<const std::string*> roots);

// True when `directory` does not exist now. A missing directory whose
// parents up to `root` (inclusive; the directory must lie below it, and the
// root's way be watched by OSTakeDirectoryChanges) could be watched is
// remembered, so that the next look costs no system call; so
// is a directory found present (a look below it still finds out for itself
// whether what it names exists). A dangling link, a directory that cannot
// be looked at and anything outside the root are looked at every time.
bool OSDirectoryKnownMissing(const std::string& directory, const std::string& root);

// How many looks at the file system the calls above have made in this
// process (stat, lstat, readlink and watches), for the tests that check what
// is kept.
unsigned long OSDirectoryLooks();
