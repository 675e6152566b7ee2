// Helpers shared by the engine's tests: where the built libraries are, a
// scratch directory that holds links to them, and waiting for a condition.
#pragma once

#include "testsupport/XmlChildren.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/WorkingDirectory.h"
#include "xml/XmlObject.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {

// Directories of the build, given by the build system.
inline std::string BinDir() { return ENGINE_TEST_BIN_DIR; }
inline std::string SampleDir() { return ENGINE_TEST_SAMPLE_DIR; }
inline std::string BrokenDir() { return ENGINE_TEST_BROKEN_DIR; }

inline void Link(const std::string& from, const std::string& name, const ScratchDir& dir) {
    std::filesystem::create_symlink(from + "/" + name, dir.File(name));
}

// The engine's libraries, the sample component with its catalogs and the
// misbehaving component, linked into the directory.
inline void LinkEngineFiles(const ScratchDir& dir, bool withEngine, bool withBroken) {
    std::vector<std::string> libraries = {"libtextxml.so", "libjvrcommon.so"};
    if (withEngine)
        libraries.push_back("libjvri.so");
    for (const std::string& name : libraries)
        Link(BinDir(), name, dir);
    for (const char* name : {"libchecksample.so", "checksample.en.xml", "checksample.err.xml"})
        Link(SampleDir(), name, dir);
    if (withBroken)
        Link(BrokenDir(), "libcheckbroken.so", dir);
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Polls the condition every 10 ms; false when it did not hold in time.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

using ::Children;
using ::WorkingDirectory;

// The first child with the tag whose attribute `name` has the value.
inline const XmlObject* ChildWith(const XmlObject& element, const std::string& tag, const char* name,
                                  const std::string& value) {
    for (const XmlObject* child : Children(element, tag))
        if (child->GetAttributeValue(name, "") == value)
            return child;
    return nullptr;
}

}  // namespace enginetest
