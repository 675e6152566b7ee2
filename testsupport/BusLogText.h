// The simulated bus log as short text, for golden sequences in tests:
// ">2E:55" a write of 0x55 to port 0x2E, "<2F:51" a read of port 0x2F that
// gave 0x51, accesses separated by one blank. PlayBus runs such a text
// against the port space (reads expect their value) and returns the text of
// what the bus did, so a test compares the two.
#pragma once

#include "platform/jvrcommon/ports/PortSpace.h"
#include "platform/jvrcommon/qhx.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

inline std::string BusAccessText(const BusAccess& access) {
    char text[24];
    std::snprintf(text, sizeof text, "%c%X:%02X", access.direction == BusAccess::Write ? '>' : '<', access.port,
                  access.value);
    return text;
}

inline std::string BusLogText(const std::vector<BusAccess>& log) {
    std::string text;
    for (const BusAccess& access : log)
        text += (text.empty() ? "" : " ") + BusAccessText(access);
    return text;
}

// The accesses of the log on the given ports only, in their order.
inline std::vector<BusAccess> OnPorts(const std::vector<BusAccess>& log, const std::vector<uint16_t>& ports) {
    std::vector<BusAccess> kept;
    for (const BusAccess& access : log)
        for (uint16_t port : ports)
            if (access.port == port) {
                kept.push_back(access);
                break;
            }
    return kept;
}

// Runs the script's accesses (a read's value is what it expects) and
// returns the text of what the bus did; a word it cannot read shows as "?".
inline std::string PlayBus(const std::string& script) {
    std::istringstream words(script);
    std::string played;
    for (std::string word; words >> word;) {
        std::string::size_type colon = word.find(':');
        if (word.size() < 4 || (word[0] != '>' && word[0] != '<') || colon == std::string::npos) {
            played += (played.empty() ? "?" : " ?") + word;
            continue;
        }
        auto port = static_cast<unsigned short>(std::strtoul(word.substr(1, colon - 1).c_str(), nullptr, 16));
        BusAccess access;
        access.port = port;
        if (word[0] == '>') {
            access.direction = BusAccess::Write;
            access.value = static_cast<unsigned>(std::strtoul(word.substr(colon + 1).c_str(), nullptr, 16));
            qhxIoportoutb(port, static_cast<unsigned char>(access.value));
        } else {
            access.value = qhxIoportinb(port);
        }
        played += (played.empty() ? "" : " ") + BusAccessText(access);
    }
    return played;
}
