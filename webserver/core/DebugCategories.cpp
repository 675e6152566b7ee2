// The debug categories by name: toggling from debug.ini lines and the
// console, listing, and the debug page's check-box form.
#include "webserver/core/DebugLog.h"

#include "webserver/core/DebugCategoryToggle.h"
#include "webserver/core/DebugState.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// The index of a name is its bit in debugCategoryMask. Order also decides prefix matches: a name
// that begins another, as http (bit 1) begins httpsummary (bit 5), has to come first, or typing it
// in full would pick the longer one.
const char* const categoryNames[DebugCategoryCount] = {
    "memory",       "http",        "isapi",      "threads",       "socket",        "httpsummary",   "client",
    "startup",      "information", "basic",      "port",          "memorysummary", "configuration", "isapicalls",
    "discovery",    "memorytrace", "security",   "clientcookie",  "applet",        "extensioncall", "timing",
    "shutdown",     "homepage",    "filesearch", "searchsummary", "trace",         "form",          "formsummary",
    "CIMOMsupport", "SSL_Server",  "SSL_Client", "SSO_STE"};

const char* StateText(int bit) { return DebugCategoryEnabled(1u << bit) ? "ENABLED" : "disabled"; }

bool StartsWithNoCase(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

const char* DebugCategoryName(int bit) { return bit >= 0 && bit < DebugCategoryCount ? categoryNames[bit] : ""; }

// Matches by prefix, ignoring case, and takes the lowest bit: "s\n" picks socket (bit 4),
// "https\n" picks httpsummary. The text must still carry its line end, because the last character
// is cut off without a look at it.
int ToggleCategoryLine(const char* text) {
    if (!text)
        return -1;
    size_t length = std::strlen(text);
    // The last character is the line end of the line the text was read from.
    if (length > 0)
        --length;
    // An empty name would match every category: it names none.
    if (length == 0)
        return -1;
    for (int bit = 0; bit < DebugCategoryCount; ++bit) {
        if (std::strlen(categoryNames[bit]) >= length && strncasecmp(categoryNames[bit], text, length) == 0) {
            // Exclusive-or flips the bit, so naming a category twice in debug.ini puts it back as
            // it was.
            debugCategoryMask ^= 1u << bit;
            return bit;
        }
    }
    return -1;
}

void ToggleDebugCategory(const char* text) {
    int bit = ToggleCategoryLine(text);
    if (bit >= 0)
        TzkWexoDebugPrint("debug.ini: %-13s is %s\n", categoryNames[bit], StateText(bit));
}

void DebugShowCategories() {
    TzkWexoDebugPrint("DebugShowCategories\n");
    PrintCategoryStates();
}

void PrintCategoryStates() {
    for (int bit = 0; bit < DebugCategoryCount; ++bit)
        TzkWexoDebugPrint("%-13s is %s\n", categoryNames[bit], StateText(bit));
}

void WriteDebugCategoryForm(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer) {
    writer(ecb, "<p>\r\n");
    // The value is the mask bit as a signed number. Bit 31, SSO_STE, goes out as -2147483648;
    // strtoul in ParseDebugForm accepts the minus sign and the cast to 32 bits gives 0x80000000
    // again.
    for (int bit = 0; bit < DebugCategoryCount; ++bit)
        writer(ecb, "<input type=checkbox name=category value=%d%s>%s\r\n", static_cast<int>(1u << bit),
               DebugCategoryEnabled(1u << bit) ? " checked" : "", categoryNames[bit]);
    writer(ecb,
           "</p>\r\nWhen the <b>socket</b> category is selected, the data displayed in the hex dump may be "
           "limited by setting the byte limit <input type=text name=DebugByteLimit size=5 value=%d> a value "
           "of 0 means there is no limit.<br>",
           TzkWexoGetHexDumpLimit());
}

void ParseDebugForm(const char* formText) {
    if (!formText)
        return;
    // Built from zero, so the form replaces the selection instead of adding to it:
    // "category=2&category=16" gives 18, which leaves just http and socket on.
    uint32_t mask = 0;
    bool anyCategory = false;
    std::string text(formText);
    size_t start = 0;
    // After the last item start becomes size + 1, which ends the loop; an empty text makes one
    // pass with an item that matches nothing.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        std::string item = text.substr(start, end - start);
        const char* p = item.c_str();
        if (StartsWithNoCase(p, "category=")) {
            mask |= static_cast<uint32_t>(std::strtoul(p + 9, nullptr, 10));
            anyCategory = true;
        } else if (StartsWithNoCase(p, "DebugInput=reset file")) {
            ResetDebugFile();
        } else if (StartsWithNoCase(p, "DebugByteLimit=")) {
            TzkWexoSetHexDumpLimit(static_cast<int>(std::strtoul(p + 15, nullptr, 10)));
        }
        start = end + 1;
    }
    // Without a category item the present selection stays, so a form that sends just a byte limit
    // does not switch the categories off.
    if (anyCategory)
        TzkWexoSetDebugCategories(mask);
}
