/*
 * Text work on request and reply data, one pass over the characters in each helper. The pooled
 * variants build their result in a std::string first and then hand it to the pool string functions
 * with the caller's root and group. Filtering, base64 decoding and masking can work in place
 * because they never write more than they have read. Masking and the secret-name test share one
 * list of names, so a name added there takes effect in both.
 */
#include "webserver/http/HttpText.h"

#include "webserver/core/MemoryPool.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// strchr also finds the terminator of the set, so a zero byte must be ruled out first.
bool Has(const char* set, unsigned char c) { return c && std::strchr(set, c) != nullptr; }

// Both classes drop control characters, blanks and bytes from 127 up; '#' and '\' go only from the
// URI class.
bool InFilterClass(unsigned char c, int filterClass) {
    if (c < 32 || c >= 127 || c == ' ')
        return true;
    if (filterClass == FilterUriClass && (c == '#' || c == '\\'))
        return true;
    return Has("\"<>[]^`{|}", c);
}

// A character outside the alphabet counts as 0 and raises no error; '=' is handled by DecodeBase64
// itself.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0;
}

const char* const secretNames[] = {"Authorization",
                                   "Cookie",
                                   "Set-Cookie",
                                   "HTTP_AUTHORIZATION",
                                   "HTTP_COOKIE",
                                   "Proxy-Authorization",
                                   "Tresko-Forwarding-Key",
                                   "HTTP_TRESKO_FORWARDING_KEY",
                                   "Tresko-Local-Key",
                                   "HTTP_TRESKO_LOCAL_KEY"};

}  // namespace

// The two characters are escaped twice over, so one decoding still leaves them escaped: "a&b"
// becomes "a%2526b", which decodes to "a%26b".
char* TzkWexoAppendEncoded(char** variable, const char* text, int* root, int* group, const char* tag, int line) {
    std::string encoded;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '&' || *p == '=') {
            char piece[8];
            std::snprintf(piece, sizeof piece, "%%25%02X", static_cast<unsigned char>(*p));
            encoded += piece;
        } else if (*p == ' ') {
            encoded += '+';
        } else {
            encoded += *p;
        }
    }
    return TzkWexoAppendString(variable, encoded.c_str(), root, group, tag, line);
}

// The text is read to its end before the variable is replaced, so it may be the variable's own old
// value.
char* TzkWexoEscapeString(char** variable, const char* text, int* root, int* group, const char* tag, int line) {
    std::string escaped;
    for (const char* p = text ? text : ""; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (Has("&%=\\\r\n;+", c)) {
            char piece[8];
            std::snprintf(piece, sizeof piece, "%%%02X", c);
            escaped += piece;
        } else if (c == ' ') {
            escaped += '+';
        } else {
            escaped += static_cast<char>(c);
        }
    }
    return TzkWexoReplaceString(variable, escaped.c_str(), root, group, tag, line);
}

const char* FindString(const char* text, const char* pattern, int ignoreCase) {
    if (!text || !pattern)
        return nullptr;
    if (!ignoreCase)
        return std::strstr(text, pattern);
    // An empty pattern matches at the start, as it does with strstr.
    if (!*pattern)
        return text;
    // The texts are short: each place that begins like the pattern is
    // compared with the rest of it.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const char first = fold(*pattern);
    const size_t rest = std::strlen(pattern + 1);
    for (const char* p = text; *p; ++p)
        if (fold(*p) == first && strncasecmp(p + 1, pattern + 1, rest) == 0)
            return p;
    return nullptr;
}

