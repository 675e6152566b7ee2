// Certificates and keys made in tests, and reading back the server's files.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fstream>
#include <string>

struct TestPem {
    std::string certificate;
    std::string key;
};

// A self-signed certificate of the given key size and digest, with the
// subject's common name and the issuer's organisational unit, valid from
// `from` to `to` seconds from now (a day from now by default).
inline TestPem MakeTestCertificate(int bits, const EVP_MD* digest, const char* commonName, const char* unit,
                                   long from = 0, long to = 86400) {
    TestPem pem;
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), from);
    X509_gmtime_adj(X509_getm_notAfter(certificate), to);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "OU", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(unit), -1, -1, 0);
    // A UTF-8 string as it is: no length limit, so that tests can make names
    // longer than certification authorities issue.
    X509_NAME_add_entry_by_txt(name, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(commonName), -1,
                               -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, digest);
    BIO* memory = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(memory, certificate);
    char* data = nullptr;
    long length = BIO_get_mem_data(memory, &data);
    pem.certificate.assign(data, static_cast<size_t>(length));
    BIO_free(memory);
    memory = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(memory, key, nullptr, nullptr, 0, nullptr, nullptr);
    length = BIO_get_mem_data(memory, &data);
    pem.key.assign(data, static_cast<size_t>(length));
    BIO_free(memory);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return pem;
}

inline X509* ReadTestCertificate(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return nullptr;
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    return certificate;
}

inline std::string CommonNameOf(X509* certificate) {
    char text[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, text, sizeof text);
    return text;
}

inline void WriteTestFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}
