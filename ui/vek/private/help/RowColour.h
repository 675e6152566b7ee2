// The alternating background of table rows: "#eeeeee" and none in turn,
// the first row shaded.
#pragma once

#include <string>

struct RowColour {
    std::string colour;
    // Changes the colour and returns the new one.
    const std::string& Next() {
        colour = colour.empty() ? "#eeeeee" : "";
        return colour;
    }
};
