/*
 * Wraps dlopen, dlsym and dlclose, and derives component names from paths by text alone.
 */
#include "xml/DynamicLib.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

void* OpenDynamicLib(const char* path) {
    void* library = dlopen(path, RTLD_LAZY);
    if (!library) {
        // dlerror may return null, which fputs must not be given.
        const char* error = dlerror();
        std::fputs(error ? error : "", stderr);
        std::fprintf(stderr, "\ncould not open %s.\n", path ? path : "(null)");
    }
    return library;
}

void* GetFnAddress(void* library, const char* name) { return dlsym(library, name); }

void CloseDynamicLib(void* library) { dlclose(library); }

std::string GetLibName(const char* path) {
    std::string name(path ? path : "");
    // The directory goes first, so a "lib" or ".so" within a directory name cannot affect the
    // result.
    std::string::size_type slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.compare(0, 3, "lib") == 0)
        name.erase(0, 3);
    std::string::size_type so = name.find(".so");
    if (so != std::string::npos)
        name.erase(so);
    return name;
}
