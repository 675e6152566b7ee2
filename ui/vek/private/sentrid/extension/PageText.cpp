// The escaping of texts inserted into pages, and the reload by path.
#include "ui/vek/private/sentrid/extension/PageText.h"

#include "webserver/http/HttpText.h"
#include "ui/vek/XmlToJavaScript.h"

// Escapes text for the place it takes in a page, be it HTML, a script string or a script inside an
// attribute, and builds the reload expression.
std::string HtmlText(const std::string& text) { return HtmlEscape(text.c_str()); }

std::string ScriptString(const std::string& text) { return "\"" + JavaScriptStringText(text) + "\""; }

std::string ScriptTextInAttribute(const std::string& text) {
    // A browser undoes the HTML escapes before it runs the script, so the script escaping comes
    // first.
    std::string html = HtmlText(JavaScriptStringText(text));
    std::string out;
    out.reserve(html.size());
    // A coded blank does not end an unquoted attribute.
    for (char c : html)
        if (c == ' ')
            out += "&#32;";
        else
            out += c;
    return out;
}

std::string ReloadByPath(const std::string& window) {
    std::string location = window.empty() ? "location" : window + ".location";
    return location + ".replace(" + location + ".pathname)";
}
