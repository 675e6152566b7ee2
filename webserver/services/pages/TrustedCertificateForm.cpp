// The administrator's trusted-certificate page "/proxy/WQCert.htm": fetch a
// management server's public certificate for review (the review page posts
// to "/proxy/addWQCert"), show a stored one, remove one. Only certificates
// on the trust list are shown or removed; whatever came from a peer or a
// path goes into the page HTML-escaped.
#include "webserver/core/EventLog.h"
#include "webserver/services/pages/GenericProxyServer.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/client/HttpClient.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/services/pages/LoginPages.h"
#include "webserver/tls/OpenSslOwned.h"
#include "webserver/services/pages/OwnPageOrigin.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/tls/TrustedCertificates.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Answers one administrator's form request about trusted certificates by running the handler of
// the first item it knows. Viewing and removing check the path against the trust list before they
// touch the file. Fetching goes out through the HTTP client, whose callback CertificateReceived
// sends the review page itself and leaves its outcome in a CertificateFetch on GetCertificate's
// stack. GetCertificate reads that outcome as soon as the client call returns, so the callback has
// to be done by then. Each handler sends exactly one page, whether it succeeds, fails or refuses.
constexpr size_t CertificateTextMost = 4095;
constexpr size_t HostTextMost = 256;

const char* const requestErrorPage =
    "<p><center><b><font size=4 face=Arial><!=Post>Certificate Request Error<!/Post></font></b><p>Unable to retrieve "
    "the public certificate requested.  </center><p><p><b><dd><font color='red'>Possible errors:</font></dd></b><br>"
    "<dd>- Unable to communicate with the management server specified.<br><dd>- The management server specified does "
    "not support certificate export.<p>";
const char* const readErrorPage =
    "<p><center><b><font size=4 face=Arial><!=Post>Internal error.<!/Post></font></b>"
    "<p>Error reading certificate.</center>";

// The fetch of one certificate: the request it answers and its outcome.
struct CertificateFetch {
    EXTENSION_CONTROL_BLOCK* Ecb;
    // Holds "GetWQCert=success", 17 characters and the NUL; a longer outcome would be cut by
    // snprintf and no longer match.
    char Outcome[18];
};

// The certificate printed as text, at most CertificateTextMost bytes.
std::string CertificateText(X509* certificate) {
    Owned<BIO> out(BIO_new(BIO_s_mem()));
    if (!out || X509_print(out.get(), certificate) != 1)
        return "";
    char* data = nullptr;
    // The data belongs to the BIO and goes away with it, so it is copied into the string before
    // the return.
    long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(length) < CertificateTextMost ? length : CertificateTextMost);
}

