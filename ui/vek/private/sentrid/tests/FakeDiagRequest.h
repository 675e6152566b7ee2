// One request to the diagnostics extension, called as the server calls
// it: a control block whose server callbacks answer from the request's
// headers and client address and record every page the extension sends.
#pragma once

#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/IsapiHost.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace diagtest {

struct SentPage {
    uint32_t code;
    std::string text;
    const void* table;
};

// One request with its control block; the server callbacks answer from the
// request's headers and record every page sent (a redirect: its location).
class FakeRequest {
public:
    FakeRequest(const std::string& method, const std::string& page, const std::string& form,
                std::vector<std::string> headers = {}, const std::string& contentType = "")
        : method(method), path(extensionDirectory + page), form(form), contentType(contentType) {
        // Without headers of its own the request is one of the server's
        // own pages, as a page's request proves it.
        if (headers.empty())
            headers = {"Sec-Fetch-Site: same-origin"};
        for (const std::string& header : headers) {
            std::string name = header.substr(0, header.find(':'));
            for (char& c : name)
                c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            allHttp += (allHttp.empty() ? "" : "\n") + ("HTTP_" + name) + header.substr(header.find(':'));
        }
        ecb.cbSize = sizeof ecb;
        ecb.ConnID = &request;
        ecb.lpszMethod = &this->method[0];
        ecb.lpszPathTranslated = &path[0];
        ecb.lpbData = reinterpret_cast<unsigned char*>(&this->form[0]);
        ecb.lpszContentType = &this->contentType[0];
        ecb.GetServerVariable = Variable;
        ecb.ServerSupportFunction = Support;
    }
    FakeRequest(const FakeRequest&) = delete;
    FakeRequest& operator=(const FakeRequest&) = delete;

    // The request as the local command-line program sends it with its key:
    // a control block of the server's own whose request has administrator
    // rights (it tells no headers).
    FakeRequest& AsAdministrator() {
        request.LocalClientKey = true;
        ecb.GetServerVariable = ::GetServerVariable;
        return *this;
    }

    uint32_t Run() {
        current = this;
        uint32_t result = HttpExtensionProc(&ecb);
        current = nullptr;
        return result;
    }
    // The one page sent; fails the test when there was not exactly one.
    SentPage Page() const {
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? SentPage{0, "", nullptr} : sent[0];
    }

    HTTPRequest request{};
    uint32_t client = htonl(INADDR_LOOPBACK);  // the address the server reports
    EXTENSION_CONTROL_BLOCK ecb{};
    std::string method, path, form, contentType, allHttp;
    std::vector<SentPage> sent;

private:
    static inline FakeRequest* current = nullptr;

    static int Variable(HCONN, char* name, void* buffer, uint32_t* size) {
        std::string value;
        if (std::strcmp(name, "ALL_HTTP") == 0)
            value = current->allHttp;
        else if (std::strcmp(name, "SERVER_PROTOCOL") == 0)
            value = "HTTPS";
        else
            return 0;
        if (value.size() + 1 > *size) {
            *size = static_cast<uint32_t>(value.size() + 1);
            return 0;
        }
        std::memcpy(buffer, value.c_str(), value.size() + 1);
        return 1;
    }
    static int Support(HCONN, uint32_t code, void* buffer, uint32_t* size, uint32_t* data) {
        if (code == HSE_REQ_GET_CLIENT_ADDRESS) {
            *data = current->client;
        } else if (code == HSE_REQ_SEND_BUFFER_FORM || code == HSE_REQ_SEND_GENERIC_FORM) {
            current->sent.push_back({code, std::string(reinterpret_cast<const char*>(data), *size), buffer});
        } else if (code == HSE_REQ_SEND_URL_REDIRECT_RESP) {
            current->sent.push_back({code, static_cast<const char*>(buffer), nullptr});
        }
        return 1;
    }
};

}  // namespace diagtest
