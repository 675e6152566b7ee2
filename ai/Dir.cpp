/*
 * Walks a directory one entry ahead: hasMoreFiles holds the entry it read in pending, so repeated
 * calls skip nothing, and nextFile hands over its name and clears it.
 */
#include "ai/Dir.h"

#include <algorithm>

Dir* Dir::newDir(const char* path) { return new LinuxDir(path); }

LinuxDir::LinuxDir(const char* path) {
    std::string copy(path ? path : "");
    std::replace(copy.begin(), copy.end(), '\\', '/');
    dir = opendir(copy.c_str());
}

LinuxDir::~LinuxDir() {
    if (dir)
        closedir(dir);
}

bool LinuxDir::hasMoreFiles() {
    if (!pending && dir)
        pending = readdir(dir);
    return pending != nullptr;
}

std::string LinuxDir::nextFile() {
    if (!hasMoreFiles())
        return "";
    std::string name = pending->d_name;
    pending = nullptr;
    return name;
}