// Reads the first certificate in the PEM text and gives null when there is none or it is
// malformed. The BIO reads pem's own memory without copying it, so pem has to outlive the BIO, as
// it does here.
Owned<X509> ReadCertificate(const std::string& pem) {
    Owned<BIO> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Owned<X509>(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

// A null path or a file that cannot be opened gives an empty text, which ReadCertificate turns
// into null, so callers need only one test. A PEM text that goes past the limit loses its end line
// and is not read as a certificate either.
std::string ReadFileStart(const char* path) {
    std::string text;
    Owned<FILE> file(path ? std::fopen(path, "rb") : nullptr);
    if (!file)
        return text;
    text.resize(CertificateTextMost);
    // Shrinks the text to the bytes really read.
    text.resize(std::fread(&text[0], 1, CertificateTextMost, file.get()));
    return text;
}

// A host name or a dotted IPv4 address: nothing else goes into the URL.
bool FetchableHost(const std::string& host) {
    // Bracketed addresses are turned down, as is a leading '-'; the port is added by
    // GetCertificate and is not the caller's to choose.
    return !host.empty() && host.size() <= HostTextMost && host[0] != '[' && host[0] != '-' &&
           IsValidHostText(host.c_str(), host.size());
}

// Cuts before escaping: the other way round, the cut could fall inside an entity such as &amp; and
// leave half of it in the page.
std::string PathForPage(const std::string& path) { return HtmlEscape(path.substr(0, HostTextMost).c_str()); }

// The fetch connects out to the host the request names: only a request
// that may act makes it.
void GetCertificate(EXTENSION_CONTROL_BLOCK* ecb, const std::string& host) {
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    if (RefusedCrossSite(ecb))
        return;
    // The outcome starts empty, so a host that is turned down and a fetch that never completes
    // both end in the error page below.
    CertificateFetch fetch = {ecb, ""};
    if (FetchableHost(host)) {
        std::string url = "http://" + host + ":280/GetCertificate";
        WEXOClientGetUrl(request->ws, url.c_str(), CertificateReceived, &fetch);
    }
    // On success the callback has already sent the review page, and a second page must not follow
    // it.
    if (strncasecmp(fetch.Outcome, "GetWQCert=success", 17) == 0)
        return;
    ecb->dwHttpStatusCode = 500;
    ReportEvent(EventSecurityError, 1, "Failed retrieving WQ certificate.\n");
    SendMessagePage(ecb, nullptr, requestErrorPage);
}

void ViewCertificate(EXTENSION_CONTROL_BLOCK* ecb, const std::string& path) {
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    Owned<X509> certificate;
    // The list is asked before the file is opened, so a path in the form cannot be used to read
    // other files; an unlisted path and an unreadable certificate get the same page.
    if (IsTrustedCertificatePath(request->ws, path.c_str()))
        certificate = ReadCertificate(ReadFileStart(path.c_str()));
    if (!certificate) {
        SendMessagePage(ecb, nullptr, readErrorPage);
        return;
    }
    // The names inside a certificate are chosen by whoever issued it, so the printed text is
    // escaped like any other outside text.
    std::string page = "<pre>" + HtmlEscape(CertificateText(certificate.get()).c_str()) + "</pre>";
    SendMessagePage(ecb, nullptr, page.c_str());
}

void RemoveCertificate(EXTENSION_CONTROL_BLOCK* ecb, const std::string& path) {
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    if (RefusedCrossSite(ecb))
        return;
    // The path comes from the form, so the event log gets this treated copy, in the success and
    // the failure entry alike.
    std::string logged = EventSafeText(path);
    // The order matters: the removal runs only for a path that is on the list. An unlisted path
    // and a failed removal share the error answer below.
    if (IsTrustedCertificatePath(request->ws, path.c_str()) && RemoveTrustedCertificate(request->ws, path.c_str())) {
        ReportEvent(EventSecurityInformation, 0, "%s removed from the Trusted Certificates List.\n", logged.c_str());
        // Done only after a removal has succeeded, because only then has the trust list that the
        // client side relies on changed.
        InitializeClientSSLContext(request->ws);
        std::string page = "<p><center><b><font size=4 face=Arial><!=Post>Certificate removed.<!/Post></font></b><p>" +
                           PathForPage(path) + " has been removed from the Trusted Certificates List.</center>";
        SendMessagePage(ecb, nullptr, page.c_str());
        return;
    }
    ecb->dwHttpStatusCode = 500;
    ReportEvent(EventSecurityError, 1, "Unable to remove %s from the Trusted Certificates list.\n", logged.c_str());
    std::string page =
        "<p><center><b><font size=4 face=Arial><!=Post>Certificate removal error.<!/Post></font></b><p>Unable to "
        "remove " +
        PathForPage(path) + " from the Trusted Certificates list. </center>";
    SendMessagePage(ecb, nullptr, page.c_str());
}

// One name or value of the form as received, decoded ('+' a blank).
std::string Decoded(std::string text) {
    UrlDecode(&text[0], "+");
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Names are compared without regard to case, and the handler gets the value already decoded. A new
// handler must send its own answer on every path, since the form reports success after calling it.
const struct CertificateItem {
    const char* Name;
    void (*Handler)(EXTENSION_CONTROL_BLOCK* ecb, const std::string& value);
} certificateItems[] = {
    {"GetWQCert", GetCertificate},
    {"ViewCertFile", ViewCertificate},
    {"RemoveCertFile", RemoveCertificate},
};

}  // namespace

int TrustedCertificateForm(EXTENSION_CONTROL_BLOCK* ecb, const char* formData, char* page) {
    // The caller's buffer is only emptied: the answers go out through SendMessagePage.
    if (page)
        page[0] = '\0';
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    // Stands before the form is looked at, so no handler runs for anybody but an administrator.
    if (!IsAdministrator(request))
        return HSE_STATUS_AUTHORIZATION;
    // A missing form counts as an empty one and gets the 400 answer at the end.
    std::string data = formData ? formData : "";
    size_t at = 0;
    while (at < data.size()) {
        size_t end = data.find_first_of("&\r\n", at);
        if (end == std::string::npos)
            end = data.size();
        // In "x=1&ViewCertFile=%2Fcerts%2Fa.pem" the first item is unknown and passed over; the
        // second calls ViewCertificate with "/certs/a.pem".
        std::string item = data.substr(at, end - at);
        size_t equals = item.find('=');
        if (equals != std::string::npos) {
            // The item is split before it is decoded, so an encoded '&' or '=' in a value stays
            // part of that value.
            std::string name = Decoded(item.substr(0, equals));
            // The first item the page knows is the request's one answer.
            for (const CertificateItem& known : certificateItems)
                if (strcasecmp(name.c_str(), known.Name) == 0) {
                    known.Handler(ecb, Decoded(item.substr(equals + 1)));
                    return HSE_STATUS_SUCCESS;
                }
        }
        at = end + 1;
    }
    // Nothing asked of the page: still an answer, never a closed connection.
    ecb->dwHttpStatusCode = 400;
    SendMessagePage(ecb, nullptr, "");
    return HSE_STATUS_SUCCESS;
}

int CertificateReceived(HTTPClient* client) {
    // An incomplete response leaves the outcome empty, which GetCertificate takes as a failure.
    if (WEXOClientState(client) != ClientStateResponseComplete)
        return 1;
    auto* fetch = static_cast<CertificateFetch*>(WEXOClientGetUserObject(client));
    if (!fetch)
        return 1;
    std::string pem = ReadFileStart(WEXOClientCacheFileName(client));
    Owned<X509> certificate = ReadCertificate(pem);
    if (!certificate) {
        std::snprintf(fetch->Outcome, sizeof fetch->Outcome, "%s", "GetWQCert=fail");
        return 1;
    }
    // Nothing is stored here: the PEM text travels in the AddWQCert field of the form and comes
    // back only if the administrator submits it. Both the printed text and the PEM come from the
    // peer and are escaped, so neither can close its textarea early.
    std::string page =
        "<form action=\"/proxy/addWQCert\"method=post><center><b><font size=4 face=Arial><!=Post>Certificate "
        "retrieved.<!/Post></font></b><p> </center>The following certificate was returned from the Perceva Manager 7 "
        "server.  To add this certificate to the Trusted Certificates List, verify the certificate information, then "
        "click the 'Add Cert' button below.</font><br><br><font size=2 face=Arial><center><b>Certificate "
        "Information:</b><br><textarea ROWS=10 COLS=55>" +
        HtmlEscape(CertificateText(certificate.get()).c_str()) +
        "</textarea><br><br><b>Certificate Data:</b><br><textarea name=\"AddWQCert\" ROWS=6 COLS=78>" +
        HtmlEscape(pem.c_str()) +
        "</textarea></center></font><p><center><input type=submit value=\"Add Cert\"></center></form>";
    SendMessagePage(fetch->Ecb, nullptr, page.c_str());
    // Set once the page has been sent, as this is what keeps GetCertificate from sending its error
    // page as well.
    std::snprintf(fetch->Outcome, sizeof fetch->Outcome, "%s", "GetWQCert=success");
    return 1;
}
