// The server context of the HTTPS listener: its certificate and key, set
// aside and made anew when they cannot be used.
#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/core/StartProblems.h"
#include "webserver/core/ServerSecrets.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSProcesses.h"
#include "webserver/tls/PemFiles.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/core/WorkingSet.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <string>
#include <unistd.h>

namespace {

// The TLS 1.2 suites offered: key exchange with forward secrecy and
// authenticated encryption only.
const char* const ServerTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// The key exchange groups offered, in both versions: elliptic curves only.
// A finite-field exchange costs the server many times the CPU of X25519 for
// every handshake a client replays; a client that offers nothing else gets
// a handshake failure.
const char* const ServerGroups = "X25519:P-256:P-384";

constexpr int CommonNameMost = 100;

// Whether the certificate that cannot be made anew has been told.
std::atomic<bool> unreplaceableTold{false};

bool ServerTraced() { return DebugCategoryEnabled(DebugSSLServer) != 0; }

std::string NameEntry(X509_NAME* name, int nid) {
    char text[CommonNameMost + 1] = "";
    if (!name || X509_NAME_get_text_by_NID(name, nid, text, sizeof text) < 0)
        return std::string();
    return text;
}

// Copies the certificate and key that did not work aside; the key copy is
// kept private like the key itself.
void SetAside() {
    char from[512], to[512];
    BaseDirectoryFile(ServerCertificateFile, from, sizeof from);
    BaseDirectoryFile(SetAsideCertificateFile, to, sizeof to);
    if (OSCopyFile(from, to))
        ReportEvent(EventSecurityError, 1,
                    "The server certificate did not match the private key and has been regenerated.\n"
                    "The problematic certificate was renamed certmm.pem and is in the ..\\tresko\\wbem "
                    "subdirectory.\n");
    BaseDirectoryFile(ServerKeyFile, from, sizeof from);
    BaseDirectoryFile(SetAsideKeyFile, to, sizeof to);
    if (OSCopyFile(from, to)) {
        ServerSecretsWritten();
        OSProtectPath(to);
        ReportEvent(EventSecurityError, 1,
                    "The private key did not match the server certificate and has been regenerated.\n"
                    "The problematic private key was renamed filemm.pem and is in the ..\\tresko\\wbem "
                    "subdirectory.\n");
    }
}

}  // namespace

char* BaseDirectoryFile(const char* name, char* buffer, unsigned size) {
    if (size == 0)
        return buffer;
    char base[512];
    OSGetBaseDirectory(base, sizeof base);
    // A base directory that filled its buffer may have been cut.
    bool whole = std::strlen(base) + 1 < sizeof base;
    int length = std::snprintf(buffer, size, "%s/%s", base, name);
    if (!whole || length < 0 || static_cast<unsigned>(length) >= size)
        buffer[0] = '\0';
    return buffer;
}

int TLSLibraryInit() {
    int result = OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    if (result <= 0 && DebugCategoryEnabled(DebugSSLServer | DebugSSLClient))
        TzkWexoDebugPrint("Error: SSL_library_init error=%d\n", result);
    return result == 1 ? 1 : 0;
}

int CheckServerCertificateName(const char* hostName) {
    char path[512];
    X509* certificate = ReadPemCertificate(BaseDirectoryFile(ServerCertificateFile, path, sizeof path));
    if (!certificate)
        return 0;
    std::string commonName = NameEntry(X509_get_subject_name(certificate), NID_commonName);
    int keep = 1;
    if (!hostName || commonName != hostName) {
        ReportEvent(EventSecurityError, 1,
                    "This certificate has a Common Name (CN) that doesn't match the server's name\n");
        if (ServerTraced())
            TzkWexoDebugPrint("Log message: This certificate has a CN=%s that doesn't match the server's name\n",
                              commonName.c_str());
        // A certificate this server made itself is made again; one from a
        // certification authority stays.
        std::string unit = NameEntry(X509_get_issuer_name(certificate), NID_organizationalUnitName);
        keep = unit == ServerCertificateUnit ? 0 : 1;
    }
    X509_free(certificate);
    return keep;
}

namespace {

// Whether a context that cannot be made (no memory) has been told.
std::atomic<bool> contextTold{false};

// Tells once, with the library's words, that the context cannot be made;
// 0, the caller's failure.
int ContextFailure(const char* step) {
    unsigned long code = ERR_get_error();
    char words[256] = "";
    if (code)
        ERR_error_string_n(code, words, sizeof words);
    ERR_clear_error();
    if (!contextTold.exchange(true))
        TellStartProblem("The HTTPS context cannot be made (%s: %s): HTTPS (port %u) is not served until it can.", step,
                         code ? words : "no cause given", SSLPortNumber);
    return 0;
}

}  // namespace

