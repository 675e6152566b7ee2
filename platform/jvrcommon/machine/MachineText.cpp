/*
 * Makes text fit for XML byte by byte, keeping its length.
 */
#include "platform/jvrcommon/machine/MachineText.h"

#include "xml/TextHelpers.h"

std::string CleanMachineText(std::string text) {
    for (char& c : text)
        if (!IsLegalXmlCharacter(c))
            c = '?';
    return text;
}
