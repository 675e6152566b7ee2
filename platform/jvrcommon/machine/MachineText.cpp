#include "MachineText.h"

#include "TextHelpers.h"

std::string CleanMachineText(std::string text) {
    for (char& c : text)
        if (!IsLegalXmlCharacter(c))
            c = '?';
    return text;
}
