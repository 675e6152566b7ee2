// Machines for the boot-CD tools' tests: a ROM image made by the profiles'
// own generator (platform/machines/tools/make_rom.py, run with the Python
// that CMake found: the test target defines BOOTCD_PYTHON and
// BOOTCD_MAKE_ROM), and an EV store of chosen variables.
#pragma once

#include "testsupport/RunProgram.h"
#include "testsupport/ScratchDir.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using EvList = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// The EV store document (ev.xml) holding the variables in this order.
inline std::string EvDocument(const EvList& variables) {
    std::string text = "<structure name=\"evResources\" caption=\"ROM Environment Variables\">\n";
    for (const auto& variable : variables) {
        std::string bytes;
        char pair[4];
        for (uint8_t byte : variable.second) {
            std::snprintf(pair, sizeof pair, "%02X", byte);
            bytes += (bytes.empty() ? "" : " ") + std::string(pair);
        }
        text += "  <structure name=\"" + variable.first + "\" caption=\"" + variable.first +
                "\"><property name=\"0000\" caption=\"Value\" value=\"" + bytes + "\"/></structure>\n";
    }
    return text + "</structure>\n";
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

#if defined(BOOTCD_PYTHON) && defined(BOOTCD_MAKE_ROM)
// Writes the generator's image `variant` to `path`; false when it failed.
// Each variant is made once per test program and copied from then on.
inline bool MakeRomImage(const std::string& variant, const std::string& path) {
    static ScratchDir made;
    std::string image = made.File(variant + ".bin");
    if (!std::filesystem::exists(image) && RunProgram(BOOTCD_PYTHON, {BOOTCD_MAKE_ROM, variant, image}).status != 0)
        return false;
    std::error_code error;
    std::filesystem::copy_file(image, path, std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}
#endif
