/*
 * Makes short names for files and the text of the current time. UniqueName joins digits of the
 * clock and of a shared counter, both written by EncodeBase32, and advances the counter inside a
 * critical section so that two threads do not draw the same number.
 */
#include "webserver/core/UniqueNames.h"

#include "webserver/os/OSCriticalSections.h"

#include <cstdio>
#include <ctime>

namespace {

const char base32Digits[] = "0123456789ABCDEFGHJKLMNPQRSTVWXY";
unsigned uniqueCounter = 0;  // under section 3
thread_local char timeText[32];

}  // namespace

char* EncodeBase32(unsigned value, char* buffer, int width) {
    if (!buffer)
        return buffer;
    if (width < 0)
        width = 0;
    for (int position = width - 1; position >= 0; --position) {
        // The low five bits give the last digit first: 33 in width 2 leaves 1, then 33 >> 5 = 1,
        // so "11".
        buffer[position] = base32Digits[value & 31u];
        value >>= 5;
    }
    buffer[width] = '\0';
    return buffer;
}

char* UniqueName(char* buffer) {
    if (!buffer)
        return buffer;
    char timePart[8], counterPart[4];
    OSCriticalSection(SectionSharedFiles, "uniquename", __LINE__);
    EncodeBase32(static_cast<unsigned>(time(nullptr)), timePart, 6);
    // Two digits hold the counter modulo 1024, so creating a file must still test for a clash.
    EncodeBase32(uniqueCounter++, counterPart, 2);
    OSEndCriticalSection(SectionSharedFiles, "uniquename", __LINE__);
    // The caller's buffer needs 9 bytes.
    std::snprintf(buffer, 9, "%6.6s%2.2s", timePart, counterPart);
    return buffer;
}

const char* CurrentTimeText() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    if (!asctime_r(&local, timeText))
        timeText[0] = '\0';
    return timeText;
}
