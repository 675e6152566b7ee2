// A test component's library loaded with dlopen, as the engine loads it, and
// its six exported functions. Every string an export returns is the
// caller's to free with delete[] (Adopt).
#pragma once

#include "platform/jvrcommon/base/DataRepository.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

struct ComponentLibrary {
    void* handle = nullptr;
    void (*initialize)(const char*) = nullptr;
    void (*uninitialize)(const char*) = nullptr;
    bool (*isInitialized)() = nullptr;
    char* (*executeXMLCommand)(const char*) = nullptr;
    char* (*setCallback)(char* (*)(const char*)) = nullptr;
    void (*setDataRepositoryProvider)(DataRepositoryProvider) = nullptr;

    // Loads the library and binds the exports; raises std::runtime_error
    // with the loader's message or the missing export's name.
    void Load(const std::string& path) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw std::runtime_error(dlerror());
        Bind(initialize, "Initialize");
        Bind(uninitialize, "Uninitialize");
        Bind(isInitialized, "IsInitialized");
        Bind(executeXMLCommand, "ExecuteXMLCommand");
        Bind(setCallback, "SetCallback");
        Bind(setDataRepositoryProvider, "SetDataRepositoryProvider");
    }

    void Unload() {
        if (handle)
            dlclose(handle);
        *this = ComponentLibrary();
    }

private:
    template <class F>
    void Bind(F& function, const char* name) {
        function = reinterpret_cast<F>(dlsym(handle, name));
        if (!function)
            throw std::runtime_error(std::string("missing export ") + name);
    }
};

inline std::string Adopt(char* text) {
    std::string copy = text ? text : "";
    delete[] text;
    return copy;
}
