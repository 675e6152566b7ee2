// The digest texts of users and tokens.
#include "webserver/services/users/Md5Text.h"

#include <cstdio>
#include <cstring>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {

constexpr unsigned DigestBytes = 16;

char* HexText(const unsigned char* digest, char* buffer) {
    for (unsigned n = 0; n < DigestBytes; ++n)
        std::snprintf(buffer + 2 * n, 3, "%02X", digest[n]);
    buffer[2 * DigestBytes] = '\0';
    return buffer;
}

}  // namespace

char* MD5HexBytes(const void* data, size_t length, char* buffer) {
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned size = 0;
    EVP_Digest(data, length, digest, &size, EVP_md5(), nullptr);
    HexText(digest, buffer);
    OPENSSL_cleanse(digest, sizeof digest);
    return buffer;
}

char* MD5HexString(const char* text, char* buffer) {
    return MD5HexBytes(text ? text : "", text ? std::strlen(text) : 0, buffer);
}

char* KeyedHexString(const unsigned char* key, size_t keyLength, const char* text, char* buffer) {
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned size = 0;
    HMAC(EVP_sha256(), key, static_cast<int>(keyLength), reinterpret_cast<const unsigned char*>(text),
         std::strlen(text), digest, &size);
    HexText(digest, buffer);
    OPENSSL_cleanse(digest, sizeof digest);
    return buffer;
}
