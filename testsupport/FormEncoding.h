// A text as a form field carries it: every byte as %XX, so that no
// character of the text is read as the form's own.
#pragma once

#include <cstdio>
#include <string>

inline std::string FormEncoded(const std::string& text) {
    std::string encoded;
    for (char c : text) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        encoded += hex;
    }
    return encoded;
}
