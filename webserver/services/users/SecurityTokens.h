// The session token of the cookie "Tresko-WEXD=": the name, then the
// issuing server's WexdId ("%08X"), the session's user number ("%04X"), the
// sequence number ("%08X"), the version ("%04X") and a digest part:
//   0001  issued by the server: 32 digits signing the values above, the
//         client address and the password hash of the sequence's user with
//         the installation's session key (SessionKey.h);
//   0002  login: the 0001 digest, then the MD5 text of the first 68
//         characters, the user name and the user's password hash;
//   0003  forwarded to another server process of the machine: the 0001
//         digest, the forwarding session's sequence, a second word (0) and
//         the MD5 text of the token up to there with the user's hash in
//         place of those last 32 characters;
//   0004  an administrator's password change: the 0001 digest, the target
//         user's new hash combined digit by digit with the administrator's
//         hash, and an 8-digit lower-case checksum.
// Only the processes of this installation compute 0001 digests; other
// peers (browsers, management servers) only return the cookie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct HTTPClient;
struct HTTPRequest;
struct WorkingSet;

constexpr const char* TokenName = "Tresko-WEXD=";
constexpr size_t TokenNameLength = 12;
constexpr size_t TokenHeadLength = 36;       // the name, the three values and the version
constexpr size_t ServerTokenLength = 68;     // version 0001
constexpr size_t LoginTokenLength = 100;     // version 0002
constexpr size_t ProxyTokenLength = 116;     // version 0003
constexpr size_t PasswordTokenLength = 108;  // version 0004
constexpr size_t TokenBufferSize = 128;
// Stands for the password hash of a user who has none.
constexpr const char* zeroHash = "00000000000000000000000000000000";
// HttpOnly keeps page scripts from reading the token; SameSite=Lax keeps
// other sites' pages from sending it with their posts.
constexpr const char* CookieAttributes = "; secure; path=/; HttpOnly; SameSite=Lax";

enum : uint32_t { TokenServer = 1, TokenLogin = 2, TokenProxy = 3, TokenPasswordChange = 4 };

// A token as received: the values and the digest part. The token runs from
// its name to a ';', a ',', a blank, a line end or the text's end.
struct SecurityToken {
    const char* Text;  // at the name
    size_t Length;
    uint32_t WexdId, UserNumber, Sequence, Version;
    const char* Digest;  // after the version
    size_t DigestLength;
};
// The session token of a request's cookie as read once: whether the cookie
// names one, and its values when it reads as one, over the request's own
// copy of its text; kept on the request (HTTPRequest::SessionCookie).
struct CookieToken {
    bool Named;
    bool Parsed;
    SecurityToken Token;
};
// Reads the token that begins at `text`: false when it is shorter than 36
// characters or holds anything but hexadecimal digits after the name.
bool ParseSecurityToken(const char* text, SecurityToken* token);
// The token of the cookie text (its name found without case), or none.
const char* FindSecurityToken(const char* cookieText);

// The 0001 digest (32 digits) of the values for the client address
// (network order) and the user's password hash (empty for none).
std::string ServerTokenDigest(WorkingSet* ws, uint32_t wexdId, uint32_t userNumber, uint32_t sequence,
                              uint32_t clientAddress, const char* passwordHash);
// The second half of a 0002 token: the MD5 text of its first 68 characters,
// the user name and the hash.
std::string LoginDigest(const char* token, const char* userName, const char* passwordHash);
// The MD5 text of "user:password"; 32 '0' digits (or an empty text when
// `emptyWhenLong`) when the two together exceed 253 characters.
std::string PasswordHashOf(const char* userName, const char* password, bool emptyWhenLong = false);
// True when the 0003 token's last 32 digits are the MD5 text of its first
// 116 characters with the hash at position 84. Never for a user without a
// password (no hash, or 32 '0'): such a user is no forwarded login.
bool ProxyTokenHolds(const SecurityToken& token, const char* passwordHash);
// Combines hexadecimal digits with the key's, position by position while
// both have digits (exclusive or), into upper-case digits; twice restores.
void ScrambleHashDigits(char* digits, const char* key);
// True when the hash has 32 characters, the text 40, and the text's last 8
// digits are the checksum of the hash and its first 32.
bool CheckPasswordChangeSum(const char* hash, const char* text);

// The login token: the cookie's token (its first 68 characters) as version
// 0002 with the user's digest. Nothing when the text holds no token.
void TzkWexoManufactureSecurityToken(const char* cookieText, const char* userName, const char* password, char* out);
// The cookie header with its token made a 0003 token for the forwarding
// session's sequence, a pooled copy; the header itself when it holds no
// token of at least 68 characters. Text after the token's ';' is dropped.
char* MakeProxyToken(const char* cookieHeader, const char* passwordHash, uint32_t sequence, uint32_t second, int* root,
                     int* group);
// The password-change token of the request's cookie for the target user's
// new password, keyed by the hash of the session's user (32 '0' when that
// user has none). Nothing when the request's cookie holds no token.
void TzkWexoManufacturePwdChangeToken(HTTPRequest* request, const char* userName, const char* newPassword, char* out);
// The value of the first header of the outgoing client request whose name
// begins with `name` (case ignored), as the client finds its "Cookie"
// header; an empty text when there is none or it has no value.
const char* LookupNamedValue(const HTTPClient* client, const char* name);
// The request's cookie token: "Tresko-WEXD=", its token values, version
// 0001 and the digest for its client and the session user's hash; without
// the cookie attributes.
std::string BuildUserCookie(HTTPRequest* request);
