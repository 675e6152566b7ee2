// Reading, making and checking the session tokens.
#include "webserver/services/users/SecurityTokens.h"

#include "webserver/http/HTTPRequest.h"
#include "webserver/client/HttpClient.h"
#include "webserver/services/users/HttpSessions.h"
#include "webserver/http/HttpText.h"
#include "webserver/services/users/Md5Text.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/core/SessionKey.h"
#include "webserver/services/users/UserAccounts.h"
#include "webserver/core/WorkingSet.h"
#include "webserver/os/OSText.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <openssl/crypto.h>
#include <strings.h>

namespace {

const char* const tag = "tokens";
constexpr size_t TextMost = 512;
// With the colon between them, the user name and password make at most 254 characters.
constexpr size_t PairMost = 253;
// A proxy token is the 68 characters of the server token, two words of 8 digits and 32 digits of
// hash or digest: 68 + 16 = 84.
constexpr size_t ProxyHashAt = 84;
constexpr size_t ChecksumDigits = 8;

bool HexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The caller checks that the characters are hexadecimal digits. Eight of them fill the 32 bits,
// and "1F" gives 1 * 16 + 15 = 31.
uint32_t HexValue(const char* text, size_t digits) {
    uint32_t value = 0;
    for (size_t n = 0; n < digits; ++n)
        value = value * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(text[n]))
                                                       ? text[n] - '0'
                                                       : std::toupper(static_cast<unsigned char>(text[n])) - 'A' + 10);
    return value;
}

int DigitValue(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                       : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
}

// The weighted sum of the key's and the digits' first 32 characters.
uint32_t PasswordChangeSum(const char* key, const char* digits) {
    uint32_t sum = 0;
    for (int n = 0; n < PasswordHashDigits; ++n)
        sum += static_cast<uint32_t>(static_cast<unsigned char>(key[n])) * static_cast<uint32_t>(2 * n + 3) +
               static_cast<uint32_t>(static_cast<unsigned char>(digits[n])) * static_cast<uint32_t>(5 * n + 7);
    return sum;
}

// The 68 characters of the cookie text's token, or an empty text.
std::string ServerPart(const char* cookieText) {
    const char* at = FindSecurityToken(cookieText);
    // A text that ends early gives an empty result, which the callers take as no token and leave
    // their output untouched.
    if (!at || strnlen(at, ServerTokenLength) < ServerTokenLength)
        return std::string();
    return std::string(at, ServerTokenLength);
}

// Overwrites the four version digits in place. The server's digest does not cover them, so the
// same 32 digits stay valid for a token turned into a login, proxy or password change token.
void SetVersion(std::string& token, uint32_t version) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", version);
    token.replace(32, 4, text);
}

}  // namespace

const char* FindSecurityToken(const char* cookieText) {
    return cookieText ? FindString(cookieText, TokenName, 1) : nullptr;
}

// The result points into the text, which must outlive it. On failure the token is left as it was.
bool ParseSecurityToken(const char* text, SecurityToken* token) {
    if (!text || strncasecmp(text, TokenName, TokenNameLength) != 0)
        return false;
    size_t length = TokenNameLength;
    // The token runs to a separator or the end of the text, and every character after the name
    // must be a hexadecimal digit, so the fixed positions read below need no further check.
    while (text[length] && !std::strchr(";, \t\r\n", text[length])) {
        if (!HexDigit(text[length]))
            return false;
        ++length;
    }
    if (length < TokenHeadLength)
        return false;
    token->Text = text;
    token->Length = length;
    token->WexdId = HexValue(text + 12, 8);
    token->UserNumber = HexValue(text + 20, 4);
    token->Sequence = HexValue(text + 24, 8);
    token->Version = HexValue(text + 32, 4);
    token->Digest = text + TokenHeadLength;
    // What follows the head may be empty: a head alone is accepted with a length of 0, and a
    // server token of 68 characters gives 68 - 36 = 32.
    token->DigestLength = length - TokenHeadLength;
    return true;
}

