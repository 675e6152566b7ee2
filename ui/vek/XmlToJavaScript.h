// XML trees as JavaScript data for the pages' scripts: each element becomes
// an Array object whose string properties are its attributes and content.
#pragma once

#include "xml/XmlObject.h"

#include <iosfwd>
#include <string>

// Writes the statements that build the element and, recursively, its
// children, one statement a line; "var" declares the top element's variable
// unless it is an array member. The element's variable is the prefix, a
// "." and its `name` (its `type` for a diagOutput element); an element
// without a name, and every "device", is a member of an array under its tag,
// at the given index. Children tagged "structure" or "property" do not move
// the index on. Values are JavaScript string literals in double quotes,
// their text as JavaScriptStringText writes it.
void XmlToJavaScript(std::ostream& out, const XmlObject& element, const std::string& prefix, int index);

// The text as a JavaScript identifier: characters other than letters, digits
// and "_" become "_", and a "_" goes in front of a reserved word of
// ECMAScript (3rd edition; compared without case) and of a leading digit.
std::string MakeJavaScriptName(const std::string& text);

// The text as the inside of a JavaScript string literal in either quote:
// backslash, both quotes, CR, LF, U+2028 and U+2029 are escaped, and "<"
// is written "\x3c"
// so that the text cannot end a script element. JavaScript reads it back
// as the text.
std::string JavaScriptStringText(const std::string& text);

// True for '0'-'9', 'a'-'z', 'A'-'Z' and '_'.
bool IsJavaScriptNameChar(char c);
