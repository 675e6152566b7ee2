// Build tool: writes an XML file in the XML library's scrambled form, as the
// program reads the supported-systems file. Usage: scramblexml SOURCE TARGET.
// The source is parsed first, so a malformed source fails the build.
#include "xml/XmlObject.h"

#include <cstdlib>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: scramblexml SOURCE TARGET\n";
        return 2;
    }
    // The file ships with the built-in key, whatever this shell sets.
    unsetenv("SENTRID_SCRAMBLE_KEY");
    try {
        XmlObject document;
        if (!document.LoadFromFile(argv[1], false, false, -1)) {
            std::cerr << "scramblexml: cannot read " << argv[1] << "\n";
            return 1;
        }
        if (!document.SaveToFile(argv[2], true)) {
            std::cerr << "scramblexml: cannot write " << argv[2] << "\n";
            return 1;
        }
    } catch (const std::exception& error) {
        std::cerr << "scramblexml: " << argv[1] << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
