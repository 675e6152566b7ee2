// The digest texts of users and tokens.
#include "webserver/services/users/Md5Text.h"

#include <cstring>
#include <new>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <pthread.h>

namespace {

constexpr unsigned DigestBytes = 16;

char* HexText(const unsigned char* digest, char* buffer) {
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned n = 0; n < DigestBytes; ++n) {
        buffer[2 * n] = digits[digest[n] >> 4];
        buffer[2 * n + 1] = digits[digest[n] & 0x0F];
    }
    buffer[2 * DigestBytes] = '\0';
    return buffer;
}

// The HMAC implementation, fetched once for the process.
EVP_MAC* HmacMethod() {
    static EVP_MAC* method = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return method;
}

// Every reply's cookie is signed under the same session key: each thread
// keeps a context keyed with the key it last used, and starts each digest
// again from that key's prepared state rather than setting the key up anew.
class KeyedContext {
public:
    KeyedContext() = default;
    KeyedContext(const KeyedContext&) = delete;
    KeyedContext& operator=(const KeyedContext&) = delete;
    ~KeyedContext() { Forget(); }

    // The context ready for a digest under the key; null when it cannot be made.
    EVP_MAC_CTX* StartedWith(const unsigned char* key, size_t keyLength) {
        if (context && keyLength == heldLength && CRYPTO_memcmp(key, held, keyLength) == 0)
            return EVP_MAC_init(context, nullptr, 0, nullptr) ? context : nullptr;
        Forget();
        if (keyLength > sizeof held || !HmacMethod())
            return nullptr;
        context = EVP_MAC_CTX_new(HmacMethod());
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
        if (!context || !EVP_MAC_init(context, key, keyLength, params)) {
            Forget();
            return nullptr;
        }
        std::memcpy(held, key, keyLength);
        heldLength = keyLength;
        return context;
    }

private:
    void Forget() {
        EVP_MAC_CTX_free(context);
        context = nullptr;
        OPENSSL_cleanse(held, sizeof held);
        heldLength = 0;
    }

    EVP_MAC_CTX* context = nullptr;
    unsigned char held[128] = {};
    size_t heldLength = 0;
};

// The calling thread's context, made at its first digest and freed at its
// end through a key made once for the process: a thread registers nothing
// of its own at its end that could want memory (a C++ thread-local
// object's destructor does, and the C library ends the process where it
// finds none). None when there is no memory for it.
pthread_key_t contextKey;
const bool contextKeyMade =
    pthread_key_create(&contextKey, [](void* context) { delete static_cast<KeyedContext*>(context); }) == 0;

KeyedContext* ThreadContext() {
    if (!contextKeyMade)
        return nullptr;
    if (void* held = pthread_getspecific(contextKey))
        return static_cast<KeyedContext*>(held);
    KeyedContext* made = new (std::nothrow) KeyedContext;
    if (made && pthread_setspecific(contextKey, made) != 0) {
        delete made;
        made = nullptr;
    }
    return made;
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
    KeyedContext* keyed = ThreadContext();
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    size_t size = 0;
    EVP_MAC_CTX* context = keyed ? keyed->StartedWith(key, keyLength) : nullptr;
    size_t length = std::strlen(text);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    if (!context || !EVP_MAC_update(context, bytes, length) || !EVP_MAC_final(context, digest, &size, sizeof digest) ||
        size < DigestBytes) {
        // The prepared context failed (no memory): the digest made from scratch.
        unsigned made = 0;
        HMAC(EVP_sha256(), key, static_cast<int>(keyLength), bytes, length, digest, &made);
    }
    HexText(digest, buffer);
    OPENSSL_cleanse(digest, sizeof digest);
    return buffer;
}
