// Stand-in for the web-server services that each request uses: message
// pages and the form-send request, the error pages, multipart uploads.
#include "HTTPRequest.h"
#include "HttpReply.h"
#include "IsapiControlBlock.h"
#include "WebServicesRequests.h"

#include <cstring>
#include <string>

namespace {

// Builds short answer pages and hands them to the server through the extension's control block.
// The fixed error functions set a status and call SendMessagePage, which fits the message into the
// status form and passes the page to SendBufferForm. That one copies the status to the request and
// asks the server to send the text. The request itself is reached through the control block's
// connection id.
HTTPRequest* RequestOf(EXTENSION_CONTROL_BLOCK* ecb) { return ecb ? static_cast<HTTPRequest*>(ecb->ConnID) : nullptr; }

}  // namespace

int SendBufferForm(EXTENSION_CONTROL_BLOCK* ecb, const TagEntry* tags, const char* text) {
    HTTPRequest* request = RequestOf(ecb);
    if (!request || !text)
        return 0;
    // A status of 0 or 200 leaves the request's own code alone, so an error set there earlier is
    // not replaced by a plain success.
    if (ecb->dwHttpStatusCode != 0 && ecb->dwHttpStatusCode != 200)
        request->StatusCode = ecb->dwHttpStatusCode;
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    // The support call has no parameter made for a second text. The tags travel in the buffer
    // argument and the page in the data type argument, so the receiver must cast both back. The
    // length does not include the terminator.
    return ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_BUFFER_FORM, const_cast<TagEntry*>(tags), &length,
                                      reinterpret_cast<uint32_t*>(const_cast<char*>(text)));
}

int SendMessagePage(EXTENSION_CONTROL_BLOCK* ecb, const TagEntry* tags, const char* html) {
    HTTPRequest* request = RequestOf(ecb);
    if (!request)
        return 0;
    // Of the template's tags only the message is filled in here.
    std::string page = SetStatusForm(request, html);
    const std::string responseTag = "<!.StringHttpRequest=Response>";
    size_t at = page.find(responseTag);
    // Only the first occurrence is replaced. If the request has no response text, the tag stays in
    // the page.
    if (at != std::string::npos && request->Response)
        page.replace(at, responseTag.size(), request->Response);
    // The page is a local string, so its text is valid only until this call returns.
    return SendBufferForm(ecb, tags, page.c_str());
}

int TzkWexoSendBadPostResponse(EXTENSION_CONTROL_BLOCK* ecb) {
    // Has to come before SendMessagePage, which passes the code on to the request. The control
    // block must not be null, as it is used here without a test.
    ecb->dwHttpStatusCode = 500;
    SendMessagePage(ecb, nullptr,
                    "<p><center><b><!=Post>HTTP POST Error<!/Post></b></center><p><!=PostExplanation> The request "
                    "received cannot be successfully completed, due to the version of the agent acting as the request "
                    "proxy.  For the operation to be successful a newer version of the agent must be "
                    "installed.<!/PostExplanation>");
    // Reports the request as answered whatever the send returned.
    return 1;
}

int TzkWexoSendForbidden(EXTENSION_CONTROL_BLOCK* ecb) {
    // Set first for the same reason as in TzkWexoSendBadPostResponse, so that the page goes out
    // with 403.
    ecb->dwHttpStatusCode = 403;
    SendMessagePage(ecb, nullptr,
                    "<p><center><b><!=RequestError>HTTP Request Error<!/RequestError></b></center><p><!="
                    "ForbiddenExplanation> The request received cannot be successfully completed. Requests are not "
                    "allowed to access parent directories. Remove any parent directory references (denoted by '..') "
                    "and try the request again.<!/ForbiddenExplanation>");
    return 1;
}

int TzkWexoSendTooLong(EXTENSION_CONTROL_BLOCK* ecb) {
    // The page goes out with 413, and as in the two functions above the result does not depend on
    // the send.
    ecb->dwHttpStatusCode = 413;
    SendMessagePage(ecb, nullptr,
                    "<p><center><b><!=RequestError>HTTP Request Error<!/RequestError></b></center><p><!="
                    "TooLongExplanation> The request received cannot be successfully completed. One of the component "
                    "elements of the request is too long and has exceeded an internal limit.<!/TooLongExplanation>");
    return 1;
}

int ProcessMultiFormData(EXTENSION_CONTROL_BLOCK*, const char*, uint32_t, const char*, const char*, uint32_t* status,
                         char* output) {
    if (status)
        *status = 11;
    // A buffer given here needs room for at least one byte. The caller then finds an empty text
    // instead of old contents.
    if (output)
        output[0] = '\0';
    return 0;
}
