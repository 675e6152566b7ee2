// An object written to an object stream in a scratch file and read back, for
// the video component's stream tests.
#pragma once

#include "Persistent.h"
#include "ScratchDir.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

// The object read back as its class (null when the stream held another);
// `bytes`, when given, receives the stream's bytes.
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
