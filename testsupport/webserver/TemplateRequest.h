// A request record for the page-template engine without a server: a
// working set whose base directory is a given directory, an extension at
// "/test" with its files in another directory, and one request at a time
// with its control block, query, language and form tags. End() does what
// the server does when a request ends: the files of the delete stack are
// removed and the request's streams closed.
#pragma once

#include "webserver/services/templates/BufferedStream.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/IsapiHost.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/services/templates/PageTemplates.h"
#include "webserver/core/PoolText.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "testsupport/webserver/TextFile.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

class TemplateRequest {
public:
    TemplateRequest(const std::string& base, const std::string& files, unsigned port = 2381) : files(files) {
        WorkingSet* ws = set.ws;
        std::snprintf(ws->StartupInfo->WBEMDirectory, sizeof ws->StartupInfo->WBEMDirectory, "%s", base.c_str());
        ws->Port = port;
        ws->HostNetIp = htonl(INADDR_LOOPBACK);
        extension = set.Array<WEXOIsapiReference>(1);
        std::strcpy(extension->Name, "/test");
        std::snprintf(extension->UrlBase, sizeof extension->UrlBase, "%s", files.c_str());
        std::snprintf(extension->HostInetPort, sizeof extension->HostInetPort, "%u", port);
        ws->Extensions = extension;
    }
    ~TemplateRequest() { End(); }
    TemplateRequest(const TemplateRequest&) = delete;
    TemplateRequest& operator=(const TemplateRequest&) = delete;

    // A new request: the query of a GET (or the body of a POST).
    HTTPRequest* Begin(const std::string& query = "", const char* language = "ENG", const char* method = "GET") {
        End();
        request = new HTTPRequest();
        request->ws = set.ws;
        request->MemoryGroup = MemoryGroupNew;
        request->Socket = 7;
        request->MajorVersion = 1;
        request->Extension = extension;
        int root = set.ws->MemoryRoot;
        request->Language = language ? TzkWexoDuplicateString(language, &root, &request->MemoryGroup, "test", __LINE__)
                                     : nullptr;
        ecb = new EXTENSION_CONTROL_BLOCK();
        ecb->cbSize = sizeof *ecb;
        ecb->ConnID = request;
        ecb->lpszMethod = const_cast<char*>(method);
        form = query;
        ecb->lpszQueryString = &form[0];
        ecb->lpbData = reinterpret_cast<unsigned char*>(&form[0]);
        ecb->ServerSupportFunction = ServerSupportFunction;
        request->ControlBlock = ecb;
        return request;
    }

    // Expands the template as a nested include would (code 2013) or as a
    // page (2001 with the search), and returns the page's text: the page
    // in memory, else the file the reply names.
    std::string Expand(const std::string& path, const TagEntry* table, uint32_t code = HSE_REQ_SEND_AS_FORM,
                       int search = 0) {
        flags = 0;
        result = TzkWexoProcessHtmlForm(ecb, code, search, path.c_str(), table, nullptr, &flags, 0);
        if (request->ReplyPage)
            return std::string(request->ReplyPage, request->ReplyPageLength);
        return request->ReplyPath ? ReadTextFile(request->ReplyPath) : std::string();
    }

    void SetFormTag(const char* name, const char* value) { ::SetFormTag(request, &request->FormTags, name, value); }

    void End() {
        if (!request)
            return;
        for (FileNameEntry* entry = request->DeleteStack; entry; entry = entry->Next)
            unlink(entry->Path);
        CloseRequestStreams(request);
        TzkWexoClearPool(set.ws->MemoryRoot, request->MemoryGroup, "test", __LINE__);
        delete request;
        delete ecb;
        request = nullptr;
        ecb = nullptr;
    }

    ScratchWorkingSet set;
    std::string files;
    WEXOIsapiReference* extension = nullptr;
    HTTPRequest* request = nullptr;
    EXTENSION_CONTROL_BLOCK* ecb = nullptr;
    std::string form;
    int flags = 0;
    int result = 0;
};
