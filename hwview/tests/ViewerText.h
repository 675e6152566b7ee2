// A one-line text of a viewer's devices for comparing in tests:
// "name{flags}[resources](drivers)<strings>|" per device.
#pragma once

#include "hwview/ResourceViewer.h"

#include <cstdio>
#include <string>

// I/O and memory resources show start and end in hexadecimal, as in "d000-d07f"; other types show
// only the start, in decimal.
inline std::string ResourceText(const HrvResource& r) {
    char text[64];
    if (r.type == KjqResIO || r.type == KjqResMEM)
        std::snprintf(text, sizeof text, "%s %x-%x", r.GetTypeDescr(), r.start, r.end);
    else
        std::snprintf(text, sizeof text, "%s %u", r.GetTypeDescr(), r.start);
    return text;
}

// A system device might read "eth0{S}(net5)<class=NETWORK>|". Empty parts are left out with their
// brackets, and items keep the order of their lists, so a comparison also checks the order.
inline std::string ViewerText(VHardwareResourceViewer& viewer) {
    std::string text;
    for (unsigned i = 0; i < viewer.devices.Count(); ++i) {
        HrvDevice& d = *viewer.devices[i];
        text += d.name;
        if (d.systemDevice || d.phantomDevice)
            text += std::string("{") + (d.systemDevice ? "S" : "") + (d.phantomDevice ? "P" : "") + "}";
        if (d.resources.Count()) {
            text += "[";
            for (unsigned j = 0; j < d.resources.Count(); ++j)
                text += (j ? ";" : "") + ResourceText(*d.resources[j]);
            text += "]";
        }
        if (d.drivers.Count()) {
            text += "(";
            // The separator goes before every item but the first. The std::string is needed
            // because two C strings cannot be joined with "+".
            for (unsigned j = 0; j < d.drivers.Count(); ++j)
                text += (j ? ";" : "") + std::string(d.drivers[j]->name);
            text += ")";
        }
        if (d.strings.Count()) {
            text += "<";
            for (unsigned j = 0; j < d.strings.Count(); ++j)
                text += (j ? ";" : "") + std::string(d.strings[j]->key) + "=" + d.strings[j]->value;
            text += ">";
        }
        text += "|";
    }
    return text;
}
