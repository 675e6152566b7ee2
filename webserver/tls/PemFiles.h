// Certificates read from PEM files.
#pragma once

#include <openssl/x509.h>

// The first certificate of the PEM file, or null when the file cannot be
// opened or holds none. The caller frees it with X509_free.
X509* ReadPemCertificate(const char* path);
