/*
 * Turns an environment variable into a bounded decimal number, or 0.
 */
#include "webserver/core/EnvironmentSettings.h"

#include <cstdlib>

long PositiveEnvironmentNumber(const char* variable, long most) {
    const char* text = std::getenv(variable);
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // With most at 100, "50s" and "101" both give 0.
    if (*end || value <= 0 || value > most)
        return 0;
    return value;
}
