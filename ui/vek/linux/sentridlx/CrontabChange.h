// One change of the crontab, kept or refused: every process of this program
// lists and installs the crontab under one lock, and a change counts only
// when the crontab listed after its install shows it.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The crontab program's calls a change makes and the words its errors begin
// with, as each caller names them.
struct CrontabCommands {
    std::vector<std::string> list;     // lists the crontab (Crontab.h)
    std::vector<std::string> install;  // installs its standard input
    std::string listFailed;            // "crontab -l failed: "
    std::string installFailed;         // "popen(\"crontab\", \"w\") failed: "
};

// The new crontab for the listed lines (each with its line end); false
// when the change needs no install.
using CrontabEdit = std::function<bool(const std::vector<std::string>& listed, std::string& text)>;
// Whether the lines listed after the install show the change.
using CrontabCheck = std::function<bool(const std::vector<std::string>& listed)>;

// What a caller holds that others wait for (a page's turn and mutex): given
// back while the change waits for the lock another change holds, and taken
// again once the wait ends, before the change lists or acts. Either may be
// empty; neither is called when the lock is free at once.
struct CrontabWait {
    std::function<void()> release;
    std::function<void()> retake;
};

// The lock file, in the program's directory.
constexpr const char* CrontabLockFile = "crontab.lock";

// Holding the crontab lock (flock of CrontabLockFile, opened for each
// change, so that the threads of one process wait for each other as other
// processes do; a holder waits at most for its three runs of the crontab
// program; while it waits, what the caller holds is given back as `wait`
// says), lists the crontab, installs the edit's text and lists it again.
// True when it installed, false when the edit needed none. Raises JvrError
// (caption "Unable to write to file", the crontab as it was) when the lock
// cannot be taken, the crontab cannot be listed whole or installed, or the
// listing after the install does not show the change (another program
// changed the crontab at the same time, or the crontab program did not keep
// it): the details begin with the caller's words and end with the cause.
bool ChangeCrontab(const CrontabCommands& commands, const CrontabEdit& edit, const CrontabCheck& shows,
                   const CrontabWait& wait = {});
