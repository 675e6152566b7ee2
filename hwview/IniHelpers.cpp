// The library's ini, trimming and time calls, over the common library's
// shared code.
#include "hwview/IniHelpers.h"
#include "hwview/HrvModel.h"

#include "platform/jvrcommon/base/JvrTime.h"
#include "platform/jvrcommon/base/LocalConfig.h"

#include <string>

namespace {

// Adapts C-style calls to the common library and keeps exceptions from the ini calls away from
// their callers. The size is tested before the cast, since a negative int would turn into a huge
// size_t.
int Place(char* out, int size, const char* text) {
    return size < 1 ? 0 : static_cast<int>(CopyBounded(out, static_cast<size_t>(size), text));
}

}  // namespace

char* strim(char* text) { return localconfig::TrimBlanks(text); }

int GetLocalConfigString(const char* section, const char* key, const char* defaultValue, char* out, int size,
                         const char* file) {
    // The default is placed both when no value is found and when the read throws.
    try {
        std::string value;
        if (localconfig::ReadValue(file, section, key, value))
            return Place(out, size, value.c_str());
        return Place(out, size, defaultValue);
    } catch (...) {
        return Place(out, size, defaultValue);
    }
}

bool WriteLocalConfigString(const char* section, const char* key, const char* value, const char* file) {
    try {
        // A null value answers false before the file is touched.
        return value && localconfig::RewriteValue(file, section, key, value);
    } catch (...) {
        return false;
    }
}

void SleepMS(short ms) { jvrtime::SleepMilliseconds(ms); }

unsigned long GetClockTime() { return jvrtime::ClockSeconds(); }
