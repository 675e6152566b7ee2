/*
 * Formats durations, times of day and dates by the translator's language, which is looked up again
 * on each call. A time goes through Resolve, which turns 0 into now, and Local, which splits it
 * into local-time parts, before a switch picks the layout. The two combined functions resolve the
 * time once and hand the result to both halves.
 */
#include "xml/DateStrings.h"

#include "xml/Translator.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

enum Language { Default, French, Italian, German, Spanish, Japanese };

// The codes are compared exactly, so "FR" or "fr-CA" falls to Default.
Language CurrentLanguage() {
    std::string code = GetTranslatorLanguageCode();
    if (code == "fr")
        return French;
    if (code == "it")
        return Italian;
    if (code == "de")
        return German;
    if (code == "es")
        return Spanish;
    if (code == "ja")
        return Japanese;
    return Default;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf cuts longer results to 255 characters and still terminates them.
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

long Resolve(long time) { return time == 0 ? static_cast<long>(std::time(nullptr)) : time; }

// localtime_r fills the caller's struct, so threads do not share a static result.
std::tm Local(long time) {
    std::time_t value = static_cast<std::time_t>(time);
    std::tm parts;
    localtime_r(&value, &parts);
    return parts;
}

// Hours 0 and 12 both give 12, and 13 gives 1.
int Hour12(int hour) { return hour % 12 == 0 ? 12 : hour % 12; }

// Keys for Translate, in the order of tm_mon (0 is January); dayKeys follows tm_wday (0 is
// Sunday).
const char* const monthKeys[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const dayKeys[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

}  // namespace

std::string GetElapsedTimeString(unsigned long seconds) {
    // Hours do not wrap into days: 90061 seconds gives 25, 1 and 1.
    int h = static_cast<int>(seconds / 3600);
    int m = static_cast<int>(seconds % 3600 / 60);
    int s = static_cast<int>(seconds % 60);
    switch (CurrentLanguage()) {
    case French:
    case German:
    case Spanish: return Format("%02d:%02d:%02d", h, m, s);
    case Italian: return Format("%d.%02d.%02d", h, m, s);
    case Japanese: return Format("%d:%02d:%02d", h, m, s);
    case Default: break;
    }
    // The hour is padded with a space, not a zero: 3661 seconds gives " 1:01:01".
    return Format("%2d:%02d:%02d", h, m, s);
}

std::string GetTimeString(long time) {
    std::tm t = Local(Resolve(time));
    bool morning = t.tm_hour < 12;
    switch (CurrentLanguage()) {
    case French:
    case German: return Format("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    case Italian: return Format("%d.%02d.%02d", t.tm_hour, t.tm_min, t.tm_sec);
    case Japanese: return Format("%d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    case Spanish: return Format("%02d:%02d:%02d%s", Hour12(t.tm_hour), t.tm_min, t.tm_sec, morning ? " a.m." : " p.m.");
    case Default: break;
    }
    return Format("%02d:%02d:%02d%s", Hour12(t.tm_hour), t.tm_min, t.tm_sec, morning ? " AM" : " PM");
}

std::string GetDateString(long time) {
    std::tm t = Local(Resolve(time));
    const char* pattern = nullptr;
    switch (CurrentLanguage()) {
    case French:
    case Italian:
    case Spanish: pattern = "%d/%m/%Y"; break;
    case German: pattern = "%d.%m.%Y"; break;
    case Japanese: pattern = "%Y/%m/%d"; break;
    // Returns directly because month and day go out without leading zeros, as in 3/7/2024, while
    // the strftime patterns of the other cases pad them.
    case Default: return Format("%d/%d/%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
    }
    char buffer[256];
    std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &t);
    return std::string(buffer, length);
}

std::string GetLongDateString(long time) {
    std::tm t = Local(Resolve(time));
    std::string day = Translate(dayKeys[t.tm_wday]);
    std::string month = Translate(monthKeys[t.tm_mon]);
    int year = t.tm_year + 1900;
    switch (CurrentLanguage()) {
    case French:
    case Italian: return Format("%s %d %s %04d", day.c_str(), t.tm_mday, month.c_str(), year);
    case German: return Format("%s, %d. %s %04d", day.c_str(), t.tm_mday, month.c_str(), year);
    case Spanish: return Format("%s, %02d de %s de %04d", day.c_str(), t.tm_mday, month.c_str(), year);
    case Japanese:
        // Year, month and day ideographs in Shift_JIS.
        return Format("%04d\x94\x4e%d\x8c\x8e%d\x93\xfa", year, t.tm_mon + 1, t.tm_mday);
    case Default: break;
    }
    return Format("%s, %s %02d, %04d", day.c_str(), month.c_str(), t.tm_mday, year);
}

std::string GetTimeDateString(long time) {
    // One clock reading serves both halves; if each resolved 0 for itself, a call around midnight
    // could pair the old date with the new time.
    long now = Resolve(time);
    return GetDateString(now) + " " + GetTimeString(now);
}

std::string GetLongTimeDateString(long time) {
    // Resolved once for the same reason as in GetTimeDateString.
    long now = Resolve(time);
    return GetLongDateString(now) + " " + GetTimeString(now);
}
