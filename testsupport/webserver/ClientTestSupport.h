// A working set for client requests without a running server, and a
// progress callback that records what it is told.
#pragma once

#include "webserver/client/ClientTimeouts.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/client/HttpClient.h"
#include "webserver/os/OSFiles.h"
#include "webserver/core/PoolText.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "webserver/tls/TlsContexts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// What a request's callback saw. Answers: per state, 1 when not given.
struct ClientRecorder {
    // In the order reported, repeats included.
    std::vector<uint32_t> states;
    std::map<uint32_t, int> answers;
    uint32_t status = 0;
    std::string cacheFile;
    std::string location;
    uint32_t contentLength = 0;
    int abandonError = 0;  // the client's error when it reported the request abandoned
    // Called at state 16 with the header's name; a text replaces its value.
    std::map<std::string, std::string> headerUpdates;
    bool disableCookies = false;
};

// The recorder comes from the request's user object, so no global is needed. The result is the
// answer set for the state, else 1: with answers {16: 0} it gives 0 at state 16 and 1 at the
// others.
inline int RecordClientState(HTTPClient* client) {
    ClientRecorder* recorder = static_cast<ClientRecorder*>(WEXOClientGetUserObject(client));
    uint32_t state = WEXOClientState(client);
    recorder->states.push_back(state);
    if (state == ClientStateCreated && recorder->disableCookies)
        WEXOClientDisableCookie(client);
    if (state == ClientStateSendingHeader) {
        auto update = recorder->headerUpdates.find(client->CurrentHeader->Name);
        if (update != recorder->headerUpdates.end())
            WEXOClientUpdateHeader(client, update->second.c_str());
    }
    // A state without a cache file name keeps the one seen earlier.
    if (WEXOClientCacheFileName(client))
        recorder->cacheFile = WEXOClientCacheFileName(client);
    if (state == ClientStateAbandoned)
        recorder->abandonError = WEXOClientError(client);
    if (state == ClientStateResponseComplete) {
        // Read at completion alone, so a request that ends otherwise leaves status 0 and location
        // empty; "(none)" means a completed response without a Location.
        recorder->status = WEXOClientStatus(client);
        recorder->contentLength = WEXOClientContentLength(client);
        recorder->location = client->Location ? client->Location : "(none)";
    }
    auto answer = recorder->answers.find(state);
    return answer == recorder->answers.end() ? 1 : answer->second;
}

inline bool Saw(const ClientRecorder& recorder, uint32_t state) {
    for (uint32_t s : recorder.states)
        if (s == state)
            return true;
    return false;
}

class ClientTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    ScratchWorkingSet scratchSet;
    // Initialised from scratchSet, so it must stay declared after it.
    WorkingSet* ws = scratchSet.ws;

    void SetUp() override {
        // A write to a connection the peer has closed then fails with an error instead of ending
        // the test process.
        std::signal(SIGPIPE, SIG_IGN);
        OSSetBaseDirectory(scratch.path.c_str());
        ws->HostNetIp = htonl(INADDR_LOOPBACK);
        ws->Port = 1;  // a port no peer of these tests takes
        std::snprintf(ws->StartupInfo->WBEMDirectory, sizeof ws->StartupInfo->WBEMDirectory, "%s",
                      scratch.path.c_str());
        ws->ClientCache =
            TzkWexoDuplicateString(scratch.path.c_str(), &ws->MemoryRoot, &ws->MemoryGroup, "test", __LINE__);
        // The timeouts are set without naming a working set, so TearDown hands in {0, 0} lest
        // these values carry over to the next test.
        SetClientTimeouts({2000, 2000});
        InitializeClientSSLContext(ws);
    }
    // Runs before the fixture's members are destroyed, so the working set is still there when its
    // SSL context is freed.
    void TearDown() override {
        FreeClientSSLContext(ws);
        SetClientTimeouts({0, 0});
        OSSetBaseDirectory(nullptr);
    }
    // Nothing is put between port and path, so the path must open with its own slash.
    std::string Url(unsigned port, const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
    }
    // The recorder goes by address and must outlive the request.
    int Get(const std::string& url, ClientRecorder& recorder) {
        return WEXOClientGetUrl(ws, url.c_str(), RecordClientState, &recorder);
    }
};
