// The server's own key and self-signed certificate.
#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/os/OSProcesses.h"
#include "webserver/os/OSSockets.h"
#include "webserver/os/OSTls.h"
#include "webserver/tls/OpenSslOwned.h"
#include "webserver/core/TempFiles.h"
#include "webserver/tls/TlsContexts.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

// The interface addresses a certificate names, at most.
constexpr size_t CertificateAddressesMost = 32;

// The length -1 lets OpenSSL measure the text itself, and location -1 with set 0 appends a
// component of its own, so the order of the calls is the order in the name.
bool AddName(X509_NAME* name, const char* field, const char* value) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value), -1, -1,
                                      0) == 1;
}

// One name: an IP address when the text is one, else a DNS name.
GENERAL_NAME* AltName(const std::string& text) {
    GENERAL_NAME* entry = GENERAL_NAME_new();
    if (!entry)
        return nullptr;
    if (ASN1_OCTET_STRING* address = a2i_IPADDRESS(text.c_str())) {
        GENERAL_NAME_set0_value(entry, GEN_IPADD, address);
        return entry;
    }
    ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
    // The string does not belong to the entry yet, so a failure here has to free both.
    if (!dns || !ASN1_STRING_set(dns, text.data(), static_cast<int>(text.size()))) {
        ASN1_IA5STRING_free(dns);
        GENERAL_NAME_free(entry);
        return nullptr;
    }
    GENERAL_NAME_set0_value(entry, GEN_DNS, dns);
    return entry;
}

// Every name a browser may reach this server by: "localhost", 127.0.0.1,
// the host's name and the host's interface addresses, each once.
std::vector<std::string> ServerAltNames(const char* hostName) {
    std::vector<std::string> names = {"localhost", "127.0.0.1"};
    if (*hostName)
        names.push_back(hostName);
    for (const in_addr& address : OSInterfaceAddresses(CertificateAddressesMost)) {
        char text[INET_ADDRSTRLEN] = "";
        if (inet_ntop(AF_INET, &address, text, sizeof text))
            names.push_back(text);
    }
    std::vector<std::string> unique;
    for (const std::string& name : names)
        if (std::find_if(unique.begin(), unique.end(), [&](const std::string& seen) {
                return strcasecmp(seen.c_str(), name.c_str()) == 0;
            }) == unique.end())
            unique.push_back(name);
    return unique;
}

bool AddSubjectAltNames(X509* certificate, const char* hostName) {
    GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
    if (!names)
        return false;
    bool added = true;
    for (const std::string& text : ServerAltNames(hostName)) {
        GENERAL_NAME* entry = AltName(text);
        // The stack owns an entry only once the push succeeds, so a refused one is freed here;
        // freeing a null entry does nothing. GENERAL_NAMES_free below releases the entries already
        // pushed.
        if (!entry || sk_GENERAL_NAME_push(names, entry) <= 0) {
            GENERAL_NAME_free(entry);
            added = false;
            break;
        }
    }
    // The certificate gets an encoded copy, so the stack still has to be freed. The 0 marks the
    // extension as not critical, and X509V3_ADD_DEFAULT refuses a second one of the same kind.
    added = added && X509_add1_ext_i2d(certificate, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT) == 1;
    GENERAL_NAMES_free(names);
    return added;
}

// The serial: 16 bytes from the random generator, a positive number whose
// first byte is never zero (top bit clear, the next one set), so that it
// keeps its 16 bytes and 126 random bits in the certificate.
constexpr size_t SerialBytes = 16;

bool SetRandomSerial(X509* certificate) {
    unsigned char bytes[SerialBytes];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    // For example, 0x80 becomes 0x00 and then 0x40, while 0xff becomes 0x7f: the byte ends up
    // between 0x40 and 0x7f.
    bytes[0] = static_cast<unsigned char>((bytes[0] & 0x7f) | 0x40);
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    // Writes into the serial that the certificate already holds, so there is no separate
    // ASN1_INTEGER to free.
    bool set = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) != nullptr;
    BN_free(number);
    return set;
}

