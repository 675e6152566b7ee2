// A scratch directory made to hold what a component's directory holds (the
// XML library beside the running test and the component's catalogs, as
// links) and made the working directory, as the engine runs components.
#pragma once

#include "testsupport/ScratchDir.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>

// Returns the working directory before.
inline std::string EnterComponentDirectory(const ScratchDir& dir, const std::string& componentDir,
                                           std::initializer_list<const char*> catalogs) {
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here))
        throw std::runtime_error("no working directory");
    std::string previous = here;
    namespace fs = std::filesystem;
    fs::create_symlink(previous + "/libtextxml.so", dir.File("libtextxml.so"));
    for (const char* catalog : catalogs)
        fs::create_symlink(componentDir + "/" + catalog, dir.File(catalog));
    if (chdir(dir.path.c_str()) != 0)
        throw std::runtime_error("cannot enter " + dir.path);
    return previous;
}
