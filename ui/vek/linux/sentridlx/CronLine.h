// Reading crontab lines: one listed line split into its fields, and the
// numbers of a list field.
#pragma once

#include <string>
#include <vector>

class CronLine {
public:
    // Splits the line at blanks and tabs. Each of the first five tokens is
    // a field only when it begins with a digit or "*" (a token that does
    // not still counts as one of the five); with five fields, the rest of
    // the line after the blank or tab that ended the fifth token, up to the
    // first carriage return or line feed, is the command.
    explicit CronLine(const std::string& line);

    // Minute, hour, day of month, month, weekday and command.
    bool IsComplete() const { return fields.size() == 6; }
    const std::vector<std::string>& Fields() const { return fields; }
    const std::string& Command() const { return fields[5]; }

private:
    std::vector<std::string> fields;
};

// The numbers of a list field in order of appearance: "1,3-5" gives 1 3 4 5;
// a range whose end is not above its start gives its start alone ("5-3" is
// 5); everything between numbers that is not a "-" before a digit is
// passed over ("1-31/2" gives 1 to 31, then 2).
std::vector<unsigned> ParseCronList(const std::string& field);
