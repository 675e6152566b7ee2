// The escaping of texts inserted into pages.
#include "PageText.h"

#include "HttpText.h"
#include "XmlToJavaScript.h"

std::string HtmlText(const std::string& text) { return HtmlEscape(text.c_str()); }

std::string ScriptString(const std::string& text) { return "\"" + JavaScriptStringText(text) + "\""; }

std::string ScriptTextInAttribute(const std::string& text) {
    std::string html = HtmlText(JavaScriptStringText(text));
    std::string out;
    out.reserve(html.size());
    for (char c : html)
        if (c == ' ')
            out += "&#32;";
        else
            out += c;
    return out;
}
