// Texts of the engine, of files and of earlier posts as the pages write
// them: escaped for markup, for a script string, or for a script string
// inside an attribute; and the one way a page loads itself again.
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

// The script statement (no quotes, no semicolon) that loads the page of
// the window ("" for the page's own, "parent", ...) again by its bare path.
// A page may have answered a request that was not allowed to act (a link
// of another site, shown as a plain view): the browser sends a reload or a
// navigation to the same address as the page's own request, so every
// reload and refresh of the pages goes by the path alone and never repeats
// a query or a body.
std::string ReloadByPath(const std::string& window);
