// Reading the kpdsim program's controller file.
#include "platform/kpdsim/ControllerFile.h"

#include <cctype>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kpdsim {

namespace {

// Base 0 lets the prefix choose the notation: 0x15 is 21 and 010 is 8. Trailing characters are
// refused, as in "12x", and so is -1, which wraps to a huge value above the limit.
unsigned long Number(const std::string& text, unsigned long limit) {
    size_t used = 0;
    unsigned long value = std::stoul(text, &used, 0);
    if (used != text.size() || value > limit)
        throw std::invalid_argument(text);
    return value;
}

// Turns "5001" into the bytes 0x50 and 0x01; an empty text gives no bytes. Both digits are checked
// first because std::stoul would also take a pair such as "+5".
Bytes HexBytes(const std::string& text) {
    if (text.size() % 2 != 0)
        throw std::invalid_argument(text);
    Bytes bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
            throw std::invalid_argument(text);
        bytes.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Changes one field and leaves the others as they were. An unknown key or word raises
// std::invalid_argument with the offending text, which becomes part of the reader's message.
void SetField(Answer& answer, const std::string& key, const std::string& value) {
    if (key == "errors") {
        answer.errorCount = static_cast<unsigned char>(Number(value, 255));
    } else if (key == "code") {
        answer.returnCode = static_cast<unsigned short>(Number(value, 0xFFFF));
    } else if (key == "data") {
        answer.data = HexBytes(value);
    } else if (key == "ack") {
        if (value == "valid")
            answer.ack = AckKind::Valid;
        else if (value == "missing")
            answer.ack = AckKind::Missing;
        else if (value == "garbled")
            answer.ack = AckKind::Garbled;
        else
            throw std::invalid_argument(value);
    } else if (key == "done") {
        // Zero sends the result at once and -1 never sends it; a number holds it back, up to
        // 600000.
        answer.testDoneAfter = value == "now" ? 0 : value == "never" ? -1 : static_cast<int>(Number(value, 600000));
    } else {
        throw std::invalid_argument(key);
    }
}

}  // namespace

std::map<unsigned short, Answer> ReadControllerFile(std::istream& in) {
    std::map<unsigned short, Answer> answers;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string id;
        // Blank and comment lines are skipped but still counted, so the numbers in error messages
        // match the file.
        if (!(words >> id) || id[0] == '#')
            continue;
        try {
            unsigned short testId = static_cast<unsigned short>(Number(id, 0xFFFF));
            Answer answer = DefaultAnswer(testId);
            for (std::string field; words >> field;) {
                size_t equals = field.find('=');
                if (equals == std::string::npos)
                    throw std::invalid_argument(field);
                SetField(answer, field.substr(0, equals), field.substr(equals + 1));
            }
            // A later line for the same id replaces the earlier answer whole; the fields of the
            // two are not merged.
            answers[testId] = answer;
        } catch (const std::logic_error& bad) {
            throw std::runtime_error("line " + std::to_string(number) + ": cannot read \"" + bad.what() + "\"");
        }
    }
    return answers;
}

}  // namespace kpdsim
