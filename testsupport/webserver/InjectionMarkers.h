// Client text for every output context of a page, and the check that a
// page served it back only as text: shared by the sweeps that send it into
// every field, header and stored value a server's pages read.
#pragma once

#include <cctype>
#include <cstring>
#include <regex>
#include <string>

// Client text for each place a page can put it: a browser must never read
// any of it as markup, script or a page tag. Each opens with its own
// letters so that the check can find where it landed.
struct Marker {
    const char* context;
    const char* value;
};
inline const Marker markers[] = {
    {"HTML text", "Zqh<i>x</i>"},
    {"attribute", "Zqa'\" onmouseover=zqHit(1) x='"},
    {"script string", "Zqs'\";zqHit(2);</script>"},
    {"script code", "0||zqHit(3)//"},
    {"URL", "javascript:zqHit(4)//Zqu#'"},
    {"template", "Zqt<!.ZqNoSuchTag><!.DiagCancel><!.StringSessionKey><!#header.frm>"},
};

// Where in the page a marker was taken as something else than text: a
// marker's opening letters followed by a character that no escaper left
// alone, a template marker whose tags were expanded, or the marker's call
// in a script outside a string literal. Empty when nowhere.
inline std::string MarkerMisread(const std::string& page) {
    for (const char* opening : {"Zqh", "Zqa", "Zqs", "Zqt", "Zqu"})
        for (size_t at = page.find(opening); at != std::string::npos; at = page.find(opening, at + 1)) {
            char next = at + 3 < page.size() ? page[at + 3] : ' ';
            // The template marker's first tag is one that no table has: it
            // is gone when the markup was expanded.
            bool expanded = opening[2] == 't' && page.substr(at, 24).find("ZqNoSuchTag") == std::string::npos;
            if (std::strchr("<>'\"", next) || expanded)
                return page.substr(at, 80);
        }
    // Script blocks, read for string literals and comments.
    std::string lower = page;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (size_t open = lower.find("<script"); open != std::string::npos; open = lower.find("<script", open + 1)) {
        size_t start = lower.find('>', open);
        size_t end = lower.find("</script", start == std::string::npos ? open : start);
        if (start == std::string::npos)
            break;
        end = end == std::string::npos ? page.size() : end;
        char quote = 0;
        bool lineComment = false, blockComment = false;
        for (size_t n = start + 1; n < end; ++n) {
            char c = page[n];
            if (lineComment) {
                lineComment = c != '\n';
            } else if (blockComment) {
                blockComment = !(c == '*' && n + 1 < end && page[n + 1] == '/');
            } else if (quote) {
                if (c == '\\')
                    ++n;
                else if (c == quote || c == '\n')
                    quote = 0;
            } else if (c == '\'' || c == '"' || c == '`') {
                quote = c;
            } else if (c == '/' && n + 1 < end && (page[n + 1] == '/' || page[n + 1] == '*')) {
                lineComment = page[n + 1] == '/';
                blockComment = !lineComment;
                ++n;
            } else if (page.compare(n, 6, "zqHit(") == 0) {
                return page.substr(start + 1 > n ? n : (n > 60 ? n - 60 : 0), 120);
            }
        }
    }
    // Addresses that a link, a frame or a script would follow.
    static const std::regex address("(href|src|action|location)\\s*=\\s*['\"]?\\s*javascript:zqHit", std::regex::icase);
    std::smatch found;
    if (std::regex_search(page, found, address))
        return page.substr(static_cast<size_t>(found.position(0)), 100);
    return "";
}
