// Filling the insertion points of a message pattern.
#include "platform/jvrcommon/base/MessageFormatter.h"

#include <cctype>

std::string MessageFormatter::FormatMessage(const std::string* args, int count) const {
    std::string text;
    std::string::size_type at = 0;
    while (at < pattern.size()) {
        std::string::size_type open = pattern.find('{', at);
        if (open == std::string::npos)
            break;
        std::string::size_type close = pattern.find('}', open);
        // An opening brace without a closing one ends the scan; the rest of the pattern is
        // appended unchanged by the return.
        if (close == std::string::npos)
            break;
        std::string number = pattern.substr(open + 1, close - open - 1);
        // At most five digits, so std::stoi cannot overflow.
        bool digits = !number.empty() && number.size() < 6;
        for (char c : number)
            digits = digits && std::isdigit(static_cast<unsigned char>(c));
        text += pattern.substr(at, open - at);
        int index = digits ? std::stoi(number) : -1;
        if (args && index >= 0 && index < count)
            text += args[index];
        else
            text += pattern.substr(open, close - open + 1);
        // The scan moves on in the pattern, not in the result, so braces inside an inserted
        // argument are not expanded. `at` is at most the pattern's size, which substr accepts.
        at = close + 1;
    }
    return text + pattern.substr(at);
}
