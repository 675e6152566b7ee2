// The local-daemon client: one request of the command-line program to its
// running daemon.
#include "ui/vek/private/sentrid/cli/LocalDaemonClient.h"

#include "webserver/client/ClientTimeouts.h"
#include "xml/DebugOutput.h"
#include "webserver/client/HttpClient.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "webserver/core/LocalClientKey.h"
#include "webserver/os/OSFiles.h"
#include "webserver/tls/PemFiles.h"
#include "webserver/core/ServerApi.h"
#include "webserver/core/ServerProcessState.h"
#include "webserver/tls/TlsContexts.h"
#include "xml/Translator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
constexpr uint16_t DaemonPort = 2381;
constexpr const char* WarmUpPath = "/diagnostics/blank.htm";
constexpr int WaitPauses = 480;

// The state of the one request at a time the program makes; the request
// runs on a thread of its own, so the state changes under `lock`.
struct ClientRequestState {
    bool warmedUp = false;
    bool done = false;   // the request reached its end with an answer or an error
    bool ended = false;  // the client's call returned: nothing more will come
    bool failed = false;
    int error = 0;
    unsigned status = 0;
    std::string result;
    // The answer came but could not be stored (a full disk): its cache
    // file and the cause.
    std::string unstoredFile;
    int storeError = 0;
    // The instance while its request runs, for a request beside it
    // (VekPostBeside), and how many of those run: the instance is shut down
    // only once none does.
    WorkingSet* instance = nullptr;
    int besides = 0;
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

// Why a request failed and what the user can do, one line each: the
// causes that the error, the status and the base directory show.
// Whether anything accepts connections on the daemon's port (asked once
// this program's own instance has let the port go).
bool DaemonPortAnswers() {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0)
        return true;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(DaemonPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool answers = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno != ECONNREFUSED;
    close(probe);
    return answers;
}

std::string FailureCause(int error, unsigned status, bool timedOut) {
    char buffer[512];
    std::string base = OSGetBaseDirectory(buffer, sizeof buffer);
    std::string lines;
    bool otherDaemon = false;
    // The key file's own fault, when it has one: only a file that is
    // missing where the daemon could have written it hints at a daemon of
    // another base directory.
    const KeyFileFault keyFault = LocalClientKeyFault(base);
    if (!keyFault.text.empty()) {
        lines += keyFault.text + "\n";
        otherDaemon = keyFault.missing;
    }
    if (error == ClientPeerNotOwnUser) {
        lines += std::string("The server on ") + DaemonOrigin +
                 " is no process of this user: the key was not sent to it.\n";
        otherDaemon = true;
    } else if (error == X509_V_ERR_CERT_REJECTED) {
        lines += std::string("The server on ") + DaemonOrigin + " was refused: its certificate is not " + base + "/" +
                 ServerCertificateFile + ".\n";
        otherDaemon = true;
    } else if (error == ECONNREFUSED || !DaemonPortAnswers()) {
        lines += std::string("Connection refused by ") + DaemonOrigin +
                 ": no daemon listens there (it has ended, is still starting, or runs in another network "
                 "namespace).\nStart it with \"sentrid -w\", or end the one found with \"sentrid -k\".\n";
    } else if (status == 302 || status == 401 || status == 403) {
        // An answer, however slow it came: not a time-out. A key it did not
        // accept is another daemon's.
        lines += "The daemon asked for a login: the request carried no key it accepts.\n";
        otherDaemon = otherDaemon || keyFault.text.empty();
    } else if (timedOut || error == ETIMEDOUT) {
        lines += std::string("No answer from ") + DaemonOrigin +
                 " in time (time-out).\nTry again once the daemon's job has ended, or restart it (\"sentrid -k\", "
                 "then \"sentrid -w\").\n";
    }
    if (otherDaemon)
        lines += std::string("The daemon that runs may use another base directory than ") + base +
                 ": run this program as the daemon's user with the daemon's settings " + OSBaseDirectoryVariable +
                 " (or SENTRID_ROOT, under which the base directory lies).\n";
    if (!lines.empty())
        lines.pop_back();
    return lines;
}

// What a request beside the running one came to.
struct BesideAnswer {
    bool certificateRefused = false;
    bool complete = false;
    int error = 0;
    unsigned status = 0;
};

int BesideProgress(HTTPClient* client) {
    BesideAnswer& answer = *static_cast<BesideAnswer*>(WEXOClientGetUserObject(client));
    switch (WEXOClientState(client)) {
    case ClientStateCreated: ClientSendLocalClientKey(client); return 1;
    case ClientStateCertificateUnverified:
    case ClientStateCertificateNameMismatch:
    case ClientStateCertificateChecked:
        if (CertificateIsOurs(client))
            return 1;
        answer.certificateRefused = true;
        return 0;
    case ClientStateAbandoned:
    case ClientStateResponseComplete:
        answer.complete = WEXOClientState(client) == ClientStateResponseComplete;
        answer.error = WEXOClientError(client);
        answer.status = WEXOClientStatus(client);
        return 1;
    default: return 1;
    }
}

}  // namespace

