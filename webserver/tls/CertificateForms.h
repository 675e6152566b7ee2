// The administrator forms that replace the server's self-signed
// certificate by one from a certification authority: a PKCS #10 request
// for the server's key ("req_cr.pem"), and the import of the authority's
// PKCS #7 reply as "cert.pem". The files are those of the base directory
// (TlsContexts.h); the new certificate takes effect at the next start of
// the HTTPS listener.
#pragma once

#include <openssl/types.h>
#include <string>

struct EXTENSION_CONTROL_BLOCK;
struct HTTPRequest;

constexpr const char* CertificateRequestFile = "req_cr.pem";

// The form handlers the built-in extension calls.
void CertificateRequestPost(EXTENSION_CONTROL_BLOCK* ecb);
void ImportCertificatePost(EXTENSION_CONTROL_BLOCK* ecb);
// 0 when "req_cr.pem" was written, 1 on failure.
int CreatePKCS10();
// 0 when a certificate of the text's PKCS #7 structure that belongs to the
// server's key replaced "cert.pem", 1 otherwise ("cert.pem" unchanged).
int ImportPKCS7(const char* text);
// 1 when the certificate's public key belongs to the private key in
// "file.pem", else 0.
int KeyMatchesCertificate(X509* certificate);

// For the administrator forms: true when the user may use them; otherwise
// the 403 access-denied page has been sent.
bool AdministratorFormAllowed(EXTENSION_CONTROL_BLOCK* ecb);
// The text of a posted field "<name>=" as a browser encodes PEM text:
// '+' a blank, "%2F", "%2B", "%3D" and "%0D%0A" decoded, up to the next
// '&'. False when the body has no such field.
bool PostedPemField(const std::string& body, const char* name, std::string* text);
