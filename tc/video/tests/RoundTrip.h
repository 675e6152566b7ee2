// An object written to a stream file and read back, as the engine keeps its
// devices between runs; the bytes of the file when asked for.
#pragma once

#include "Persistent.h"
#include "ScratchDir.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

template <class T>
std::unique_ptr<T> RoundTrip(const T& object, std::string* bytes = nullptr) {
    ScratchDir dir;
    std::string path = dir.File("stream");
    {
        optstream out(path.c_str());
        out << static_cast<const Persistent*>(&object);
    }
    if (bytes) {
        std::ifstream in(path, std::ios::binary);
        *bytes = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    iptstream in(path.c_str());
    Persistent* read = nullptr;
    in >> read;
    return std::unique_ptr<T>(dynamic_cast<T*>(read));
}
