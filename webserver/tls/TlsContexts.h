// The TLS library's start, the server context of the HTTPS listener with its
// certificate and key files (made anew when missing or unfit), and the
// client context with its file of trusted certification authorities. The
// files live in the base directory (OSGetBaseDirectory).
#pragma once

#include "webserver/core/ServerSecrets.h"

#include <openssl/types.h>

#include <string>

struct WorkingSet;

// The port of the HTTPS listener.
constexpr unsigned SSLPortNumber = 2381;
constexpr const char* ServerCertificateFile = "cert.pem";
constexpr const char* SetAsideCertificateFile = "certmm.pem";
constexpr const char* ClientCAFile = "clientca.pem";
constexpr const char* ServerCertificateUnit = "Tresko Management HTTP Server";
// The state and locality of the server's certificates and requests.
constexpr const char* CertificateState = "Unspecified";
constexpr const char* CertificateLocality = "Unspecified";
constexpr int ServerKeyBits = 2048;
// Certificates the server makes end no later than 2037-12-15 05:49:52 UTC.
constexpr long CertificateLatestEnd = 0x7FD20000L;
constexpr long CertificateValidDays = 3652;

// 1 when the TLS library started, else 0.
int TLSLibraryInit();
// Non-zero when WorkingSet::SSLServerContext holds a usable certificate and
// key: TLS 1.2 at least, the library's default ciphers.
int CreateServerSSLContext(WorkingSet* ws);
// 1 when a new key and self-signed certificate were written; else 0, and
// `why` (when given) says which file could not be written and why, or that
// the key or certificate could not be made.
int GenerateServerCertificate(const char* hostName, std::string* why = nullptr);
// Adds the subject of the server's certificates, in order: C "US", ST, L,
// O "Tresko", OU ServerCertificateUnit and CN the host name.
bool AddServerSubject(X509_NAME* name, const char* hostName);
// 1 when the certificate may stay, 0 when it must be made again.
int CheckServerCertificateName(const char* hostName);
// Builds or rebuilds the client context. On the master a rebuild that
// loaded trusted certificates tells the agents to rebuild theirs.
void InitializeClientSSLContext(WorkingSet* ws);
// Sends GET "/proxy/resetclientcas" to 127.0.0.1 at the port of every
// agent's extension (the exchanges between master and agents define it).
void NotifyAgentsOfClientCAs(WorkingSet* ws);
void FreeClientSSLContext(WorkingSet* ws);
// 1 when "clientca.pem" is ready, with its path in the buffer.
int BuildCAFile(WorkingSet* ws, char* path, unsigned size);

// A path in the base directory. A path that does not fit the buffer is the
// empty path, which names no file: never a shorter path that may name another.
char* BaseDirectoryFile(const char* name, char* buffer, unsigned size);
