// libFuzzer target for the XML text parser and writer. The first input byte
// selects the parse flags (bit 0: any attribute name, bit 1: header only);
// the rest is the text.
#include "xml/XmlObject.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void CheckLinks(const XmlObject& e) {
    for (unsigned i = 0; i < e.GetNumberOfObjects(); ++i) {
        const XmlObject* child = e.GetObjectAt(i);
        Check(child->GetParentObject() == &e);
        Check(child->GetDepth() == e.GetDepth() + 1);
        Check(child->GetXmlDeclaration().empty());
        CheckLinks(*child);
    }
}

// Names are written as stored, unchecked; only trees with ordinary names are
// expected to read back unchanged. A name with "--" can end in "-->", which
// the parser takes for the end of a comment wherever it stands.
bool PlainName(const std::string& name) {
    if (name.find("--") != std::string::npos)
        return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':' || c >= 0x80))
            return false;
    return true;
}

bool PlainNames(const XmlObject& e) {
    if (!PlainName(e.GetTag()))
        return false;
    for (const XmlAttribute* a = e.BeginAttributes(); a != e.EndAttributes(); ++a)
        if (!PlainName(a->GetName()))
            return false;
    for (const XmlAttribute& a : e.GetXmlDeclaration())
        if (!PlainName(a.GetName()))
            return false;
    for (const XmlObject* child = e.BeginObjects(); child != e.EndObjects(); ++child)
        if (!PlainNames(*child))
            return false;
    return true;
}

bool IsParseError(const std::runtime_error& error) {
    return std::strncmp(error.what(), "XML Parsing Error (line ", 24) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool anyAttributeName = data[0] & 1;
    const bool headerOnly = data[0] & 2;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* begin = text.c_str();

    XmlObject element;
    std::string written;
    const char* rest = begin;
    try {
        rest = element.Parse(begin, nullptr, anyAttributeName, headerOnly);
        Check(rest >= begin && rest <= begin + std::strlen(begin));
        CheckLinks(element);
        written = element.GetXmlString();
    } catch (const std::runtime_error& error) {
        Check(IsParseError(error));
        CheckLinks(element);
        element.GetXmlString();
        return 0;
    }

    // What the writer wrote reads back to the same tree.
    if (!anyAttributeName && !headerOnly && rest != begin && PlainNames(element)) {
        XmlObject again;
        again.ClearXmlDeclaration();
        try {
            again.Parse(written.c_str());
        } catch (const std::runtime_error&) {
            Check(false);
        }
        Check(again.GetXmlString() == written);
    }
    ConvertEntitiesToChars(begin);
    return 0;
}