// Signs the token's values, the client address and the password hash under the session key. Each
// number has a fixed width, so different values cannot run together into the same text. A changed
// password changes the digest, and tokens made before it no longer match.
std::string ServerTokenDigest(WorkingSet* ws, uint32_t wexdId, uint32_t userNumber, uint32_t sequence,
                              uint32_t clientAddress, const char* passwordHash) {
    if (!ws->SessionKeyLoaded)
        LoadSessionKey(ws);
    // Without IP security every client counts as 127.0.0.1.
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&clientAddress);
    uint32_t address = (ws->Flags & WsOptionIpSecurity)
                           ? 0x0100007Fu
                           : static_cast<uint32_t>(ip[0]) | static_cast<uint32_t>(ip[1]) << 8 |
                                 static_cast<uint32_t>(ip[2]) << 16 | static_cast<uint32_t>(ip[3]) << 24;
    // The name, the four values in hexadecimal and at most 32 hash digits.
    char text[TextMost];
    size_t nameLength = std::strlen(TokenName);
    std::memcpy(text, TokenName, nameLength);
    char* end = OSPutHex(text + nameLength, wexdId, 8);
    end = OSPutHex(end, userNumber & 0xFFFF, 4);
    end = OSPutHex(end, sequence, 8);
    end = OSPutHex(end, address, 8);
    size_t hashLength = passwordHash ? strnlen(passwordHash, PasswordHashDigits) : 0;
    std::memcpy(end, passwordHash ? passwordHash : "", hashLength);
    end[hashLength] = '\0';
    char digest[DigestTextSize];
    KeyedHexString(ws->SessionKey, SessionKeyBytes, text, digest);
    // The text held the password hash, which must not stay on the stack.
    OPENSSL_cleanse(text, sizeof text);
    return digest;
}

// A plain MD5 without the session key, so that a client knowing just the name and password can
// make it. The token goes in first, which ties the digits to that one token.
std::string LoginDigest(const char* token, const char* userName, const char* passwordHash) {
    std::string text = std::string(token, strnlen(token, ServerTokenLength)) + (userName ? userName : "") +
                       (passwordHash ? passwordHash : "");
    // Too long a text is emptied, so the result is still 32 digits. With 68 token characters and
    // 32 hash digits this begins at a user name of 412.
    if (text.size() >= TextMost)
        text.clear();
    char digest[DigestTextSize];
    MD5HexString(text.c_str(), digest);
    OPENSSL_cleanse(&text[0], text.size());
    return digest;
}

std::string PasswordHashOf(const char* userName, const char* password, bool emptyWhenLong) {
    const char* user = userName ? userName : "";
    const char* secret = password ? password : "";
    // Too long a pair is not hashed. The caller chooses between the zero hash, which keeps the 32
    // digits, and an empty text it can recognise by its size.
    if (std::strlen(user) + std::strlen(secret) > PairMost)
        return emptyWhenLong ? std::string() : std::string(zeroHash);
    std::string pair = std::string(user) + ":" + secret;
    char hash[DigestTextSize];
    MD5HexString(pair.c_str(), hash);
    OPENSSL_cleanse(&pair[0], pair.size());
    return hash;
}

bool ProxyTokenHolds(const SecurityToken& token, const char* passwordHash) {
    // A user without a password has no secret to sign with: no token of
    // such a user holds, whatever it carries.
    if (token.Length != ProxyTokenLength || !passwordHash ||
        std::strlen(passwordHash) != static_cast<size_t>(PasswordHashDigits) ||
        std::strcmp(passwordHash, zeroHash) == 0)
        return false;
    // Repeats the steps of MakeProxyToken: the last 32 characters are set aside, the password hash
    // takes their place, and the MD5 of the whole must equal what was set aside. The digest is in
    // upper case, so lower-case digits do not match.
    std::string text(token.Text, token.Length);
    std::string kept = text.substr(ProxyHashAt);
    text.replace(ProxyHashAt, PasswordHashDigits, passwordHash, 0, PasswordHashDigits);
    char digest[DigestTextSize];
    MD5HexString(text.c_str(), digest);
    return kept.size() == PasswordHashDigits && CRYPTO_memcmp(kept.data(), digest, PasswordHashDigits) == 0;
}

// Combines the digits pairwise by exclusive or, in place, so a second call with the same key
// restores them: A with 3 gives 9, and 9 with 3 gives A. It stops at the end of the shorter text,
// and pairs with another character stay as they are.
void ScrambleHashDigits(char* digits, const char* key) {
    static const char upper[] = "0123456789ABCDEF";
    for (size_t n = 0; digits[n] && key[n]; ++n)
        if (HexDigit(digits[n]) && HexDigit(key[n]))
            digits[n] = upper[DigitValue(digits[n]) ^ DigitValue(key[n])];
}

// The text is the 32 scrambled digits and the 8 digits of their sum, 40 in all; the hash is the
// key they were scrambled with. The sum is compared as a number, so the case of its digits does
// not matter.
bool CheckPasswordChangeSum(const char* hash, const char* text) {
    if (!hash || !text || std::strlen(hash) != static_cast<size_t>(PasswordHashDigits) ||
        std::strlen(text) != PasswordHashDigits + ChecksumDigits)
        return false;
    for (size_t n = PasswordHashDigits; n < PasswordHashDigits + ChecksumDigits; ++n)
        if (!HexDigit(text[n]))
            return false;
    return HexValue(text + PasswordHashDigits, ChecksumDigits) == PasswordChangeSum(hash, text);
}

