// The parameter numbers of the CMOS tests.
#include "tc/process/StringTo.h"

#include "platform/jvrcommon/base/JvrError.h"

long StringToLong(std::string& text) {
    long number = 0;
    if (!StringTo(text, number))
        throw JvrError("Invalid number", "\"" + text + "\" holds no number");
    return number;
}
