// The application's event log: a JavaScript file in which every event is
// one line calling WriteEventLog('time','thread','component','caption',
// 'description'); a page that includes the file and defines the function
// shows the events. When the file has reached its maximum size, the next
// write keeps the lines that begin after two thirds of it (the whole
// previous file goes to the path followed by ".bak") and then appends.
// The backup and the shortened log are each written to a temporary file
// and renamed into place, so a reader never sees half of either.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

class EventLogFile {
public:
    // Opens nothing; the writer starts enabled.
    EventLogFile(const std::string& path, int maximumSize);

    // Appends one event with the local time and the calling thread's id.
    // The three texts are written as JavaScript reads them back (quotes,
    // backslashes, line ends and "<" escaped), so a text cannot end its
    // string or the page's script. Failures drop the event silently; when
    // the log cannot be opened for appending, the writer stays silent for
    // the rest of its life. Calls from several threads are serialised.
    void Write(const std::string& component, const std::string& caption, const std::string& description);

    bool IsEnabled() const { return enabled; }

private:
    // Keeps the tail of a full log (see above); false when the event is to
    // be dropped. On true *log is open at its end.
    bool Cut(std::FILE** log);

    std::string path;
    std::string backupPath;
    int maximumSize;
    bool enabled = true;
    std::mutex writing;
};
