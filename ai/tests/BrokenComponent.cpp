// A test component that misbehaves on purpose, built only for the engine's
// tests as libcheckbroken.so. It offers one device "broken0" with one test
// "garbage" and answers:
//   ID       a valid identification result; text that is not XML when a
//            file "broken-id" exists in the working directory;
//   runTest  text that is not XML;
//   Catalog  text that is not XML;
//   anything else: nothing.
// It is written without the framework, as a plain set of exports.
#include <sys/stat.h>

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

extern "C" __attribute__((visibility("default"))) void Uninitialize(const char*) {}

extern "C" __attribute__((visibility("default"))) char* SetCallback(char* (*)(const char*)) { return nullptr; }

extern "C" __attribute__((visibility("default"))) char* ExecuteXMLCommand(const char* command) {
    if (StartsWith(command, "<ID/>")) {
        if (FileExists("broken-id"))
            return Copy("this is not < XML");
        return Copy("<idResult><device name=\"broken0\" caption=\"Broken\">"
                    "<test name=\"garbage\" caption=\"Garbage\"/></device></idResult>");
    }
    if (StartsWith(command, "<runTest") || StartsWith(command, "<Catalog"))
        return Copy("<testResult status=\"passed\"");
    return nullptr;
}
