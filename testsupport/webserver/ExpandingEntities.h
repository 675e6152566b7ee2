// Entity declarations for a document's internal subset whose last entity,
// "&e<levels>;", expands to 400 * 10^levels characters: each level holds
// ten references to the one below.
#pragma once

#include <string>

inline std::string ExpandingEntities(int levels) {
    std::string entities = "<!ENTITY e0 \"" + std::string(400, 'x') + "\">";
    for (int level = 1; level <= levels; ++level) {
        entities += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int n = 0; n < 10; ++n)
            entities += "&e" + std::to_string(level - 1) + ";";
        entities += "\">";
    }
    return entities;
}
