// Whole XML files for plancast: reading into a new document, writing a
// document (replaced in one step), the fixed-key byte scrambling and the
// UTF-16 byte-order test.
#pragma once

#include "Utils/plancast/lib/XmlDocument.h"

#include <string>

namespace xml {

// A new document owned by the caller, or null when the file cannot be read
// or is empty; a parse error raises XmlParsingError naming the path.
XmlDocument* ReadXmlFile(const std::string& path, bool scrambled);
// Writes the object when it is an XmlDocument: a temporary file beside the
// target (mode 0600) renamed over it. False when nothing was written,
// errno then telling why.
bool WriteXmlFile(const XmlBase* object, const std::string& path, bool scrambled);

void encrypt(std::string& text);
void encrypt(std::wstring& text);
void decrypt(char* text);
void decrypt(wchar_t* text);

// Whether the file begins with the bytes FF FE.
bool FileIsUnicode(const std::string& path);

}  // namespace xml
