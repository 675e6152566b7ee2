// A test component that misbehaves on purpose, built only for the engine's
// tests as libcheckbroken.so. It offers one device "broken0" with one test
// "garbage" and answers:
//   ID       a valid identification result; text that is not XML when a
//            file "broken-id" exists in the working directory; while a
//            file "broken-id-hold" exists it waits before answering;
//            each ID call adds a line to "broken-id-calls";
//   runTest  text that is not XML;
//   Catalog  a catalog of the device; text that is not XML when a file
//            "broken-catalog" exists;
//   anything else: nothing.
// Uninitialize adds a line to "broken-uninitialized".
// It is written without the framework, as a plain set of exports.
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

char* Copy(const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

bool StartsWith(const char* text, const char* prefix) {
    while (*text == ' ' || *text == '\n')
        ++text;
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

bool FileExists(const char* name) {
    struct stat info;
    return stat(name, &info) == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void Initialize(const char*) {}

extern "C" __attribute__((visibility("default"))) void Uninitialize(const char*) {
    if (FILE* calls = std::fopen("broken-uninitialized", "a")) {
        std::fputs("Uninitialize\n", calls);
        std::fclose(calls);
    }
}

extern "C" __attribute__((visibility("default"))) char* SetCallback(char* (*)(const char*)) { return nullptr; }

extern "C" __attribute__((visibility("default"))) char* ExecuteXMLCommand(const char* command) {
    if (StartsWith(command, "<ID/>")) {
        if (FILE* calls = std::fopen("broken-id-calls", "a")) {
            std::fputs("ID\n", calls);
            std::fclose(calls);
        }
        while (FileExists("broken-id-hold"))
            usleep(10000);
        if (FileExists("broken-id"))
            return Copy("this is not < XML");
        return Copy(
            "<idResult><device name=\"broken0\" caption=\"Broken\">"
            "<test name=\"garbage\" caption=\"Garbage\"/></device></idResult>");
    }
    if (StartsWith(command, "<Catalog")) {
        if (FileExists("broken-catalog"))
            return Copy("<catResult");
        return Copy("<catResult><device name=\"broken\" caption=\"Broken\"/></catResult>");
    }
    if (StartsWith(command, "<runTest"))
        return Copy("<testResult status=\"passed\"");
    return nullptr;
}
