// The application's event log: a JavaScript file in which every event is
// one line calling WriteEventLog('time','thread','component','caption',
// 'description'); a page that includes the file and defines the function
// shows the events. When the file has reached its maximum size, the next
// write keeps the lines that begin after two thirds of it (the whole
// previous file goes to the path followed by ".bak") and then appends.
// The backup and the shortened log are each written to a temporary file
// and renamed into place, so a reader never sees half of either. An event
// that cannot be written whole (a full disk) is cut back off the file, and
// a torn last line found when the writer is made is cut off too: a line is
// never continued by the next event. A log that cannot be written (a full
// or read-only disk, a missing directory) loses the events meanwhile, and
// every event tries it again; the standard error tells once that it stopped
// and once that it is written again.
#pragma once

#include "webserver/core/LogWriteProblem.h"

#include <cstdio>
#include <atomic>
#include <shared_mutex>
#include <string>

class EventLogFile {
public:
    // Opens nothing; the writer starts enabled.
    EventLogFile(const std::string& path, int maximumSize);

    // Appends one event with the local time and the calling thread's id.
    // The three texts are written as JavaScript reads them back (quotes,
    // backslashes, line ends and "<" escaped), so a text cannot end its
    // string or the page's script. An event that cannot be written is
    // dropped (and told, see above); the next one tries again. Calls from
    // several threads append side by side; a cut waits for them and holds
    // the others off.
    void Write(const std::string& component, const std::string& caption, const std::string& description);

private:
    // Keeps the tail of a full log (see above); false when the event is to
    // be dropped, errno telling why.
    bool Cut();
    // Appends the line to the log as it stands (under the lock alone);
    // false when it could not be written whole.
    bool Append(const std::string& line);
    // Cuts a torn append back off the log, under the lock alone.
    void MendTornTail();

    std::string path;
    std::string backupPath;
    int maximumSize;
    LogWriteProblem problem{"The component event log"};
    std::atomic<bool> torn{false};  // the log may end in part of a line
    std::shared_mutex writing;      // shared by appends, held alone by a cut
};
