// Test driver: loads "./libjvri.so" from the working directory by file name
// and drives it through its four entry points, as the front end does.
//   enginedriver '<diagConfig .../>' [command ...]
// Prints "INIT " + the InitResult, "REPLY " + each reply and "EVENT " + each
// event, one per line (line breaks inside texts are shown as "\n").
#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

void PrintLine(const char* label, const char* text) {
    std::string line = text ? text : "";
    std::string shown;
    for (char c : line)
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::printf("%s %s\n", label, shown.c_str());
    std::fflush(stdout);
}

void OnEvent(const char* text) { PrintLine("EVENT", text); }

template <class F>
F Entry(void* library, const char* name) {
    F function = reinterpret_cast<F>(dlsym(library, name));
    if (!function)
        std::fprintf(stderr, "missing entry point %s\n", name);
    return function;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s settings [command ...]\n", argv[0]);
        return 2;
    }
    void* engine = dlopen("./libjvri.so", RTLD_LAZY);
    if (!engine) {
        std::fprintf(stderr, "cannot load ./libjvri.so: %s\n", dlerror());
        return 1;
    }
    auto setCallback = Entry<void (*)(void (*)(const char*))>(engine, "SetCallback");
    auto initialize = Entry<char* (*)(const char*)>(engine, "Initialize");
    auto execute = Entry<char* (*)(const char*)>(engine, "Execute");
    auto uninitialize = Entry<void (*)()>(engine, "Uninitialize");
    if (!setCallback || !initialize || !execute || !uninitialize)
        return 1;

    setCallback(&OnEvent);
    char* init = initialize(argv[1]);
    PrintLine("INIT", init);
    delete[] init;
    for (int i = 2; i < argc; ++i) {
        char* reply = execute(argv[i]);
        PrintLine("REPLY", reply);
        delete[] reply;
    }
    setCallback(nullptr);
    uninitialize();
    dlclose(engine);
    return 0;
}
