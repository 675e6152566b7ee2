// Requests of browsers and server processes without a server: a working
// set of a master (port 2301, base directory in a scratch directory, two
// adapters 127.0.0.1 and 10.9.8.7, a clock the test turns), request
// records with a cookie, headers and a client address, and ACL files
// written record by record.
#pragma once

#include "webserver/core/AclFile.h"
#include "testsupport/webserver/ClientTestSupport.h"
#include "webserver/core/EventLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/services/users/HttpSessions.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/IsapiHost.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/services/users/Md5Text.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/http/RequestText.h"
#include "webserver/services/users/SecurityTokens.h"
#include "webserver/http/ServerVariables.h"
#include "testsupport/webserver/TextFile.h"
#include "webserver/services/users/UserAccounts.h"
#include "webserver/http/WebServicesRequests.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <memory>
#include <netdb.h>
#include <string>
#include <vector>

// One request record as the server makes it, before its session update.
class RequestRecord {
public:
    // Builds the request without running the session update, so a test can still set headers, a
    // user name or Forwarded first. The address is in network byte order.
    RequestRecord(WorkingSet* ws, const std::string& uri, const std::string& cookie,
                  uint32_t address = htonl(INADDR_LOOPBACK)) {
        request = new HTTPRequest();
        request->ws = ws;
        request->MemoryGroup = MemoryGroupNew;
        request->Socket = 9;
        request->MajorVersion = 1;
        request->MinorVersion = 1;
        request->ClientAddress = address;
        request->ServerVariables = MakeServerVariableTable(request);
        request->FullUri = CopyRequestText(request, uri.c_str(), "test", __LINE__);
        ecb = new EXTENSION_CONTROL_BLOCK();
        ecb->cbSize = sizeof *ecb;
        // GetServerVariable is handed ConnID as its connection handle, so this is how it finds the
        // request.
        ecb->ConnID = request;
        // The request's headers read as the server's control block reads them.
        ecb->GetServerVariable = GetServerVariable;
        request->ControlBlock = ecb;
        Header("Host", "localhost");
        // A cookie goes into both the header table and HTTP_COOKIE; an empty one goes into
        // neither, like a browser's first request.
        if (!cookie.empty()) {
            Header("Cookie", cookie);
            TzkWexoPutServerVariable(request, "HTTP_COOKIE", nullptr, cookie.c_str(), 0);
        }
    }
    // The request ends as in the server: its session is given back.
    ~RequestRecord() {
        // The release needs a live request, so it precedes the pool and the deletes. Until it runs
        // the session counts as in use, so a test that keeps a record also keeps its session from
        // being taken over.
        ReleaseRequestSession(request);
        TzkWexoClearPool(request->ws->MemoryRoot, request->MemoryGroup, "test", __LINE__);
        delete request;
        delete ecb;
    }
    // A copy would delete the same request and control block a second time.
    RequestRecord(const RequestRecord&) = delete;
    RequestRecord& operator=(const RequestRecord&) = delete;

    // Replaces the header of that name (or adds it); an empty value removes it.
    void Header(const std::string& name, const std::string& value) {
        // Walking the links rather than the entries lets the first entry be unlinked like any
        // other. Names match in any case.
        for (HeaderEntry** link = &request->Headers; *link; link = &(*link)->Next)
            if (strcasecmp((*link)->Name, name.c_str()) == 0) {
                *link = (*link)->Next;
                // After the unlinking, `*link` is already the successor: going on would skip it,
                // or follow a null pointer if the last entry was removed.
                break;
            }
        if (value.empty())
            return;
        int root = RequestRoot(request);
        TzkWexoAddHeaderToTable(request->Socket, &root, &request->MemoryGroup, &request->Headers, name.c_str(),
                                value.c_str());
    }
    void UserName(const char* name) { SetRequestText(request, &request->ForwardedUserName, name, "test", __LINE__); }
    void AccountName(const char* name) {
        SetRequestText(request, &request->ForwardedAccountName, name, "test", __LINE__);
    }
    // The token of the reply's Set-Cookie text.
    std::string ReplyToken() const {
        // The text up to the first semicolon: "Tresko-WEXD=...; secure; path=/" gives the 68
        // characters before "; secure". Without a Set-Cookie text the result is empty. It is a
        // copy, so it outlives the record.
        std::string text = request->SetCookieText ? request->SetCookieText : "";
        return text.substr(0, text.find(';'));
    }
    // "-" stands for a request without a user, which an empty name would not show.
    std::string UserNameSeen() const { return request->User ? request->User->UserName : "-"; }
    std::string Group() const { return request->UserGroup; }

    // Reaches the request's own fields; through the pointer that Send returns it takes
    // `(*record)->UserId`.
    HTTPRequest* operator->() { return request; }
    HTTPRequest* get() { return request; }

    HTTPRequest* request;
    EXTENSION_CONTROL_BLOCK* ecb;
};

