// Lists the entries of a directory in the order the system returns them
// (including "." and ".."), unsorted and unfiltered.
#pragma once

#include <dirent.h>

#include <string>

class Dir {
public:
    virtual ~Dir() = default;
    virtual bool hasMoreFiles() = 0;
    // The next entry's name, or "" after the last one.
    virtual std::string nextFile() = 0;

    // A new iterator for the path (backslashes count as slashes); the
    // caller deletes it. A directory that cannot be opened has no entries.
    static Dir* newDir(const char* path);
};

class LinuxDir : public Dir {
public:
    explicit LinuxDir(const char* path);
    ~LinuxDir() override;
    LinuxDir(const LinuxDir&) = delete;
    LinuxDir& operator=(const LinuxDir&) = delete;

    bool hasMoreFiles() override;
    std::string nextFile() override;

private:
    DIR* dir = nullptr;
    struct dirent* pending = nullptr;
};
