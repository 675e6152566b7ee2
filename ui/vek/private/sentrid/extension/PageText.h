// Texts of the engine, of files and of earlier posts as the pages write
// them: escaped for markup, for a script string, or for a script string
// inside an attribute.
#pragma once

#include <string>

// The text with & < > " ' as HTML entities.
std::string HtmlText(const std::string& text);
// The text as a double-quoted script string literal.
std::string ScriptString(const std::string& text);
// The text as the inside of a script string literal (either quote), then
// escaped for an attribute value: HTML entities for & < > " ' and "&#32;"
// for a blank, so that it also stands in an unquoted attribute.
std::string ScriptTextInAttribute(const std::string& text);
