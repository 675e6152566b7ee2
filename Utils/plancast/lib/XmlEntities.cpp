// The library's name constants and the conversion between the five special
// characters and their entity references.
#include "Utils/plancast/lib/XmlTree.h"
#include "Utils/plancast/lib/XmlTreeMemory.h"

#include <cstring>

namespace xml {

// Supplies the markup strings XmlParser compares its input with, and one table that drives both
// directions of entity conversion. Escaping builds a new string byte by byte, while the reverse
// copies the text first and then shrinks that copy in place. Both ConvertEntitiesToChars overloads
// end in AssignEntitiesConverted.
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

// Each entry is the plain character followed directly by its reference, so index 0 gives "<" and
// entry + 1 gives "&lt;". IsEntityReference relies on the same layout when it skips two
// characters.
const char* const ltRef = "<&lt;";
const char* const gtRef = ">&gt;";
const char* const ampRef = "&&amp;";
const char* const aposRef = "'&apos;";
const char* const quotRef = "\"&quot;";
// The closing nullptr ends every loop over the table, so a new entry must go before it.
const char* const entityRefs[6] = {ltRef, gtRef, ampRef, aposRef, quotRef, nullptr};

std::string ConvertCharsToEntities(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        const char* const* entry = entityRefs;
        // The null test must come first; a character without an entry runs to the nullptr and is
        // copied unchanged.
        while (*entry && (*entry)[0] != c)
            ++entry;
        if (*entry)
            result += *entry + 1;
        else
            result += c;
    }
    return result;
}

std::string ConvertEntitiesToChars(const std::string& text) { return ConvertEntitiesToChars(text.data(), text.size()); }

std::string ConvertEntitiesToChars(const char* text, std::size_t length) {
    std::string result;
    AssignEntitiesConverted(result, text, length);
    return result;
}

void AssignEntitiesConverted(std::string& result, const char* text, std::size_t length) {
    AssignString(result, text, length);
    char* const begin = &result[0];
    char* const end = begin + length;
    char* const amp = static_cast<char*>(std::memchr(begin, '&', length));
    if (!amp)
        return;
    // A reference is never shorter than its character: the text is
    // converted in place, the written part never passing the read part.
    char* out = amp;
    // The bytes before the first "&" are already in place.
    for (const char* p = amp; p < end;) {
        if (*p == '&') {
            const char* const* entry = entityRefs;
            std::size_t referenceLength = 0;
            for (; *entry; ++entry) {
                referenceLength = std::strlen(*entry + 1);
                // Checking the length first keeps memcmp inside the text, so a cut-off "&am" at
                // the end stays literal.
                if (static_cast<std::size_t>(end - p) >= referenceLength &&
                    std::memcmp(p, *entry + 1, referenceLength) == 0)
                    break;
            }
            if (*entry) {
                *out++ = (*entry)[0];
                // The character just written is not read again: "&amp;lt;" becomes "&lt;", not
                // "<".
                p += referenceLength;
                continue;
            }
        }
        // The run up to the next "&" in one move.
        const char* next = static_cast<const char*>(std::memchr(p + 1, '&', static_cast<std::size_t>(end - p - 1)));
        const char* runEnd = next ? next : end;
        // Source and target can overlap, hence memmove: in "a&lt;bcdef" five bytes move from
        // offset 5 to 2, and the final length is 7.
        std::memmove(out, p, static_cast<std::size_t>(runEnd - p));
        out += runEnd - p;
        p = runEnd;
    }
    result.resize(static_cast<std::size_t>(out - begin));
}

}  // namespace xml
