// The text form of an address-range list, as the include and exclude list
// tags show it.
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/core/WorkingSet.h"

#include <cstdio>

namespace {

void AppendAddress(std::string* out, uint32_t address) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&address);
    char text[20];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    *out += text;
}

}  // namespace

void FormatAddressRanges(const IPRangeSet* ranges, std::string* out) {
    out->clear();
    if (!ranges)
        return;
    const IPRangeEntry* node = ranges->List;
    for (uint32_t n = 0; n < ranges->Count && node; ++n, node = node->Next) {
        if (n > 0)
            *out += ';';
        AppendAddress(out, node->Low);
        if (node->High != node->Low) {
            *out += '-';
            AppendAddress(out, node->High);
        }
    }
}
