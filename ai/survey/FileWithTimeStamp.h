// One saved survey of the saved-survey list: its file name in the program's
// directory, the discovery's time stamp (seconds since 1970) and the
// caption shown for it. The main program reads the entries the engine hands
// out in place, so the layout is shared and everything is inline.
#pragma once

#include <string>

class FileWithTimeStamp {
public:
    FileWithTimeStamp(const std::string& fileName, unsigned long timeStamp, const std::string& caption)
        : fileName(fileName), timeStamp(timeStamp), caption(caption) {}
    FileWithTimeStamp(const FileWithTimeStamp& other) = default;
    ~FileWithTimeStamp() = default;

    const std::string& GetFileName() const { return fileName; }
    unsigned long GetTimeStamp() const { return timeStamp; }
    const std::string& GetCaption() const { return caption; }

    // By time stamp alone: two surveys of the same moment are one entry.
    bool operator<(const FileWithTimeStamp& other) const { return timeStamp < other.timeStamp; }

private:
    std::string fileName;
    unsigned long timeStamp;
    std::string caption;
};
