// Readable, stable names for the cases of value-parameterised tests, so that
// `ctest -R` and --gtest_filter can name one: the case's number and its text
// with every run of other characters than letters and digits as one "_".
#pragma once

#include <cctype>
#include <cstddef>
#include <string>

inline std::string CaseName(std::size_t index, const std::string& text, std::size_t maxLetters = 40) {
    std::string name = (index < 10 ? "0" : "") + std::to_string(index) + "_";
    for (char c : text) {
        if (name.size() >= maxLetters)
            break;
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && std::isalnum(byte))
            name += c;
        else if (name.back() != '_')
            name += '_';
    }
    while (name.back() == '_')
        name.pop_back();
    return name;
}
