// An object written to a stream file in a scratch directory and read back,
// as the engine keeps its devices and their tests between runs.
#pragma once

#include "xml/Persistent.h"
#include "testsupport/ScratchDir.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

// The copy read back; null when what was read is not a T. `bytes`, when
// given, receives the bytes of the stream file.
template <class T>
std::unique_ptr<T> StreamRoundTrip(const Persistent& object, std::string* bytes = nullptr) {
    ScratchDir dir;
    std::string path = dir.File("stream");
    {
        optstream out(path.c_str());
        out << &object;
    }
    if (bytes) {
        std::ifstream in(path, std::ios::binary);
        *bytes = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    iptstream in(path.c_str());
    Persistent* read = nullptr;
    in >> read;
    std::unique_ptr<Persistent> owned(read);
    T* copy = dynamic_cast<T*>(read);
    if (copy)
        owned.release();
    return std::unique_ptr<T>(copy);
}
