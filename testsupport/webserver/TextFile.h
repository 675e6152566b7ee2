// Reading a whole file in tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
