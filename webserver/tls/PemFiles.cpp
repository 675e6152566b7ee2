/*
 * Opens a PEM file, parses one certificate and closes the file whether or not parsing succeeded.
 */
#include "webserver/tls/PemFiles.h"

#include <openssl/pem.h>

#include <cstdio>

X509* ReadPemCertificate(const char* path) {
    FILE* file = std::fopen(path, "r");
    if (!file)
        return nullptr;
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    return certificate;
}
