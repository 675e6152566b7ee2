// Patterns with numbered insertion points: "{0}h" with the argument "3F8"
// gives "3F8h".
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <string>

class JVRCOMMON_API MessageFormatter {
public:
    explicit MessageFormatter(const std::string& pattern) : pattern(pattern) {}
    // The pattern with every "{n}" replaced by args[n]; an insertion point
    // whose number is not below `count` stays as it is.
    std::string FormatMessage(const std::string* args, int count) const;

private:
    std::string pattern;
};
