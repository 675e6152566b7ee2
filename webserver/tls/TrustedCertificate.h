// One trusted certificate of the instance's list (kept in its agent
// configuration), in insertion order.
#pragma once

#include <openssl/types.h>

struct TrustedCertificate {
    TrustedCertificate* Next;
    char Path[260];
    char CommonName[260];
    X509* Certificate;
};
