/*
 * Turns the server's private key into a PKCS #10 request and installs the certificate that comes
 * back in a PKCS #7 reply. Both form handlers first pass the administrator check, then hand the
 * work to functions that return 0 or 1, and choose the page from that result. The two halves share
 * no memory, only files of the base directory: the key file is read afresh for each operation, and
 * it must still hold the key the request was made from when the reply is imported, or no
 * certificate will match.
 */
#include "webserver/tls/CertificateForms.h"

#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/tls/OpenSslOwned.h"
#include "webserver/os/OSSockets.h"
#include "webserver/core/TempFiles.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/http/WebServicesRequests.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace {

// Most bytes of the request file shown on the page; the buffer there is one larger for the
// terminating zero.
constexpr size_t RequestTextMost = 3999;
constexpr int HostNameMost = 100;

bool ServerTraced() { return DebugCategoryEnabled(DebugSSLServer) != 0; }

const char* const deniedMessage =
    "<p><center><b><font size=4>ACCESS DENIED - Administrator login required.</font></b></center>";

const char* const requestFailedMessage =
    "<p><center><b><!=Post>PKCS #10 Certificate Request Error<!/Post></b></center><p><!=PostExplanation> The PKCS "
    "#10 Certificate Request File could not be created.<!/PostExplanation>";

const char* const importSizeMessage =
    "<p><center><b><font size=4 face=Arial><!=Post>PKCS #7 Certificate Import Error<!/Post></font></b></center><p>"
    "<center><!=PostSizeError>The supplied PKCS #7 data was too large.  The maximum size currently supported is "
    "48K.</center><!/PostSizeError>";

const char* const importedMessage =
    "<p><center><b><font size=4 face=Arial> The Certificate has been successfully imported from the PKCS #7 "
    "data.</font></b></center><p><font size=2 face=Arial>In order to have the HTTP server use this new certificate, "
    "the server needs to be restarted.  Any browser that had recently established an HTTPS session with the server "
    "will also need to be closed and restarted</font><p>";

const char* const importFailedMessage =
    "<p><center><b><font size=4 face=Arial><!=Post>PKCS #7 Certificate Import Error<!/Post></font></b></center><p>"
    "<center><!=PostExplanation>The Certificate could not be imported from the supplied PKCS #7 data.</center><p>"
    "<p><b><dd><font color='red'>Check the following:</font></dd></b><br><dd>- Make sure that the input text was "
    "base64 encoded PKCS #7 data (not an actual certificate).</dd><br><dd>- Make sure that the input PKCS #7 data "
    "was intended for this server (not another server).</dd><p><!/PostExplanation>";

const char* const extractFailedEvent = "Unable to extract the certificate from the imported PKCS #7 file.\n";

std::string BaseFile(const char* name) {
    char path[1024];
    return BaseDirectoryFile(name, path, sizeof path);
}

