// Text helpers of the HTTP layer: escaped pooled strings, character filters,
// escaping, base64 and hexadecimal, and the masking of secrets in traces.
#pragma once

#include "webserver/core/PoolText.h"

#include <cstddef>
#include <string>

// Appends the text with '&' and '=' as "%25XX" and blanks as '+'.
char* TzkWexoAppendEncoded(char** variable, const char* text, int* root, int* group, const char* tag, int line);
// A copy with & % = \ CR LF ; + written as "%XX" and blanks as '+'.
char* TzkWexoEscapeString(char** variable, const char* text, int* root, int* group, const char* tag, int line);

// The first occurrence of the pattern, or none.
const char* FindString(const char* text, const char* pattern, int ignoreCase);
const char* SkipWhiteSpace(const char* text);

enum { FilterUriClass = 0, FilterQueryClass = 1 };
// Removes the class's characters in place; returns the new length.
int FilterCharacters(char* text, int filterClass);
// Decodes in place (output may be the text); the byte count or -1.
int DecodeBase64(char* text, char* output, int length);
// Pairs of hexadecimal digits into bytes; returns the count stored.
int HexToBytes(const char* text, unsigned char* output, int* count);

// Overwrites with '*' the values of Authorization, Cookie and Set-Cookie
// header lines (and of their HTTP_ server-variable lines) in the text, so
// that traces never show them.
void MaskHeaderSecrets(char* text, size_t length);
// A copy of the text with its secrets masked, for a trace line.
std::string MaskedForTrace(const char* text);
// True when the server-variable or header name carries a secret.
bool IsSecretHeaderName(const char* name);

// The text with & < > " ' written as HTML entities.
std::string HtmlEscape(const char* text);
// Appends the text so escaped to the page.
void AppendHtmlEscaped(std::string& page, const char* text, size_t length);
// The text for a URL query value: everything but letters, digits and
// "/._-" percent-encoded, so that it holds no '&', '=', '#', '+', blank,
// quote or backslash.
std::string UrlQueryText(const std::string& text);
// True for a host name (letters, digits, '-', '.'), a dotted IPv4 address
// or a bracketed IPv6 address, of at most 253 characters.
bool IsValidHostText(const char* host, size_t length);
