// Works in a directory for the lifetime of the object, as the installed
// program works in its own directory.
#pragma once

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path) {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here) || chdir(path.c_str()) != 0)
            throw std::runtime_error("cannot change to " + path);
        saved = here;
    }
    ~WorkingDirectory() {
        if (chdir(saved.c_str()) != 0)
            std::abort();
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::string saved;
};
