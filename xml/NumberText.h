// Number texts as a standard output stream with default settings writes them.
#pragma once

#include <sstream>
#include <string>

template <class T>
std::string StreamText(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
