// A stand-in for the engine library, built twice: whole, and without its
// Execute entry (FAKE_ENGINE_WITHOUT_EXECUTE). Replies are allocated with
// new[] as the engine's are; the commands "<null/>" and "<callback/>" get a
// null reply and a call of the callback.
#include "ai/survey/FileWithTimeStamp.h"

#include <cstring>
#include <string>

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

void (*callback)(const char*) = nullptr;
int initializeCalls = 0;
const FileWithTimeStamp surveys[] = {{"survey1.xml", 100, "first"}, {"survey2.xml", 200, "second"}};
int cursor = 0;

char* Copy(const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

FAKE_API char* Initialize(const char* settings) {
    ++initializeCalls;
    return Copy("<diagOutput type='InitResult' calls='" + std::to_string(initializeCalls) + "'>" + settings +
                "</diagOutput>");
}

#ifndef FAKE_ENGINE_WITHOUT_EXECUTE
FAKE_API char* Execute(const char* command) {
    std::string text = command;
    if (text == "<null/>")
        return nullptr;
    if (text == "<callback/>" && callback)
        callback("<diagEvent component='fake' caption='called' description='back'/>");
    return Copy("<diagOutput type='ExecResult' initializeCalls='" + std::to_string(initializeCalls) + "'>" + text +
                "</diagOutput>");
}
#endif

FAKE_API void Uninitialize() { initializeCalls = 0; }

FAKE_API void SetCallback(void (*function)(const char*)) { callback = function; }

FAKE_API const FileWithTimeStamp* GetFirstSurveyFile() {
    cursor = 0;
    return &surveys[0];
}

FAKE_API const FileWithTimeStamp* GetNextSurveyFile() { return ++cursor < 2 ? &surveys[cursor] : nullptr; }

FAKE_API int GetNumberOfSurveyFiles() { return 2; }

FAKE_API void ReadSurveyFiles() { cursor = -1; }
