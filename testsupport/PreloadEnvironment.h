// The settings that preload libraries into a child program, whatever the
// directories of the libraries hold. ld.so splits LD_PRELOAD at blanks as
// well as at colons, so each library is named there without its directory,
// and its directory goes into LD_LIBRARY_PATH (split at colons only), ahead
// of the test's own LD_LIBRARY_PATH.
#pragma once

#include "testsupport/ProgramRun.h"

#include <cstdlib>
#include <string>

// `libraries`: full paths, separated by colons, in the order of loading (the
// sanitizer runtime first, say). Sets LD_PRELOAD and LD_LIBRARY_PATH in
// `environment`; an empty list removes LD_PRELOAD.
inline void SetPreload(EnvironmentChanges& environment, const std::string& libraries) {
    std::string names, directories;
    for (std::string::size_type start = 0; start <= libraries.size();) {
        std::string::size_type colon = libraries.find(':', start);
        if (colon == std::string::npos)
            colon = libraries.size();
        std::string library = libraries.substr(start, colon - start);
        start = colon + 1;
        if (library.empty())
            continue;
        std::string::size_type slash = library.rfind('/');
        std::string name = slash == std::string::npos ? library : library.substr(slash + 1);
        names += (names.empty() ? "" : ":") + name;
        if (slash != std::string::npos) {
            std::string directory = slash == 0 ? "/" : library.substr(0, slash);
            directories += (directories.empty() ? "" : ":") + directory;
        }
    }
    if (names.empty()) {
        environment["LD_PRELOAD"] = std::nullopt;
        return;
    }
    environment["LD_PRELOAD"] = names;
    auto given = environment.find("LD_LIBRARY_PATH");
    const char* own = std::getenv("LD_LIBRARY_PATH");
    std::string rest = given != environment.end() ? given->second.value_or("") : own ? own : "";
    if (!rest.empty())
        directories += (directories.empty() ? "" : ":") + rest;
    if (!directories.empty())
        environment["LD_LIBRARY_PATH"] = directories;
}

// The same settings as a fresh set of changes.
inline EnvironmentChanges PreloadEnvironment(const std::string& libraries) {
    EnvironmentChanges environment;
    SetPreload(environment, libraries);
    return environment;
}
