// The built-in extension's page senders that every part of the server uses:
// a text expanded as a template, a message in the status page, and the
// three error pages of request processing.
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpReply.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/WebServicesRequests.h"

#include <cstring>
#include <string>

namespace {

// Page sending runs in layers: the error senders pass a status, a debug line and a message to
// SendErrorPage, SendMessagePage places the message in a page, and SendBufferForm hands the text
// to the control block's ServerSupportFunction. The request is recovered from ConnID at each
// layer, and without one no page is sent. The status travels in dwHttpStatusCode, so it has to be
// set before the page is sent.
HTTPRequest* RequestOf(EXTENSION_CONTROL_BLOCK* ecb) { return ecb ? static_cast<HTTPRequest*>(ecb->ConnID) : nullptr; }

// One of the error pages of request processing: its status, its debug
// line and its message; 1.
int SendErrorPage(EXTENSION_CONTROL_BLOCK* ecb, uint32_t status, const char* debugLine, const char* message) {
    HTTPRequest* request = RequestOf(ecb);
    // debugLine is used as the printf format, so it needs exactly one %d, for the socket; -1
    // stands in when there is no request.
    if (DebugCategoryEnabled(DebugIsapi | DebugBasic))
        TzkWexoDebugPrint(debugLine, request ? request->Socket : -1);
    ecb->dwHttpStatusCode = status;
    SendMessagePage(ecb, nullptr, message);
    // The result of the send is dropped: the caller gets 1 even when SendMessagePage returned 0.
    return 1;
}

}  // namespace

int SendBufferForm(EXTENSION_CONTROL_BLOCK* ecb, const TagEntry* tags, const char* text) {
    HTTPRequest* request = RequestOf(ecb);
    if (!request || !text)
        return 0;
    // 0 and 200 leave the request's StatusCode as it was, so an earlier status survives; 403, for
    // example, replaces it.
    if (ecb->dwHttpStatusCode != 0 && ecb->dwHttpStatusCode != 200)
        request->StatusCode = ecb->dwHttpStatusCode;
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    // The text itself goes through the last parameter, whose type is a pointer to uint32_t, hence
    // the cast; length counts its bytes without the NUL.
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
    // Only the first tag is replaced, before the page is expanded; with no Response the tag stays
    // in the text.
    if (at != std::string::npos && request->Response)
        page.replace(at, responseTag.size(), request->Response);
    // The page is a local string, so its pointer holds only during this call.
    return SendBufferForm(ecb, tags, page.c_str());
}

int TzkWexoSendBadPostResponse(EXTENSION_CONTROL_BLOCK* ecb) {
    return SendErrorPage(ecb, 500, "TzkWexoSendBadPostResponse[%d]: post error\n",
                         "<p><center><b><!=Post>HTTP POST Error<!/Post></b></center><p><!=PostExplanation> The "
                         "request received cannot be successfully completed, due to the version of the agent acting "
                         "as the request proxy.  For the operation to be successful a newer version of the agent must "
                         "be installed.<!/PostExplanation>");
}

int TzkWexoSendForbidden(EXTENSION_CONTROL_BLOCK* ecb) {
    return SendErrorPage(ecb, 403, "TzkWexoSendForbidden[%d]: forbidden error\n",
                         "<p><center><b><!=RequestError>HTTP Request Error<!/RequestError></b></center><p><!="
                         "ForbiddenExplanation> The request received cannot be successfully completed. Requests are "
                         "not allowed to access parent directories. Remove any parent directory references (denoted "
                         "by '..') and try the request again.<!/ForbiddenExplanation>");
}

// Since 413 is neither 0 nor 200, SendBufferForm copies it into the request's StatusCode.
int TzkWexoSendTooLong(EXTENSION_CONTROL_BLOCK* ecb) {
    return SendErrorPage(ecb, 413, "TzkWexoSendTooLong[%d]: too long error\n",
                         "<p><center><b><!=RequestError>HTTP Request Error<!/RequestError></b></center><p><!="
                         "TooLongExplanation> The request received cannot be successfully completed. One of the "
                         "component elements of the request is too long and has exceeded an internal "
                         "limit.<!/TooLongExplanation>");
}
