// Root's crontab as the "crontab" program (found by PATH, run without a
// shell) lists and installs it, and the shell words of its command lines.
#pragma once

#include <string>
#include <vector>

// The listed lines, each with its line end (a last line without one gets
// one). "crontab" with the arguments; a listing that says "no crontab for"
// on its standard error is an empty crontab. False when the program could
// not be started, its listing could not be read whole or it failed
// otherwise: nothing is known of the crontab then, and `cause` holds why in
// one line of plain text (the program's own last line on its standard
// error, or what kept its listing from being read).
bool ListCrontab(const std::vector<std::string>& arguments, std::vector<std::string>& lines, std::string& cause);

// Installs the text as the new crontab through "crontab" with the
// arguments (which name standard input). False when the program could not
// be started or failed: the crontab is then as it was, and `cause` holds
// why in one line of plain text (the program's own last line on its
// standard error, e.g. a full disk's "No space left on device"), for the
// caller to pass on in its error.
bool InstallCrontab(const std::vector<std::string>& arguments, const std::string& text, std::string& cause);

// The text as one word of a shell command line: unchanged when it holds
// only letters, digits and "_./-" (and is not empty), else in single
// quotes, each single quote in it written as '\''.
std::string ShellWord(const std::string& text);
// The text as a word of a crontab line's command: ShellWord, with each "%"
// written "\%" so that crontab passes it on instead of ending the line there.
std::string CronWord(const std::string& text);
