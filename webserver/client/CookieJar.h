// The client's cookie jar: the file "COOKIE.DAT" in the base directory,
// shared by every server process of the machine. Each record keeps the
// whole URL of the request that received the cookie and the cookie text as
// it arrived; matching uses the URL's host part (host and port) and the
// cookie's name and "path" attribute. Records:
//   4 bytes  mark 0x3E6B6F3C, little-endian
//   4 bytes  length L of the two texts below with their terminators
//   the URL and the cookie text, each ending with a zero byte.
// The jar is rewritten into "COOKIE.$U$" (created new, mode 0600) which
// then replaces it; all of it under critical section 3 and a write lock on
// the jar.
#pragma once

#include <cstdint>

struct HTTPClient;

constexpr const char* CookieJarName = "COOKIE.DAT";
constexpr const char* CookieUpdateName = "COOKIE.$U$";
constexpr uint32_t CookieMark = 0x3E6B6F3C;
constexpr int CookieItemsMost = 50;
constexpr int CookieJarWaitSeconds = 3;

enum : int { CookieExpires = 0, CookiePath = 1, CookieDomain = 2, CookieSecure = 3, CookieNameValue = 4 };

// One name=value pair or attribute of a cookie text. Number counts the
// name=value pairs from 1; attributes belong to the pair before them.
struct CookieItem {
    int Type;
    int Number;
    const char* Name;
    int NameLength;
    const char* Value;
    int ValueLength;
};

// With no text: adds the stored cookies that match the request to its
// "Cookie" header (several joined with ", "). With the value of a
// "Set-Cookie:" header: stores it, replacing a stored cookie of the same
// name for the same host. Only requests with a FullUrl take part.
void TzkWexoClientManageCookie(HTTPClient* client, char* text);
// Items separated by ';', blanks around names and values skipped; 1 when
// it stopped at the maximum with more text left, else 0.
int ParseCookie(const char* text, CookieItem* items, int maximum, int* count);
// The first item of that cookie number and type, or none.
const CookieItem* FindCookieAttribute(const CookieItem* items, int count, int number, int type);
// One record; a descriptor of -1 writes nothing. True when written whole.
bool WriteCookie(int descriptor, const char* url, const char* cookie);