int CreateServerSSLContext(WorkingSet* ws) {
    if (!ws)
        return 0;
    SSL_CTX_free(ws->SSLServerContext);
    ws->SSLServerContext = SSL_CTX_new(TLS_server_method());
    SSL_CTX* context = ws->SSLServerContext;
    if (!context) {
        if (ServerTraced())
            TzkWexoDebugPrint("SSL_CTX_new() failure\n");
        return ContextFailure("SSL_CTX_new");
    }
    SSL_CTX_set_options(context, SSL_OP_ALL);
    // A read takes whatever records have come, not one record's header and
    // then its body.
    SSL_CTX_set_read_ahead(context, 1);
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1)
        return ContextFailure("SSL_CTX_set_min_proto_version");
    // TLS 1.2 with forward secrecy only; TLS 1.3 keeps the library's suites.
    if (SSL_CTX_set_cipher_list(context, ServerTls12Ciphers) != 1)
        return ContextFailure("SSL_CTX_set_cipher_list");
    if (SSL_CTX_set1_groups_list(context, ServerGroups) != 1)
        return ContextFailure("SSL_CTX_set1_groups_list");
    contextTold = false;

    char certificatePath[512], keyPath[512];
    BaseDirectoryFile(ServerCertificateFile, certificatePath, sizeof certificatePath);
    BaseDirectoryFile(ServerKeyFile, keyPath, sizeof keyPath);
    int result = 0;
    for (int round = 0; round < 2; ++round) {
        bool loaded = false;
        if (SSL_CTX_use_certificate_file(context, certificatePath, SSL_FILETYPE_PEM) != 1) {
            ReportEvent(EventSecurityInformation, 0,
                        "Unable to load certificate file during SSL Server Initialization\n");
            if (ServerTraced())
                TzkWexoDebugPrint("Log message: Unable to load certificate file %s\n", certificatePath);
        } else if (SSL_CTX_use_PrivateKey_file(context, keyPath, SSL_FILETYPE_PEM) != 1) {
            ReportEvent(EventSecurityError, 1, "Unable to load private key during SSL Server Initialization\n");
            if (ServerTraced())
                TzkWexoDebugPrint("Log Message: Unable to load private key\n");
        } else if (SSL_CTX_check_private_key(context) != 1) {
            ReportEvent(EventSecurityError, 1,
                        "The SSL certificate and private key did not match during SSL Server Initialization\n");
            if (ServerTraced())
                TzkWexoDebugPrint("Log Message: The SSL certificate and private key do not match\n");
        } else {
            loaded = true;
        }
        ERR_clear_error();
        if (loaded && CheckServerCertificateName(ws->HostName) == 1) {
            unreplaceableTold = false;
            return 1;
        }
        bool unusable = !loaded && access(certificatePath, F_OK) == 0;
        bool missing = !loaded && !unusable && errno == ENOENT;
        if (!loaded)
            SetAside();
        std::string why;
        result = GenerateServerCertificate(ws->HostName, &why);
        if (result != 1) {
            // Told once while it lasts: the listener's start is tried again
            // and again, and makes a context once the files can be written.
            if (!unreplaceableTold.exchange(true))
                TellStartProblem(
                    "The server certificate %s and its key %s cannot be made anew (%s): HTTPS (port %u) is not "
                    "served until they can.",
                    certificatePath, keyPath, why.c_str(), SSLPortNumber);
            break;
        }
        if (missing)
            TellStartProblem(
                "The server certificate %s does not exist: a new self-signed one is made, with its key "
                "%s; browsers warn until they accept it.",
                certificatePath, keyPath);
        if (unusable)
            TellStartProblem(
                "The server certificate %s or its key %s cannot be used and is replaced by a new "
                "self-signed one: browsers and management servers that trusted the old one warn until "
                "they accept the new one.",
                certificatePath, keyPath);
    }
    // The last round's new files have not been loaded yet: success means a
    // context that holds them.
    if (result == 1)
        result = SSL_CTX_use_certificate_file(context, certificatePath, SSL_FILETYPE_PEM) == 1 &&
                 SSL_CTX_use_PrivateKey_file(context, keyPath, SSL_FILETYPE_PEM) == 1 &&
                 SSL_CTX_check_private_key(context) == 1;
    ERR_clear_error();
    if (result == 1)
        unreplaceableTold = false;
    return result;
}