// Fills the certificate in one chain that stops at the first failure. Signing comes last because
// the signature covers the other fields, and the issuer is copied from the subject only after
// AddServerSubject has filled it. The equal names and the signature by its own key make the
// certificate self-signed.
Owned<X509> MakeCertificate(EVP_PKEY* key, const char* hostName, long now) {
    Owned<X509> certificate(X509_new());
    if (!certificate)
        return nullptr;
    long end = now + CertificateValidDays * 86400L;
    if (end > CertificateLatestEnd)
        end = CertificateLatestEnd;
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // Version numbers count from zero: 2 stands for X.509 version 3, which extensions such as the
    // alternative names require.
    bool made = X509_set_version(certificate.get(), 2) == 1 && SetRandomSerial(certificate.get()) &&
                ASN1_TIME_set(X509_getm_notBefore(certificate.get()), static_cast<time_t>(now)) &&
                ASN1_TIME_set(X509_getm_notAfter(certificate.get()), static_cast<time_t>(end)) &&
                X509_set_pubkey(certificate.get(), key) == 1 && AddServerSubject(name, hostName) &&
                X509_set_issuer_name(certificate.get(), name) == 1 && AddSubjectAltNames(certificate.get(), hostName) &&
                X509_sign(certificate.get(), key, EVP_sha256()) > 0;
    return made ? std::move(certificate) : nullptr;
}

// Runs a PEM writer against a memory BIO and returns a copy of the bytes, since the BIO's own
// buffer goes away with it. An empty string means failure.
template <typename Write>
std::string AsPem(Write write) {
    Owned<BIO> memory(BIO_new(BIO_s_mem()));
    if (!memory || !write(memory.get()))
        return std::string();
    char* data = nullptr;
    long length = BIO_get_mem_data(memory.get(), &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

}  // namespace

bool AddServerSubject(X509_NAME* name, const char* hostName) {
    return AddName(name, "C", "US") && AddName(name, "ST", CertificateState) &&
           AddName(name, "L", CertificateLocality) && AddName(name, "O", "Tresko") &&
           AddName(name, "OU", ServerCertificateUnit) && AddName(name, "CN", hostName);
}

int GenerateServerCertificate(const char* hostName, std::string* why) {
    auto fail = [why](const std::string& text) {
        if (why)
            *why = text;
        return 0;
    };
    if (!hostName)
        hostName = "";
    long now = OSSeedRandom(hostName);
    Owned<EVP_PKEY> key(EVP_RSA_gen(ServerKeyBits));
    if (!key)
        return fail("no key could be made");
    Owned<X509> certificate = MakeCertificate(key.get(), hostName, now);
    if (!certificate)
        return fail("no certificate could be made");
    // Both texts are made in memory before a file is touched, so a failed encoding leaves the
    // existing files as they were.
    std::string certificatePem = AsPem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()) == 1; });
    std::string keyPem = AsPem([&](BIO* bio) {
        // With no cipher given the key is written unencrypted, so the file's 0600 mode matters.
        return PEM_write_bio_PrivateKey_traditional(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    if (certificatePem.empty() || keyPem.empty())
        return fail("no certificate could be made");
    char certificatePath[512], keyPath[512];
    BaseDirectoryFile(ServerCertificateFile, certificatePath, sizeof certificatePath);
    BaseDirectoryFile(ServerKeyFile, keyPath, sizeof keyPath);
    // Neither file is ever readable by others nor half-written.
    for (const auto& file : {std::make_pair(keyPath, &keyPem), std::make_pair(certificatePath, &certificatePem)})
        if (!ReplaceFileContents(file.first, file.second->data(), file.second->size(), 0600))
            return fail(std::string(file.first) + ": " + std::strerror(errno));
    ReportEvent(EventSecurityInformation, 0, "A new private key and self signed certificate were generated.\n");
    // A failure here is reported but does not undo the files: the result is still 1.
    if (OSProtectPath(keyPath))
        ReportEvent(EventSecurityInformation, 0,
                    "Private key was successfully secured via the file system protection.\n");
    else
        ReportEvent(EventSecurityError, 1,
                    "Private key could not be successfully secured via the file system protection.\n");
    if (DebugCategoryEnabled(DebugSSLServer)) {
        X509_print_fp(stdout, certificate.get());
        PEM_write_X509(stdout, certificate.get());
        std::fflush(stdout);
    }
    return 1;
}