void TzkWexoManufactureSecurityToken(const char* cookieText, const char* userName, const char* password, char* out) {
    std::string token = ServerPart(cookieText);
    if (token.empty() || !out)
        return;
    // The version must be set before the login digest is made, as that digest covers it.
    SetVersion(token, TokenLogin);
    std::string hash = PasswordHashOf(userName, password);
    // The digest is added for user names of up to 254 - 68 - 32 = 154 characters, making a token
    // of 100; with a longer name the 68 characters go alone.
    if (token.size() + std::strlen(userName ? userName : "") + hash.size() <= 254)
        token += LoginDigest(token.c_str(), userName, hash.c_str());
    CopyCut(out, token.c_str(), TokenBufferSize);
}

char* MakeProxyToken(const char* cookieHeader, const char* passwordHash, uint32_t sequence, uint32_t second, int* root,
                     int* group) {
    const char* at = FindSecurityToken(cookieHeader);
    // Without a whole token before the first semicolon the caller gets its own header back, not a
    // copy.
    if (!at || std::strcspn(at, ";") < ServerTokenLength)
        return const_cast<char*>(cookieHeader);
    std::string token(at, ServerTokenLength);
    SetVersion(token, TokenProxy);
    char words[24];
    std::snprintf(words, sizeof words, "%08X%08X", sequence, second);
    token += words;
    token += passwordHash && *passwordHash ? std::string(passwordHash, strnlen(passwordHash, PasswordHashDigits))
                                           : std::string(zeroHash);
    // A hash shorter than 32 digits is filled up with zeros, as the digest needs its full field.
    token.resize(ProxyTokenLength, '0');
    char digest[DigestTextSize];
    MD5HexString(token.c_str(), digest);
    // The digest takes the place of the hash it was made with, so the hash itself is not sent.
    token.replace(ProxyHashAt, PasswordHashDigits, digest);
    // The header's text before the token is kept; anything after it is dropped.
    std::string header = std::string(cookieHeader, static_cast<size_t>(at - cookieHeader)) + token;
    return TzkWexoDuplicateString(header.c_str(), root, group, tag, __LINE__);
}

void TzkWexoManufacturePwdChangeToken(HTTPRequest* request, const char* userName, const char* newPassword, char* out) {
    if (!request || !out)
        return;
    std::string token = ServerPart(LookupServerVariable(request, "HTTP_COOKIE"));
    if (token.empty())
        return;
    SetVersion(token, TokenPasswordChange);
    // The key: the hash of the session's user, from a record of flags 0.
    std::string key = zeroHash;
    AclUser user;
    if (request->User && FindAclUser(request->ws, request->User->UserName, &user) && user.Flags == 0 &&
        std::strlen(user.PasswordHash) == static_cast<size_t>(PasswordHashDigits))
        key = user.PasswordHash;
    std::string digits = PasswordHashOf(userName, newPassword, true);
    // Scrambling comes before the sum, which is taken over the digits as they are sent.
    ScrambleHashDigits(&digits[0], key.c_str());
    char sum[16];
    // Too long a name and password leave no digits, and the sum would read past their end, so it
    // is 0. The token is then 68 + 8 characters instead of 68 + 32 + 8, and CheckPasswordChangeSum
    // refuses its 8.
    std::snprintf(sum, sizeof sum, "%08x",
                  digits.size() == static_cast<size_t>(PasswordHashDigits)
                      ? PasswordChangeSum(key.c_str(), digits.c_str())
                      : 0u);
    token += digits + sum;
    CopyCut(out, token.c_str(), TokenBufferSize);
}

std::string BuildUserCookie(HTTPRequest* request) {
    WorkingSet* ws = request->ws;
    HttpSession* session = RequestSession(request);
    // Starts out empty, so that without a session the digest is made with no password hash.
    AclUser user = {};
    if (session)
        FindAclUser(ws, session->UserName, &user);
    char head[TokenHeadLength + 1];
    size_t nameLength = std::strlen(TokenName);
    std::memcpy(head, TokenName, nameLength);
    // These must be the same values that go into the digest below, or the token could not be
    // checked from its own head.
    char* end = OSPutHex(head + nameLength, request->TokenWexdId, 8);
    end = OSPutHex(end, request->UserId & 0xFFFF, 4);
    end = OSPutHex(end, request->TokenSequence, 8);
    *OSPutHex(end, TokenServer, 4) = '\0';
    return head + ServerTokenDigest(ws, request->TokenWexdId, request->UserId, request->TokenSequence,
                                    request->ClientAddress, user.PasswordHash);
}

// The result is never null. The first matching header decides, even when it has no value, and the
// text belongs to the client's header list.
const char* LookupNamedValue(const HTTPClient* client, const char* name) {
    if (!client || !name)
        return "";
    for (const HeaderEntry* header = client->RequestHeaders; header; header = header->Next)
        if (header->Name && strncasecmp(header->Name, name, std::strlen(name)) == 0)
            return header->Value ? header->Value : "";
    return "";
}
