// Stand-in for the web-server services that the server core calls but that
// do nothing yet: the file-search thread and the built-in extension.
#include "CertificateForms.h"
#include "HTTPRequest.h"
#include "HttpUrl.h"
#include "IsapiControlBlock.h"
#include "LoginPages.h"
#include "MemoryPool.h"
#include "OSCriticalSections.h"
#include "RequestUpcalls.h"
#include "SsoSte.h"
#include "TrustedCertificate.h"
#include "TrustedCertificates.h"
#include "WebServicesRequests.h"
#include "WebServicesSeam.h"
#include "WebServicesSeamProxy.h"
#include "WorkingSet.h"

#include "OSFindFile.h"

#include <cstdio>
#include <cstring>
#include <ftw.h>
#include <openssl/x509.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

// Implements the built-in extension, which answers the server's own addresses through the ISAPI
// entry points. A request is tried against single login, the form posts, the logout page and the
// control requests in that order, and the first match answers it. What remains is served as a file
// for GET and POST, while other methods are passed on.
const char* const tag = "services";

// The table below stores functions that take a control block and return nothing. This wrapper and
// the next give the two login handlers that shape.
void LoginFormPost(EXTENSION_CONTROL_BLOCK* ecb) { LoginPost(ecb); }
void PasswordChangePost(EXTENSION_CONTROL_BLOCK* ecb) { ChangePasswordPost(ecb); }

// The login and administrator form posts of the built-in extension.
const struct FormPostRow {
    const char* Path;
    void (*Handler)(EXTENSION_CONTROL_BLOCK* ecb);
} formPosts[] = {
    {"/proxy/addWQCert", AddWQCertificate},
    {"/Proxy/SSLLogin", LoginFormPost},
    {"/Proxy/SSLPwdChange", PasswordChangePost},
    {"/proxy/tzkgen_c.htm", CertificateRequestPost},
    {"/proxy/tzkimp_c.htm", ImportCertificatePost},
};

}  // namespace


void TzkWexoSignalSearchThread(WorkingSet*) {}

int GenericProxyGetExtensionVersion(HSE_VERSION_INFO* version) {
    if (!version)
        return 0;
    // The high word is 1 and the low word 0, which ISAPI reads as version 1.0.
    version->dwExtensionVersion = 0x10000;
    std::snprintf(version->lpszExtensionDesc, sizeof version->lpszExtensionDesc, "%s", "Generic proxy server");
    return 1;
}

// Single-login links, the certificate forms, the control requests between
// server processes and the server's own files.
uint32_t TzkWexoGenericProxyServer(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!ecb)
        return HSE_STATUS_ERROR;
    // The connection id must be a valid request, since it is used without a test.
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    const char* uri = request->FullUri ? request->FullUri : "";
    if (IsSsoRequest(uri)) {
        if (!CheckSsoSteRequest(request)) {
            // SendMessagePage carries this code over to the request, so it is set before the call.
            ecb->dwHttpStatusCode = 403;
            SendMessagePage(ecb, nullptr, nullptr);
            return HSE_STATUS_SUCCESS;
        }
        // The token is made only after the check has passed, and before the redirect because that
        // call sends the answer.
        GenerateSSOSTEUserToken(request);
        std::string url = SteParameterValue(request, "URL");
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, &url[0], nullptr, nullptr);
        return HSE_STATUS_SUCCESS;
    }
    for (const FormPostRow& row : formPosts)
        if (request->Method == MethodPost && strcasecmp(uri, row.Path) == 0) {
            row.Handler(ecb);
            return HSE_STATUS_SUCCESS;
        }
    if (strcasecmp(uri, "/tzklogout.htm") == 0) {
        ServeLogoutPage(ecb);
        return HSE_STATUS_SUCCESS;
    }
    uint32_t result = HSE_STATUS_SUCCESS;
    // When the control request is handled, its own result replaces the success value set above.
    if (ProxyControlRequest(ecb, uri, &result))
        return result;
    if (request->Method == MethodGet || request->Method == MethodPost) {
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_GENERIC_FILE, nullptr, nullptr, nullptr);
        return HSE_STATUS_SUCCESS;
    }
    // Reached by methods other than GET and POST that no earlier step has answered.
    return HSE_STATUS_PASS_ON;
}

// In ISAPI a result of 1 agrees to the unload. The argument makes no difference here.
int GenericProxyTerminateExtension(uint32_t) { return 1; }
