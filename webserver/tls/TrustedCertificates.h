// The instance's list of trusted management-server certificates: PEM files
// in the certs directory of the base directory, held in its agent
// configuration (no list without one).
#pragma once

#include <cstddef>

struct WorkingSet;
struct TrustedCertificate;
struct EXTENSION_CONTROL_BLOCK;

enum : int {
    TrustAddFailed = 0,
    TrustAdded = 1,
    TrustAlreadyTrusted = 2,
    TrustNotValidNow = 3,
};

// Adds the first certificate of the file; with `check` a certificate
// outside its validity period and a common name already trusted are
// refused. A file outside the certs directory is copied into it, named
// after the common name with every character outside [A-Za-z0-9._-] made
// '_' (an existing file is never replaced); the list keeps the common name
// as it stands.
int AddTrustedCertificate(WorkingSet* ws, const char* path, int check);
// The same for the first PEM certificate of the text, which is written
// into the certs directory.
int AddTrustedCertificateText(WorkingSet* ws, const char* text, size_t length, int check);
// The node of that exact common name, or none. The caller holds
// critical section 2 while it uses the node.
TrustedCertificate* FindTrustedCertificate(WorkingSet* ws, const char* commonName);
// Copies the path of the certificate of that common name; false when none.
bool TrustedCertificatePath(WorkingSet* ws, const char* commonName, char* path, int size);
bool RemoveTrustedCertificate(WorkingSet* ws, const char* path);
// True when the whole path is that of a certificate on the list.
bool IsTrustedCertificatePath(WorkingSet* ws, const char* path);
void ClearTrustedCertificates(WorkingSet* ws);
// Adds every file of the certs directory, then rebuilds the client TLS
// context.
void LoadTrustedCertificates(WorkingSet* ws);
// The form post of "/proxy/addWQCert" (administrators only).
void AddWQCertificate(EXTENSION_CONTROL_BLOCK* ecb);
// The certs directory of the instance, or null when its path does not fit
// the buffer.
const char* TrustedCertificateDirectory(WorkingSet* ws, char* buffer, int size);
