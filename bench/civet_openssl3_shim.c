/* Debian's civetweb 1.15 opens "libssl.so" at run time and asks it for the
 * OpenSSL 1.1 names; OpenSSL 3 keeps SSL_get_peer_certificate only as a
 * macro for SSL_get1_peer_certificate (same reference counting). This
 * library, found first as "libssl.so" through the program's RPATH, gives that
 * name and leaves everything else to the real libssl and libcrypto it
 * depends on. Only civet_bench_server uses it. */
#include <openssl/ssl.h>

#undef SSL_get_peer_certificate
X509* SSL_get_peer_certificate(const SSL* ssl);
X509* SSL_get_peer_certificate(const SSL* ssl) { return SSL_get1_peer_certificate(ssl); }
