// The local-daemon client: one request of the command-line program to its
// running daemon.
#include "LocalDaemonClient.h"

#include "DebugOutput.h"
#include "HttpClient.h"
#include "JvrError.h"
#include "PemFiles.h"
#include "ServerApi.h"
#include "TlsContexts.h"
#include "Translator.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* DaemonOrigin = "https://127.0.0.1:2381";
constexpr const char* WarmUpPath = "/diagnostics/blank.htm";
constexpr int WaitPauses = 480;

// The state of the one request at a time the program makes; the request
// runs on a thread of its own, so the state changes under `lock`.
struct ClientRequestState {
    bool warmedUp = false;
    bool done = false;      // the request reached its end with an answer or an error
    bool ended = false;     // the client's call returned: nothing more will come
    bool failed = false;
    int error = 0;
    unsigned status = 0;
    std::string result;
};
ClientRequestState state;
std::mutex lock;
std::condition_variable changed;

// The certificate of the base directory, or none.
X509* DirectoryCertificate(const HTTPClient* client) {
    char path[512];
    std::snprintf(path, sizeof path, "%s/%s", client->ws->StartupInfo->WBEMDirectory, ServerCertificateFile);
    return ReadPemCertificate(path);
}

// Whether the daemon's certificate is the one of the base directory.
bool CertificateIsOurs(const HTTPClient* client) {
    if (!client->TlsConnection)
        return false;
    X509* peer = SSL_get1_peer_certificate(client->TlsConnection);
    X509* ours = DirectoryCertificate(client);
    bool same = peer && ours && X509_cmp(peer, ours) == 0;
    X509_free(peer);
    X509_free(ours);
    return same;
}

void Fail(int error, unsigned status) {
    std::lock_guard<std::mutex> hold(lock);
    if (state.failed)
        return;
    state.failed = true;
    state.error = error;
    state.status = status;
    state.done = true;
    changed.notify_all();
}

// The body from the client's cache file, cut at its first zero byte.
std::string ReadBody(const char* cacheFile, uint32_t length) {
    if (length == 0 || !cacheFile)
        return "";
    FILE* file = std::fopen(cacheFile, "rb");
    if (!file)
        return "";
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    size_t read = std::fread(buffer.data(), 1, length, file);
    std::fclose(file);
    buffer[read] = '\0';
    return std::string(buffer.data());
}

}  // namespace

std::string DaemonUrl(const std::string& path) { return DaemonOrigin + path; }

extern "C" int VekProgress(HTTPClient* client) {
    switch (WEXOClientState(client)) {
    case ClientStateCreated:
        ClientSendLocalClientKey(client);
        return 1;
    case ClientStateCertificateUnverified:
    case ClientStateCertificateNameMismatch:
    case ClientStateCertificateChecked:
        if (CertificateIsOurs(client))
            return 1;
        Fail(X509_V_ERR_CERT_REJECTED, 0);
        return 0;
    case ClientStateAbandoned:
        Fail(WEXOClientError(client), WEXOClientStatus(client));
        return 1;
    case ClientStateResponseComplete: {
        if (WEXOClientError(client) != 0) {
            Fail(WEXOClientError(client), WEXOClientStatus(client));
            return 1;
        }
        std::string body = ReadBody(WEXOClientCacheFileName(client), WEXOClientContentLength(client));
        std::lock_guard<std::mutex> hold(lock);
        state.result = body;
        state.done = true;
        changed.notify_all();
        return 1;
    }
    default:
        return 1;
    }
}

std::string VekGet(const std::string& url) {
    {
        std::unique_lock<std::mutex> hold(lock);
        if (!state.warmedUp) {
            state.warmedUp = true;
            hold.unlock();
            VekGet(DaemonUrl(WarmUpPath));
        }
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        state.result.clear();
        state.done = state.ended = state.failed = false;
        state.error = 0;
        state.status = 0;
    }

    WEXOStartupInfo info;
    std::memset(&info, 0, sizeof info);
    info.Size = WEXOStartupInfoSize;
    info.Flags = StartupTryWbemPort;
    std::snprintf(info.WEXOName, sizeof info.WEXOName, "%s", "diag_vek_get");
    std::snprintf(info.ExtensionBase, sizeof info.ExtensionBase, "%s", "html");
    WorkingSet* handle = nullptr;
    WEXOStartupHTTPServer(&info, &handle);
    if (!handle)
        return "";
    // The client runs the whole request on the calling thread: a thread of
    // its own, so that this one can give up after the last pause.
    std::thread request([handle, url] {
        WEXOClientGetUrl(handle, url.c_str(), VekProgress, nullptr);
        std::lock_guard<std::mutex> hold(lock);
        state.ended = true;
        changed.notify_all();
    });
    std::unique_lock<std::mutex> hold(lock);
    for (int pause = 0; !state.done && !state.ended && pause < WaitPauses; ++pause)
        changed.wait_for(hold, std::chrono::seconds(1), [] { return state.done || state.ended; });
    if (!state.done && !state.ended) {
        // The request still runs and uses the instance: both are left to
        // the end of the process.
        dbgprintf(" VekGet...WEXOClientGetUrl timeout..\n");
        request.detach();
        return "";
    }
    bool failed = state.failed;
    int error = state.error;
    unsigned status = state.status;
    std::string result = state.result;
    hold.unlock();
    request.join();
    WEXOShutdownHTTPServer(handle);
    if (failed)
        throw JvrError("Client request unsuccessful", Translate("Client error") + ": " + std::to_string(error) + ", " +
                                                          Translate("Client status") + ": " + std::to_string(status));
    return result;
}

void ResetLocalDaemonClient() {
    std::lock_guard<std::mutex> hold(lock);
    state = ClientRequestState();
}
