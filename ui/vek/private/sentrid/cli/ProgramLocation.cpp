// The program's own directory and name, from argument 0, PATH and the
// program's own file, and the directory the program was started in.
#include "ui/vek/private/sentrid/cli/ProgramLocation.h"

#include "ui/vek/private/sentrid/cli/CommandLine.h"
#include "xml/DebugOutput.h"
#include "framework/Mutex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

std::string startDirectory;

std::string WorkingDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer - 1) ? std::string(buffer) : std::string();
}

// The directory made absolute by entering it; unchanged when it cannot be
// entered. The working directory is restored afterwards.
std::string Absolute(const std::string& directory) {
    std::string remembered = WorkingDirectory();
    std::string result = directory;
    std::string entered;
    if (chdir(directory.c_str()) == 0 && !(entered = WorkingDirectory()).empty())
        result = entered;
    if (!remembered.empty() && chdir(remembered.c_str()) != 0)
        dbgprintf("cannot return to %s\n", remembered.c_str());
    return result;
}

// The first element E of PATH for which E/name can be opened, taken from the
// start directory when relative; empty when none.
std::string SearchPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path)
        return std::string();
    std::string rest = path;
    std::string::size_type at = 0;
    while (at <= rest.size()) {
        std::string::size_type colon = rest.find(':', at);
        if (colon == std::string::npos)
            colon = rest.size();
        // An empty element is the directory the program was started in.
        std::string element = FromStartDirectory(colon == at ? std::string(".") : rest.substr(at, colon - at));
        if (FileExists(element + "/" + name))
            return element;
        at = colon + 1;
    }
    return std::string();
}

// Linux marks the path of a program file that was removed or replaced
// while the program runs (an update) with this ending.
const std::string replacedMark = " (deleted)";

// The path of the file this process runs, without the mark of a replaced
// file; empty when it cannot be read.
std::string OwnFile(bool& replaced) {
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string own = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
    replaced = own.size() > replacedMark.size() &&
               own.compare(own.size() - replacedMark.size(), replacedMark.size(), replacedMark) == 0;
    if (replaced)
        own.erase(own.size() - replacedMark.size());
    return own;
}

// Whether the path names the file this process runs; once that file was
// replaced, whether the path names a file at all.
bool IsOwnFile(const std::string& path) {
    struct stat own = {}, named = {};
    if (stat(path.c_str(), &named) != 0)
        return false;
    bool replaced = false;
    OwnFile(replaced);
    return replaced || (stat("/proc/self/exe", &own) == 0 && own.st_dev == named.st_dev && own.st_ino == named.st_ino);
}

// Directory and name of the file this process runs; both empty when it
// cannot be read.
void FromOwnFile(std::string& directory, std::string& name) {
    bool replaced = false;
    std::string own = OwnFile(replaced);
    std::string::size_type slash = own.rfind('/');
    if (slash == std::string::npos)
        return;
    directory = slash == 0 ? std::string("/") : own.substr(0, slash);
    name = own.substr(slash + 1);
}

}  // namespace

void RememberStartDirectory() { startDirectory = WorkingDirectory(); }

void ForgetStartDirectory() { startDirectory.clear(); }

std::string GetStartDirectory() { return startDirectory.empty() ? WorkingDirectory() : startDirectory; }

std::string FromStartDirectory(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return path;
    std::string start = GetStartDirectory();
    return start.empty() ? path : start + "/" + path;
}

std::string GetProgramPath(std::string& directory, std::string& name) {
    directory.clear();
    name.clear();
    std::string argument0 = main_argc > 0 && main_argv && main_argv[0] ? main_argv[0] : "";
    std::string::size_type slash = argument0.rfind('/');
    if (slash != std::string::npos) {
        std::string before = FromStartDirectory(slash == 0 ? std::string("/") : argument0.substr(0, slash));
        if (FileExists(before))
            directory = before;
        name = argument0.substr(slash + 1);
    } else {
        name = argument0;
    }
    if (directory.empty() && !name.empty())
        directory = SearchPath(name);
    // Argument 0 is what the caller chose to pass: it counts only when it
    // names this very program.
    if (directory.empty() || !IsOwnFile(directory + "/" + name)) {
        std::string ownDirectory, ownName;
        FromOwnFile(ownDirectory, ownName);
        if (!ownDirectory.empty()) {
            directory = ownDirectory;
            name = ownName;
        }
    }
    if (!directory.empty())
        directory = Absolute(directory);
    return directory + "/" + name;
}

std::string GetProgramFullPath() {
    std::string directory, name;
    return GetProgramPath(directory, name);
}

std::string GetProgramDirectory() {
    std::string directory, name;
    GetProgramPath(directory, name);
    return directory;
}

std::string GetProgramName() {
    std::string directory, name;
    GetProgramPath(directory, name);
    return name;
}

void ChangeToProgramDirectory() {
    std::string directory = GetProgramDirectory();
    if (!directory.empty() && chdir(directory.c_str()) != 0)
        dbgprintf("cannot change to %s\n", directory.c_str());
}