// Null when the file can't be opened or holds no readable PEM key, so callers test the result. The
// file is closed on return, since the key object doesn't depend on it.
Owned<EVP_PKEY> ServerKey() {
    Owned<FILE> file(std::fopen(BaseFile(ServerKeyFile).c_str(), "r"));
    return Owned<EVP_PKEY>(file ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The PEM text the writer puts into a memory channel; empty on failure.
template <typename Write>
std::string MemoryPem(Write write) {
    // The channel keeps ownership of the bytes that data points to, so they are copied into the
    // string before the channel is freed on return. A failed channel or writer gives length 0 and
    // so the empty string.
    Owned<BIO> memory(BIO_new(BIO_s_mem()));
    char* data = nullptr;
    long length = memory && write(memory.get()) ? BIO_get_mem_data(memory.get(), &data) : 0;
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// The request for the server's key, signed with SHA-256; empty on failure.
std::string MakeRequestPem() {
    // Starts as an empty string, so the name is still terminated if the call leaves the buffer
    // untouched.
    char host[HostNameMost + 1] = "";
    OSGetHostName(host, sizeof host);
    Owned<EVP_PKEY> key = ServerKey();
    if (!key)
        return std::string();
    Owned<X509_REQ> request(X509_REQ_new());
    if (!request) {
        if (ServerTraced())
            TzkWexoDebugPrint("CreatePKCS10 couldn't allocate memory for the certificate request structs \n");
        return std::string();
    }
    // The steps run in order and stop at the first failure. Version 0 is the encoding of PKCS #10
    // version 1. The subject is filled in place, as the name belongs to the request. Signing comes
    // last because the signature covers the version, subject and public key; it returns the
    // signature's length, hence the test for more than 0 instead of 1.
    bool made = X509_REQ_set_version(request.get(), 0) == 1 &&
                AddServerSubject(X509_REQ_get_subject_name(request.get()), host) &&
                X509_REQ_set_pubkey(request.get(), key.get()) == 1 &&
                X509_REQ_sign(request.get(), key.get(), EVP_sha256()) > 0;
    if (!made)
        return std::string();
    return MemoryPem([&](BIO* bio) { return PEM_write_bio_X509_REQ(bio, request.get()) == 1; });
}

// The import with its result code: 0 installed, 2 not replaced, 3 no
// certificate of the server's key, 4 not written, 5 not a signed
// structure, 7 no PKCS #7 structure, 10 no channel.
int Import(const char* text) {
    // Length -1 makes OpenSSL measure the text up to its terminating zero. The channel reads the
    // caller's text without copying it, so the text must outlive the channel.
    Owned<BIO> input(BIO_new_mem_buf(text, -1));
    if (!input)
        return 10;
    Owned<PKCS7> structure(PEM_read_bio_PKCS7(input.get(), nullptr, nullptr, nullptr));
    if (!structure)
        return 7;
    // Borrowed from the structure, like each certificate taken from it, so neither gets an owner
    // here; freeing them would free them twice. It stays null when a signed structure carries no
    // certificates, and the result is then 3.
    STACK_OF(X509)* certificates = nullptr;
    if (PKCS7_type_is_signed(structure.get()))
        certificates = structure->d.sign ? structure->d.sign->cert : nullptr;
    else if (PKCS7_type_is_signedAndEnveloped(structure.get()))
        certificates = structure->d.signed_and_enveloped ? structure->d.signed_and_enveloped->cert : nullptr;
    else
        return 5;
    // A reply often carries the authority's own certificates too, in no promised order, so the
    // choice goes by key and not by position. With an issuer at 0 and the server's certificate at
    // 1, n = 0 is skipped and n = 1 is written. The first match decides the result, even if
    // writing it fails; later entries aren't looked at.
    for (int n = 0; certificates && n < sk_X509_num(certificates); ++n) {
        X509* certificate = sk_X509_value(certificates, n);
        if (!KeyMatchesCertificate(certificate))
            continue;
        std::string pem = MemoryPem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate) == 1; });
        if (pem.empty())
            return 4;
        pem += "\n";
        // Replaced whole or not at all, and kept private like the key.
        return ReplaceFileContents(BaseFile(ServerCertificateFile).c_str(), pem.data(), pem.size(), 0600) ? 0 : 2;
    }
    return 3;
}

}  // namespace

// On refusal the answer has already been sent, so a caller must return without sending a page of
// its own. The administrator test alone isn't enough: an anonymous user is refused even if it
// passes that test.
bool AdministratorFormAllowed(EXTENSION_CONTROL_BLOCK* ecb) {
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    if (IsAdministrator(request) && !IsAnonymousUser(request))
        return true;
    ecb->dwHttpStatusCode = 403;
    SendMessagePage(ecb, nullptr, deniedMessage);
    return false;
}

bool PostedPemField(const std::string& body, const char* name, std::string* text) {
    // Takes the first place where the name and "=" occur in the body, without checking that a
    // field starts there, so the name should not also be the ending of an earlier field's name.
    size_t at = body.find(std::string(name) + "=");
    if (at == std::string::npos)
        return false;
    *text = body.substr(at + std::strlen(name) + 1);
    // Must come before "%2B" is decoded, or the real plus signs of the base64 text would become
    // blanks too. "BEGIN+PKCS7" becomes "BEGIN PKCS7", while "Ab%2BC" keeps its plus as "Ab+C".
    for (char& c : *text)
        if (c == '+')
            c = ' ';
    auto replaceAll = [text](const char* from, const char* to) {
        // The search goes on behind the inserted text, so decoded characters are not examined
        // again in the same pass.
        for (size_t p = 0; (p = text->find(from, p)) != std::string::npos; p += std::strlen(to))
            text->replace(p, std::strlen(from), to);
    };
    replaceAll("%2F", "/");
    replaceAll("%2B", "+");
    replaceAll("%3D", "=");
    replaceAll("%0D%0A", "\r\n");
    // Without an '&', find gives npos, the largest size_t, and min keeps the whole text. Cutting
    // after decoding is harmless because none of the replacements produces an '&': "Aw%3D%3D&x=1"
    // ends as "Aw==".
    text->resize(std::min(text->size(), text->find('&')));
    return true;
}

