// libFuzzer target for plancast's XML library: the event parser with the
// document builder, and the path search with its predicates. The first byte
// selects name validation (bit 0); the rest is the text, and after a 0x01
// byte a path searched in the tree.
#include "Utils/plancast/lib/XmlDocument.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void CheckLinks(const xml::XmlElement& element) {
    for (auto o = element.BeginNestedObjects(); o != element.EndNestedObjects(); ++o) {
        Check((*o)->GetParentElement() == &element);
        if (const auto* child = dynamic_cast<const xml::XmlElement*>(*o))
            CheckLinks(*child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool validateNames = data[0] & 1;
    std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string path;
    std::string::size_type split = input.find('\x01');
    if (split != std::string::npos) {
        path = input.substr(split + 1);
        input.erase(split);
    }
    // Results repeat by design ("*/.." gives this element once per child),
    // so every further restart or ".." step multiplies the result list:
    // short paths only.
    if (path.size() > 48 || std::count(path.begin(), path.end(), '/') > 3)
        path.clear();

    std::vector<char> text(input.begin(), input.end());
    text.push_back('\0');
    const std::vector<char> before = text;
    xml::XmlDocument document("fuzz.xml");
    bool parsed = true;
    try {
        document.Parse(text.data(), validateNames);
    } catch (const xml::XmlParsingError& error) {
        parsed = false;
        Check(error.GetColumn() >= 1 && error.GetLine() >= 1);
    }
    Check(text == before);
    CheckLinks(document);

    std::string rendered = document.ToString();
    if (parsed && validateNames) {
        // What the library writes it reads again.
        xml::XmlDocument again;
        try {
            again.Parse(rendered, true);
        } catch (const xml::XmlParsingError&) {
            std::abort();
        }
        CheckLinks(again);
    }

    xml::XmlDocument copy(document);
    Check(copy.ToString() == rendered);
    try {
        std::vector<xml::XmlElement*> found = copy.FindElements(path);
        for (const xml::XmlElement* element : found)
            Check(element != nullptr);
        copy.GetXpathValue(path, "default");
        if (copy.FindFirstElement(path))
            while (copy.FindNextElement()) {
            }
        copy.DeleteElements(path);
        CheckLinks(copy);
    } catch (const xml::XmlParsingError&) {
    }
    return 0;
}
