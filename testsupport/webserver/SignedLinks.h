// Single-login and secure-task links signed the way management servers sign
// them: openssl dgst -sha1 -sign over "KEY:WQ:UN:UA:URL".
#pragma once

#include "testsupport/webserver/ServerFixture.h"
#include "testsupport/webserver/TestCertificates.h"
#include "webserver/tls/TrustedCertificates.h"
#include "webserver/core/WorkingSet.h"

#include <cctype>
#include <ctime>
#include <fstream>
#include <string>

struct SignedLink {
    long time = static_cast<long>(std::time(nullptr));
    std::string server = "wqserver", user = "alice", level = "4", url;
};

// A link of the management server "wqserver" to the page (a path) of the
// instance's HTTPS port, for the user of the level (4 administrator, 3
// operator, 2 user).
inline SignedLink LinkTo(const WorkingSet* ws, const std::string& page, const std::string& level = "4") {
    SignedLink link;
    link.url = std::string("https://") + ws->HostName + ":2381" + page;
    link.level = level;
    return link;
}

// The query of a link signed with the key file (the signed level may differ
// from the one sent, to forge one); `work` is a scratch file for the text.
inline std::string SignedQuery(const SignedLink& link, const std::string& keyFile, const std::string& work,
                               const std::string& signedLevel = "") {
    std::string text = std::to_string(link.time) + ":" + link.server + ":" + link.user + ":" +
                       (signedLevel.empty() ? link.level : signedLevel) + ":" + link.url;
    std::ofstream(work, std::ios::binary) << text;
    CommandResult signature =
        RunCommand("(openssl dgst -sha1 -sign " + keyFile + " " + work + " | od -An -tx1 -v | tr -d ' \\n')");
    return "TKN=" + signature.output + "&KEY=" + std::to_string(link.time) + "&WQ=" + link.server + "&UN=" + link.user +
           "&UA=" + link.level + "&url=" + link.url;
}

// Makes the management server "wqserver" trusted by the instance: its
// certificate is added to the list and its key written to `keyFile`.
inline bool TrustTestSigner(WorkingSet* ws, const ScratchDir& scratch, const std::string& keyFile) {
    TestPem signer = MakeTestCertificate(2048, EVP_sha256(), "wqserver", "Management");
    WriteTestFile(keyFile, signer.key);
    WriteTestFile(scratch.File("wqserver-cert.pem"), signer.certificate);
    return AddTrustedCertificate(ws, scratch.File("wqserver-cert.pem").c_str(), 1) == TrustAdded;
}

// A form post as a browser encodes it (application/x-www-form-urlencoded):
// letters, digits and "*-._" as they are, a blank as '+', line ends as
// CR LF, everything else as %XX.
inline std::string FormEncode(const std::string& text) {
    std::string out;
    const char* hex = "0123456789ABCDEF";
    for (size_t n = 0; n < text.size(); ++n) {
        unsigned char c = static_cast<unsigned char>(text[n]);
        if (c == '\n' && (n == 0 || text[n - 1] != '\r')) {
            out += "%0D%0A";
        } else if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
