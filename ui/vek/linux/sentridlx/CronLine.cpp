// Splitting listed crontab lines and reading their list fields.
#include "ui/vek/linux/sentridlx/CronLine.h"

#include <cctype>

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }
// The cast matters: isdigit is undefined for a negative char.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

CronLine::CronLine(const std::string& whole) {
    std::string line = whole.substr(0, whole.find_first_of("\r\n"));
    std::string::size_type at = 0;
    for (int token = 0; token < 5; ++token) {
        while (at < line.size() && IsSeparator(line[at]))
            ++at;
        // Too few tokens: the fields so far stay, and IsComplete is false.
        if (at == line.size())
            return;
        std::string::size_type end = at;
        while (end < line.size() && !IsSeparator(line[end]))
            ++end;
        // In "0 4 * jan 1 run" the token "jan" is dropped, which leaves four fields and so no
        // command below.
        if (IsDigit(line[at]) || line[at] == '*')
            fields.push_back(line.substr(at, end - at));
        at = end;
    }
    // Only the one separator is skipped; further blanks stay in the command.
    if (fields.size() == 5 && at < line.size())
        fields.push_back(line.substr(at + 1));
}

std::vector<unsigned> ParseCronList(const std::string& field) {
    std::vector<unsigned> numbers;
    auto readNumber = [&field](std::string::size_type& at) {
        unsigned long n = 0;
        // Growth stops once the number is above 100000, so long digit runs cannot overflow:
        // "1234567" reads as 123456.
        for (; at < field.size() && IsDigit(field[at]); ++at)
            n = n > 100000 ? n : n * 10 + static_cast<unsigned>(field[at] - '0');
        return static_cast<unsigned>(n);
    };
    for (std::string::size_type at = 0; at < field.size();) {
        if (!IsDigit(field[at])) {
            ++at;
            continue;
        }
        unsigned first = readNumber(at), last = first;
        // In "3-" the dash has no digit after it, so the outer loop passes over it.
        if (at + 1 < field.size() && field[at] == '-' && IsDigit(field[at + 1])) {
            ++at;
            last = readNumber(at);
        }
        if (last <= first)
            last = first;
        // Numbers beyond any field's range stop the range there.
        for (unsigned n = first; n <= last && n <= 100; ++n)
            numbers.push_back(n);
        // The loop above adds nothing for such a start, so it is kept once: "150" gives 150, while
        // "90-200" gives 90 to 100.
        if (first > 100)
            numbers.push_back(first);
    }
    return numbers;
}