// The record starts zeroed, so short texts leave no stray bytes in the file. The check text is
// made last, once the fields are filled in. An empty hash makes a user without a password.
inline AclGroup AclRecord(const char* name, const char* group, const std::string& hash = "") {
    AclGroup record = {};
    record.Size = AclRecordSize;
    std::snprintf(record.UserName, sizeof record.UserName, "%s", name);
    std::snprintf(record.Group, sizeof record.Group, "%s", group);
    std::snprintf(record.PasswordHash, sizeof record.PasswordHash, "%s", hash.c_str());
    AclCheckText(&record, record.CheckText);
    return record;
}

// Signature first, then the records as they lie in memory, with nothing between. A signature
// passed in must have at least AclSignatureSize bytes, as that many are copied.
inline std::string AclFileBytes(const std::vector<AclGroup>& records, const char* signature = AclSignature) {
    std::string bytes(signature, AclSignatureSize);
    for (const AclGroup& record : records)
        bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
    return bytes;
}

// The digest is taken over "user:password", for example "operator:secret".
inline std::string HashOf(const std::string& user, const std::string& password) {
    char hash[DigestTextSize];
    return MD5HexString((user + ":" + password).c_str(), hash);
}

class SessionTest : public ClientTest {
protected:
    // SetSessionClock takes a plain function, which cannot reach a fixture object, so the time is
    // static. The reference lets a test turn it: `Now() += 900`.
    static time_t& Now() {
        static time_t now = 1700000000;
        return now;
    }
    static time_t Clock() { return Now(); }

    void SetUp() override {
        ClientTest::SetUp();
        // The static time survives from test to test in one process, so each starts it anew.
        Now() = 1700000000;
        SetSessionClock(Clock);
        std::strcpy(ws->SystemName, "testsystem");
        std::strcpy(ws->DeviceId, "testsystem");
        std::strcpy(ws->HostName, "testhost");
        std::snprintf(ws->StartupInfo->WEXOName, sizeof ws->StartupInfo->WEXOName, "%s", "sentrid");
        ws->Port = ws->WBEMPort = 2301;
        ws->ServerId = 0x5EED0001;
        ws->ConfigurationId = 1;
        // Anonymous access on, local access off, tokens not bound to
        // addresses, no scheduler thread.
        ws->Flags = WsOptionIpSecurity | WsLocalAccessNotAdministrator | WsOptionScheduler;
        // Network byte order, as in a request's ClientAddress; 0x0A090807 is 10.9.8.7.
        addresses[0] = htonl(INADDR_LOOPBACK);
        addresses[1] = htonl(0x0A090807);
        addressList[0] = reinterpret_cast<char*>(&addresses[0]);
        addressList[1] = reinterpret_cast<char*>(&addresses[1]);
        host.h_name = const_cast<char*>("testhost.example");
        host.h_aliases = aliases;
        host.h_addrtype = AF_INET;
        host.h_length = 4;
        host.h_addr_list = addressList;
        // Only borrowed: the entry and its lists are members of this fixture, so TearDown takes
        // the pointer back.
        ws->HostEntity = &host;
        TzkWexoSetEventLogPath(scratch.File("events.log").c_str());
    }
    void TearDown() override {
        TzkWexoSetEventLogPath(nullptr);
        SetSessionClock(nullptr);
        ws->HostEntity = nullptr;
        ClientTest::TearDown();
    }

    void WriteAcl(const std::vector<AclGroup>& records) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the ACL is read.
        std::ofstream(scratch.File(AclFileName), std::ios::binary | std::ios::trunc) << AclFileBytes(records);
        TzkWexoReadACL(ws);
    }
    std::string Events() { return ReadTextFile(scratch.File("events.log")); }

    // A request whose session update ran; its reply token is the browser's
    // next cookie.
    std::unique_ptr<RequestRecord> Send(const std::string& cookie, const std::string& uri = "/test/page") {
        auto record = std::make_unique<RequestRecord>(ws, uri, cookie);
        // Holds the result of the latest update only, 1 for an accepted token and 0 otherwise;
        // check it before the next Send.
        accepted = TzkWexoUpdateUserToken(record->get());
        return record;
    }
    // Any type but "Administrator" enables local access without administrator rights. Tests switch
    // it off again by clearing WsOptionLocalAccessEnabled.
    void LocalAccess(const char* type) {
        ws->Flags |= WsOptionLocalAccessEnabled;
        if (std::strcmp(type, "Administrator") == 0)
            ws->Flags &= ~WsLocalAccessNotAdministrator;
        else
            ws->Flags |= WsLocalAccessNotAdministrator;
    }
    uint32_t SessionCount() {
        OSCriticalSection(SectionUserTokens, "test", __LINE__);
        uint32_t count = ws->SessionCount;
        OSEndCriticalSection(SectionUserTokens, "test", __LINE__);
        return count;
    }

    int accepted = -1;
    uint32_t addresses[2] = {};
    // The third entry stays null and ends the list.
    char* addressList[3] = {};
    char* aliases[2] = {const_cast<char*>("testalias"), nullptr};
    hostent host = {};
};

// The values of a token text.
inline SecurityToken Parsed(const std::string& token) {
    SecurityToken parsed = {};
    // EXPECT, as ASSERT cannot be used in a function that returns a value: after a bad token the
    // test fails but runs on.
    EXPECT_TRUE(ParseSecurityToken(token.c_str(), &parsed)) << token;
    return parsed;
}
