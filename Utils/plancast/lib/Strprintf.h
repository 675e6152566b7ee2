// Formatting into strings of any length, for plancast's XML library and the
// tool itself. Global, as the library's callers expect them.
#pragma once

#include <string>

std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::wstring wstrprintf(const wchar_t* format, ...);

// The formatter the XML library formats numbers through.
extern std::string (*pStrprintf)(const char* format, ...);