std::string VekPostBeside(const std::string& path, const std::string& form) {
    WorkingSet* instance = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock);
        instance = state.instance;
        if (!instance)
            return Translate("No request to the daemon runs");
        ++state.besides;
    }
    BesideAnswer answer;
    WEXOClientPostUrlEx(instance, DaemonUrl(path).c_str(), "application/x-www-form-urlencoded", nullptr, form.c_str(),
                        static_cast<uint32_t>(form.size()), BesideProgress, &answer);
    {
        std::lock_guard<std::mutex> hold(lock);
        --state.besides;
        changed.notify_all();
    }
    if (answer.certificateRefused)
        return std::string("The server on ") + DaemonOrigin +
               " was refused: its certificate is not the base directory's";
    if (!answer.complete || answer.error != 0 || answer.status < 200 || answer.status > 299)
        return Translate("Client error") + ": " + std::to_string(answer.error) + ", " + Translate("Client status") +
               ": " + std::to_string(answer.status);
    return "";
}

std::string DaemonUrl(const std::string& path) { return DaemonOrigin + path; }

extern "C" int VekProgress(HTTPClient* client) {
    switch (WEXOClientState(client)) {
    case ClientStateCreated: ClientSendLocalClientKey(client); return 1;
    case ClientStateCertificateUnverified:
    case ClientStateCertificateNameMismatch:
    case ClientStateCertificateChecked:
        if (CertificateIsOurs(client))
            return 1;
        Fail(X509_V_ERR_CERT_REJECTED, 0);
        return 0;
    case ClientStateAbandoned: Fail(WEXOClientError(client), WEXOClientStatus(client)); return 1;
    case ClientStateResponseComplete: {
        // An answer other than the page (the login's redirection, a refusal)
        // fails too, also when the connection ended cleanly after it: its
        // body is not what the caller asked for.
        unsigned status = WEXOClientStatus(client);
        if (WEXOClientError(client) != 0 || status < 200 || status > 299) {
            Fail(WEXOClientError(client), status);
            return 1;
        }
        if (int error = WEXOClientCacheError(client)) {
            {
                std::lock_guard<std::mutex> hold(lock);
                const char* file = WEXOClientCacheFileName(client);
                state.unstoredFile = file ? file : "";
                state.storeError = error;
            }
            Fail(error, status);
            return 1;
        }
        std::string body = ReadBody(WEXOClientCacheFileName(client), WEXOClientContentLength(client));
        std::lock_guard<std::mutex> hold(lock);
        state.result = body;
        state.done = true;
        changed.notify_all();
        return 1;
    }
    default: return 1;
    }
}