// Reads the key file on every call, so a replaced key counts at once. A null certificate or an
// unreadable key gives 0, the same as a mismatch.
int KeyMatchesCertificate(X509* certificate) {
    Owned<EVP_PKEY> key = ServerKey();
    int match = certificate && key && X509_check_private_key(certificate, key.get()) == 1 ? 1 : 0;
    // A mismatch leaves entries in OpenSSL's error queue, which belongs to the thread; left there,
    // they could be taken for the failure of a later TLS call on this thread.
    ERR_clear_error();
    return match;
}

int CreatePKCS10() {
    std::string pem = MakeRequestPem();
    ERR_clear_error();
    // The file may be readable by others, unlike the certificate file, as a request holds only the
    // public key, the subject and the signature.
    if (pem.empty() || !ReplaceFileContents(BaseFile(CertificateRequestFile).c_str(), pem.data(), pem.size(), 0644)) {
        ReportEvent(EventSecurityError, 1, "Unable to generate the Certificate Request (PKCS #10) information\n");
        if (ServerTraced())
            TzkWexoDebugPrint("Log message: Unable to generate the Certificate Request (PKCS #10) file\n");
        return 1;
    }
    return 0;
}

int ImportPKCS7(const char* text) {
    // Missing text counts as text without a PKCS #7 structure. The detailed code goes only to the
    // debug trace; callers get 0 or 1.
    int code = text ? Import(text) : 7;
    ERR_clear_error();
    if (code == 0)
        return 0;
    ReportEvent(EventSecurityError, 1, "%s", extractFailedEvent);
    if (ServerTraced()) {
        TzkWexoDebugPrint("Log message: Unable to extract the certificate from the imported PKCS #7 file.\n");
        TzkWexoDebugPrint("             Error code = %d\n", code);
    }
    return 1;
}

void CertificateRequestPost(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!AdministratorFormAllowed(ecb))
        return;
    // The request is made anew for each post and replaces the earlier file; the page then shows
    // what was written to disk.
    if (CreatePKCS10() != 0) {
        ecb->dwHttpStatusCode = 500;
        SendMessagePage(ecb, nullptr, requestFailedMessage);
        return;
    }
    Owned<FILE> file(std::fopen(BaseFile(CertificateRequestFile).c_str(), "r"));
    if (!file)
        return;
    char text[RequestTextMost + 1];
    // Reads at most 3999 bytes into the 4000-byte buffer, so the index used for the terminating
    // zero stays in range even when the file is longer.
    size_t length = std::fread(text, 1, RequestTextMost, file.get());
    text[length] = '\0';
    std::string page =
        std::string(
            "<p><center><b><font size=4 face=Arial> The PKCS #10 Certificate Request data has been "
            "successfully generated.</font></b></center>") +
        "<p><center><font size=2 face=Arial>This data is base64 encoded.  Cut and paste the Certificate Request "
        "text below into " +
        "the appropriate request medium that your Certificate Authority (CA) requires (i.e. a file, an email, a "
        "browser, etc.)</font></center> <p>" +
        "<form>" + "<center><textarea name=\"pkcs7_data\" ROWS=13 COLS=64>" + text + "</textarea></center>" + "</form>";
    SendMessagePage(ecb, nullptr, page.c_str());
}

void ImportCertificatePost(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!AdministratorFormAllowed(ecb))
        return;
    // The extension block holds only the part of the body that has already arrived. If that is
    // less than the total, the PEM text would be cut short, so the post is refused instead of
    // reading the rest. The event is reported here because ImportPKCS7, which reports its own
    // failures, isn't reached.
    if (ecb->cbTotalBytes != ecb->cbAvailable) {
        ecb->dwHttpStatusCode = 500;
        SendMessagePage(ecb, nullptr, importSizeMessage);
        ReportEvent(EventSecurityError, 1, "%s", extractFailedEvent);
        return;
    }
    // Built from pointer and length, since the posted data is counted and need not end in a zero.
    std::string body(ecb->lpbData ? reinterpret_cast<const char*>(ecb->lpbData) : "",
                     ecb->lpbData ? ecb->cbAvailable : 0);
    std::string text;
    if (!PostedPemField(body, "pkcs7_data", &text))
        return;
    if (ImportPKCS7(text.c_str()) == 0) {
        SendMessagePage(ecb, nullptr, importedMessage);
    } else {
        ecb->dwHttpStatusCode = 500;
        SendMessagePage(ecb, nullptr, importFailedMessage);
    }
}
