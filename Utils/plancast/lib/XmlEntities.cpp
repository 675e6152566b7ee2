// The library's name constants and the conversion between the five special
// characters and their entity references.
#include "XmlTree.h"

namespace xml {

const char* const blankStr = "";
const char* const space = " ";
const char* const equal = "=";
const char* const quotes = "\"";
const char* const ltChar = "<";
const char* const gtChar = ">";
const char* const slash = "/";
const char* const xmlDecTag = "xml";
const char* const openComment = "<!--";
const char* const closeComment = "-->";
const char* const openCDATA = "<![CDATA[";
const char* const closeCDATA = "]]>";
const char* const openProcInst = "<?";
const char* const closeProcInst = "?>";
const char* const newLine = "\n";
const char* const one = "1";
const char* const zero = "0";
const char* const dfmt = "%d";
const char* const ufmt = "%u";
const char* const ldfmt = "%ld";
const char* const lufmt = "%lu";
const char* const ffmt = "%f";
const char* const lffmt = "%lf";
const char* const Lffmt = "%Lf";

const char* const ltRef = "<&lt;";
const char* const gtRef = ">&gt;";
const char* const ampRef = "&&amp;";
const char* const aposRef = "'&apos;";
const char* const quotRef = "\"&quot;";
const char* const entityRefs[6] = {ltRef, gtRef, ampRef, aposRef, quotRef, nullptr};

std::string ConvertCharsToEntities(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        const char* const* entry = entityRefs;
        while (*entry && (*entry)[0] != c)
            ++entry;
        if (*entry)
            result += *entry + 1;
        else
            result += c;
    }
    return result;
}

std::string ConvertEntitiesToChars(const std::string& text) {
    std::string::size_type amp = text.find('&');
    if (amp == std::string::npos)
        return text;
    std::string result(text, 0, amp);
    for (std::string::size_type i = amp; i < text.size();) {
        if (text[i] == '&') {
            const char* const* entry = entityRefs;
            for (; *entry; ++entry) {
                const char* reference = *entry + 1;
                if (text.compare(i, std::char_traits<char>::length(reference), reference) == 0)
                    break;
            }
            if (*entry) {
                result += (*entry)[0];
                i += std::char_traits<char>::length(*entry + 1);
                continue;
            }
        }
        result += text[i++];
    }
    return result;
}

}  // namespace xml