std::string VekGet(const std::string& url, bool warmUp) {
    {
        std::unique_lock<std::mutex> hold(lock);
        if (!state.warmedUp && warmUp) {
            state.warmedUp = true;
            hold.unlock();
            VekGet(DaemonUrl(WarmUpPath));
        }
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        state.result.clear();
        state.unstoredFile.clear();
        state.storeError = 0;
        state.done = state.ended = state.failed = false;
        state.error = 0;
        state.status = 0;
    }

    WEXOStartupInfo info;
    std::memset(&info, 0, sizeof info);
    info.Size = WEXOStartupInfoSize;
    // The instance only fetches pages from the daemon: an agent of its own
    // on a spare port, which never waits for the daemon's port, never asks
    // the daemon to give it up and never takes it over once the daemon has
    // gone (as the stop of "-k" makes it go). Nobody attaches to so short a
    // process: its start skips the pause of a server's first start.
    info.Flags = StartupAgentOnly | StartupTryWbemPort;
    std::snprintf(info.WEXOName, sizeof info.WEXOName, "%s", "diag_vek_get");
    std::snprintf(info.ExtensionBase, sizeof info.ExtensionBase, "%s", "html");
    // This instance's own start lines are no news to the user: the
    // running server tells what it cannot use.
    KeepServerProblemsOffStandardError();
    TakeKeptServerProblems();
    WorkingSet* handle = nullptr;
    {
        ServerProcessState& process = TheServerProcessState();
        const int pause = process.firstStartPauseMilliseconds.exchange(0);
        WEXOStartupHTTPServer(&info, &handle);
        process.firstStartPauseMilliseconds = pause;
    }
    if (!handle) {
        std::string causes = TakeKeptServerProblems();
        if (!causes.empty())
            causes.pop_back();
        throw JvrError("Client request unsuccessful", Translate("The command line could not start its client") +
                                                          (causes.empty() ? "." : ": " + causes));
    }
    // The client runs the whole request on the calling thread: a thread of
    // its own, so that this one can give up after the last pause.
    auto started = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> hold(lock);
        state.instance = handle;
    }
    std::thread request([handle, url] {
        WEXOClientGetUrl(handle, url.c_str(), VekProgress, nullptr);
        std::lock_guard<std::mutex> hold(lock);
        state.ended = true;
        changed.notify_all();
    });
    std::unique_lock<std::mutex> hold(lock);
    for (int pause = 0; !state.done && !state.ended && pause < WaitPauses; ++pause)
        changed.wait_for(hold, std::chrono::seconds(1), [] { return state.done || state.ended; });
    // No request beside this one starts any more; one that runs ends before
    // the instance is shut down.
    state.instance = nullptr;
    changed.wait(hold, [] { return state.besides == 0; });
    if (!state.done && !state.ended) {
        // The request still runs and uses the instance: both are left to
        // the end of the process.
        dbgprintf(" VekGet...WEXOClientGetUrl timeout..\n");
        request.detach();
        return "";
    }
    bool failed = state.failed;
    int error = state.error;
    std::string unstoredFile = state.unstoredFile;
    int storeError = state.storeError;
    unsigned status = state.status;
    std::string result = state.result;
    hold.unlock();
    request.join();
    WEXOShutdownHTTPServer(handle);
    // A failed request that took as long as one of the client's time-outs
    // ended by it; the other failures come at once.
    ClientTimeouts timeouts = GetClientTimeouts();
    bool timedOut = std::chrono::steady_clock::now() - started >=
                    std::chrono::milliseconds(std::min(timeouts.ConnectMilliseconds, timeouts.ReadMilliseconds));
    if (failed && storeError)
        throw JvrError("Unable to write to file", unstoredFile + ": " + std::strerror(storeError));
    if (failed) {
        JvrError unsuccessful("Client request unsuccessful", Translate("Client error") + ": " + std::to_string(error) +
                                                                 ", " + Translate("Client status") + ": " +
                                                                 std::to_string(status));
        unsuccessful.SetRepairAction(FailureCause(error, status, timedOut));
        throw unsuccessful;
    }
    return result;
}

void ResetLocalDaemonClient() {
    std::lock_guard<std::mutex> hold(lock);
    state = ClientRequestState();
}
