// The program's own directory and name, from argument 0 and PATH.
#include "ProgramLocation.h"

#include "CommandLine.h"
#include "DebugOutput.h"
#include "Mutex.h"

#include <unistd.h>

#include <cstdlib>

namespace {

// The directory made absolute by entering it; unchanged when it cannot be
// entered. The working directory is restored afterwards.
std::string Absolute(const std::string& directory) {
    // The working directory belongs to the whole process, so it is noted here before the chdir
    // below moves it.
    char remembered[4096];
    bool haveRemembered = getcwd(remembered, sizeof remembered - 1) != nullptr;
    std::string result = directory;
    char entered[4096];
    // Asking for the working directory after entering gives an absolute path without relative
    // parts: "../b" entered from /opt/a becomes "/opt/b". If either call fails, the directory
    // stays as it was given.
    if (chdir(directory.c_str()) == 0 && getcwd(entered, sizeof entered - 1))
        result = entered;
    if (haveRemembered && chdir(remembered) != 0)
        dbgprintf("cannot return to %s\n", remembered);
    return result;
}

// The first element E of PATH for which E/name can be opened; empty when none.
std::string SearchPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path)
        return std::string();
    std::string rest = path;
    std::string::size_type at = 0;
    // With no further colon, the end of the text stands in for one, so the last element is tested
    // too and the step past it ends the loop. "/bin:/usr/bin" has 13 characters: the elements
    // start at 0 and 5, then the position becomes 14.
    while (at <= rest.size()) {
        std::string::size_type colon = rest.find(':', at);
        if (colon == std::string::npos)
            colon = rest.size();
        std::string element = rest.substr(at, colon - at);
        if (FileExists(element + "/" + name))
            return element;
        at = colon + 1;
    }
    return std::string();
}

}  // namespace

std::string GetProgramPath(std::string& directory, std::string& name) {
    directory.clear();
    name.clear();
    // Missing arguments count as an empty text, which leaves both directory and name empty.
    std::string argument0 = main_argc > 0 && main_argv && main_argv[0] ? main_argv[0] : "";
    std::string::size_type slash = argument0.rfind('/');
    if (slash != std::string::npos) {
        std::string before = argument0.substr(0, slash);
        // "./bin/prog" gives "./bin" and "prog". The directory is kept only when it can be opened.
        if (FileExists(before))
            directory = before;
        name = argument0.substr(slash + 1);
    } else {
        name = argument0;
    }
    // PATH is also searched when argument 0 held a slash but its directory could not be opened.
    if (directory.empty() && !name.empty())
        directory = SearchPath(name);
    if (!directory.empty())
        directory = Absolute(directory);
    return directory + "/" + name;
}

std::string GetProgramFullPath() {
    std::string directory, name;
    return GetProgramPath(directory, name);
}

// Works the location out afresh at each call; nothing is kept between calls.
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
    // A failed change is only logged, and the program goes on in the directory it was in.
    if (!directory.empty() && chdir(directory.c_str()) != 0)
        dbgprintf("cannot change to %s\n", directory.c_str());
}
