// Text helpers shared by the boot-CD tools: the substring search they use
// on input lines, the operator's Enter prompt and the escaping of element
// text in the documents they write.
#pragma once

#include <cstdio>
#include <string>

// The 1-based position of the first occurrence of `pattern` in `text`, 0
// when there is none (or either is null or the pattern empty); a match may end at the text's
// last character. The second compares without regard to letter case.
int strSearch(const char* pattern, const char* text);
int strSearchNoCase(const char* pattern, const char* text);

// Writes "press the Enter key to continue" as a line on the standard output
// and waits for one character from the standard input.
void WaitForEnter();

// `text` with "&" and "<" written as entity references, for element
// text in an XML document.
std::string ElementText(const char* text);

// Opens the fixed path `absolutePath` (behind the root prefix) with `mode`.
FILE* OpenFixedFile(const char* absolutePath, const char* mode);