const char* SkipWhiteSpace(const char* text) {
    if (!text)
        return text;
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

// The write position never passes the read position, so the text can be compacted without a second
// buffer.
int FilterCharacters(char* text, int filterClass) {
    if (!text)
        return 0;
    char* out = text;
    for (const char* in = text; *in; ++in)
        if (!InFilterClass(static_cast<unsigned char>(*in), filterClass))
            *out++ = *in;
    *out = '\0';
    return static_cast<int>(out - text);
}

// A negative length means up to the terminator. The output needs one byte beyond the decoded
// groups for the closing zero.
int DecodeBase64(char* text, char* output, int length) {
    if (!text || !output)
        return -1;
    if (length < 0)
        length = static_cast<int>(std::strlen(text));
    // An incomplete last group is dropped: of 10 characters 8 are decoded.
    length -= length % 4;
    int written = 0, missing = 0;
    for (int at = 0; at + 4 <= length; at += 4) {
        const char* group = text + at;
        // The first byte of a group needs both of these characters. Groups before this one have
        // already been written when -1 is returned.
        if (group[0] == '=' || group[1] == '=')
            return -1;
        int values[4];
        for (int n = 0; n < 4; ++n)
            values[n] = Base64Value(group[n]);
        int lost = (group[2] == '=' ? 1 : 0) + (group[3] == '=' ? 1 : 0);
        // Padding in third place leaves one byte whatever follows: "QQ==" writes 3 bytes, loses 2
        // and counts 1.
        if (group[2] == '=')
            lost = 2;
        unsigned triple = (values[0] << 18) | (values[1] << 12) | ((group[2] == '=' ? 0 : values[2]) << 6) |
                          (group[3] == '=' ? 0 : values[3]);
        // The output never runs ahead of the input: 3 bytes per 4 read.
        output[written++] = static_cast<char>(triple >> 16);
        output[written++] = static_cast<char>(triple >> 8);
        output[written++] = static_cast<char>(triple);
        missing += lost;
        // A padded group ends the data; characters after it are ignored.
        if (lost)
            break;
    }
    output[written] = '\0';
    int count = written - missing;
    if (missing)
        output[count] = '\0';
    return count;
}

// The count is the output's capacity on entry and the bytes stored on return; without one there is
// no limit. A single last digit is ignored, and "0AFFz1" stores 2 bytes.
int HexToBytes(const char* text, unsigned char* output, int* count) {
    int stored = 0;
    for (const char* p = text; p && p[0] && p[1]; p += 2) {
        unsigned value = 0;
        // sscanf alone would also accept a leading blank or sign, so both digits are tested first.
        if (!std::isxdigit(static_cast<unsigned char>(p[0])) || !std::isxdigit(static_cast<unsigned char>(p[1])) ||
            std::sscanf(p, "%02x", &value) != 1)
            break;
        if (count && stored >= *count)
            break;
        output[stored++] = static_cast<unsigned char>(value);
    }
    if (count)
        *count = stored;
    return stored;
}

bool IsSecretHeaderName(const char* name) {
    if (!name)
        return false;
    for (const char* secret : secretNames)
        if (strcasecmp(name, secret) == 0)
            return true;
    return false;
}

// Works line by line and keeps the length: "Cookie: a=b" becomes "Cookie: ***". The name must
// start the line and be followed directly by ':'.
void MaskHeaderSecrets(char* text, size_t length) {
    if (!text)
        return;
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        while (end < length && text[end] != '\n')
            ++end;
        for (const char* secret : secretNames) {
            size_t nameLength = std::strlen(secret);
            // The length test comes first, so that the colon is looked for inside this line only.
            if (end - at > nameLength && strncasecmp(text + at, secret, nameLength) == 0 &&
                text[at + nameLength] == ':') {
                for (size_t n = at + nameLength + 1; n < end; ++n)
                    if (text[n] != '\r' && text[n] != ' ')
                        text[n] = '*';
                break;
            }
        }
        at = end + 1;
    }
}

std::string MaskedForTrace(const char* text) {
    std::string copy = text ? text : "";
    MaskHeaderSecrets(&copy[0], copy.size());
    return copy;
}

std::string UrlQueryText(const std::string& text) {
    std::string encoded;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-') {
            encoded += static_cast<char>(c);
        } else {
            // Exactly '%', two digits and the terminator.
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            encoded += code;
        }
    }
    return encoded;
}

std::string HtmlEscape(const char* text) {
    std::string out;
    if (text)
        AppendHtmlEscaped(out, text, std::strlen(text));
    return out;
}

void AppendHtmlEscaped(std::string& page, const char* text, size_t length) {
    // The runs between the characters to escape go out whole: a page of
    // many rows escapes every text it shows.
    const char* run = text;
    const char* end = text + length;
    for (const char* p = text; p != end; ++p) {
        const char* entity;
        switch (*p) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&#39;"; break;
        // This continues the loop, not the switch: the character stays in the current run.
        default: continue;
        }
        page.append(run, static_cast<size_t>(p - run));
        page += entity;
        run = p + 1;
    }
    page.append(run, static_cast<size_t>(end - run));
}

// The text needs no terminator. A port is refused, since ':' passes only inside brackets, as in
// "[::1]".
bool IsValidHostText(const char* host, size_t length) {
    if (!host || length == 0 || length > 253)
        return false;
    if (host[0] == '[') {
        if (length < 3 || host[length - 1] != ']')
            return false;
        for (size_t n = 1; n + 1 < length; ++n)
            if (!std::isxdigit(static_cast<unsigned char>(host[n])) && host[n] != ':' && host[n] != '.')
                return false;
        return true;
    }
    if (host[0] == '-' || host[0] == '.')
        return false;
    for (size_t n = 0; n < length; ++n) {
        unsigned char c = static_cast<unsigned char>(host[n]);
        if (!std::isalnum(c) && c != '-' && c != '.')
            return false;
    }
    return true;
}
