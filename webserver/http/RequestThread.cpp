// The thread of one connection: the TLS handshake when there is one, then
// its requests until keep-alive ends.
#include "webserver/http/ConnectionLimits.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HandshakeFailures.h"
#include "webserver/http/HttpParse.h"
#include "webserver/http/HttpReply.h"
#include "webserver/http/HttpReceive.h"
#include "webserver/http/Listeners.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSSocketTimeouts.h"
#include "webserver/os/OSSockets.h"
#include "webserver/os/OSThreads.h"
#include "webserver/os/OSTls.h"
#include "webserver/os/OSWaitSet.h"
#include "webserver/core/PoolText.h"
#include "webserver/http/RequestTurns.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <ctime>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <unistd.h>

namespace {

const char* const tag = "request";

bool UriHeld(WorkingSet* ws, const char* uri) {
    if (!uri)
        return false;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool held = false;
    for (HeldUrl* node = ws->HeldUrls; node && !held; node = node->Next)
        held = SameTextIgnoringCase(node->Text, uri);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return held;
}

void Handshake(HTTPRequest* request) {
    bool traced = DebugCategoryEnabled(DebugSSLServer) != 0;
    SSL* tls = request->Tls;
    // A handshake made while the connection waited for its head is done.
    if (SSL_is_init_finished(tls))
        return;
    // The handshake belongs to the wait for the first request.
    int64_t left = request->WaitStart + GetConnectionLimits().IdleMilliseconds - OSMonotonicMilliseconds();
    if (left <= 0) {
        CloseHTTP(&request->Socket);
        return;
    }
    OSSetReceiveQuietLimit(request->Socket, static_cast<int>(left));
    if (SSL_set_fd(tls, request->Socket) != 1) {
        if (traced)
            TzkWexoDebugPrint("HTTPRequestThread( for SSL Server): SSL_set_fd() returns error=%d\n",
                              static_cast<int>(ERR_get_error()));
        return;
    }
    int result = SSL_accept(tls);
    if (result != 1) {
        if (traced)
            TzkWexoDebugPrint(
                "HTTPRequestThread( for SSL Server): SSL_accept() returns error=%d, SSL_get_error() "
                "returns error=%d\n",
                result, SSL_get_error(tls, result));
        TellHandshakeOutcome(false);
        ERR_clear_error();
        return;
    }
    TellHandshakeOutcome(true);
    if (traced) {
        unsigned long id = reinterpret_cast<unsigned long>(tls);
        const SSL_CIPHER* cipher = SSL_get_current_cipher(tls);
        int algorithmBits = 0;
        int bits = SSL_CIPHER_get_bits(cipher, &algorithmBits);
        TzkWexoDebugPrint("HTTPRequestThread[%d]: SSL Server(%lx) connection version %s\n", request->Socket, id,
                          SSL_get_version(tls));
        TzkWexoDebugPrint("HTTPRequestThread[%d]: SSL Server (%lx) not_resumable=%d\n", request->Socket, id,
                          SSL_SESSION_is_resumable(SSL_get_session(tls)) ? 0 : 1);
        TzkWexoDebugPrint(
            "HTTPRequestThread[%d]: SSL Server (%lx) cipher='%s' version='%s' effective bits %d, cipher "
            "bits %d\n",
            request->Socket, id, SSL_CIPHER_get_name(cipher), SSL_CIPHER_get_version(cipher), bits, algorithmBits);
    }
}

void DropCacheFile(HTTPRequest* request) {
    ReleaseCachedBody(request->BodyReserved);
    request->BodyReserved = 0;
    if (request->CacheDescriptor >= 0) {
        close(request->CacheDescriptor);
        request->CacheDescriptor = -1;
    }
    if (request->CacheFile && *request->CacheFile) {
        unlink(request->CacheFile);
        request->CacheFile[0] = '\0';
    }
}

}  // namespace

void TzkWexoUpdateRequestState(HTTPRequest* request, const char* file, int line) {
    ActiveHTTPRequest* entry = request ? static_cast<ActiveHTTPRequest*>(request->ActiveEntry) : nullptr;
    if (!entry) {
        TzkWexoDebugPrint("%s[-]: error %s#%d\n", "TzkWexoUpdateRequestState", file ? file : "unknown", line);
        return;
    }
    entry->File = file;
    entry->Line = line;
    entry->Time = time(nullptr);
}

void HTTPRequestThread(void* argument) {
    HTTPRequest* request = static_cast<HTTPRequest*>(argument);
    WorkingSet* ws = request->ws;
    int root = ws->MemoryRoot;
    int group = request->MemoryGroup;

    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ActiveHTTPRequest* entry = static_cast<ActiveHTTPRequest*>(
        TzkWexoCallocMemory(&root, &group, 1, sizeof(ActiveHTTPRequest), tag, __LINE__));
    entry->Request = request;
    entry->Next = ws->ActiveRequests;
    ws->ActiveRequests = entry;
    request->ActiveEntry = entry;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    TzkWexoUpdateRequestState(request, tag, __LINE__);

    // Sends fail once they make no progress for the body time-out, which
    // the socket took from its listener (WaitingConnections); every read
    // sets its own limit (the handshake and a request's head their
    // deadlines, a body the body time-out).
    KeepSocketOpenUntilRelease(&request->Socket, request->Tls);
    if (request->Tls)
        Handshake(request);

    int result = 0;
    bool ending = false;
    do {
        result = TzkWexoParseHttp(request, &request->DataInBuffer, &request->DataInSize, &request->BytesReceived,
                                  &request->BytesParsed);
        TzkWexoUpdateRequestState(request, tag, __LINE__);
        while (UriHeld(ws, request->FullUri))
            OSSleep(1000);
        DropCacheFile(request);
        // An ending connection is closed once its request has given back its
        // memory (below), so that a client that connects again at once does
        // not find the memory of both held.
        // A client that has not proved itself is not kept: its next request
        // comes on a new connection, through the wait set, so that it holds
        // no request thread while that request comes.
        if (result == static_cast<int>(HSE_STATUS_SHUTDOWN_SERVER) || (request->Socket != -1 && !request->KeepAlive) ||
            request->Standing == ClientUnproved) {
            if (request->Socket != -1 && DebugCategoryEnabled(DebugTiming))
                TzkWexoDebugPrint("%s[%d]: closed %s", ws->Name, request->Socket, CurrentTimeText());
            ending = true;
        } else if (request->KeepAlive && request->Socket != -1 && DebugCategoryEnabled(DebugHttp)) {
            TzkWexoDebugPrint("%s[%d]: keep alive\n", ws->Name, request->Socket);
        }
        request->BytesReceived = 0;
        request->BytesParsed = 0;
        request->WaitStart = OSMonotonicMilliseconds();
        request->ReadPhase = ReadWaiting;
        // Waiting for its next request, it holds no turn (where it ends,
        // its end hands the turn on).
        if (!ending && request->KeepAlive && request->Socket != -1)
            EnterAndHandTurnOn(request);
    } while (!ending && request->KeepAlive && request->Socket != -1);

    if (result == static_cast<int>(HSE_STATUS_RECONNECT)) {
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
        ws->Flags |= WsReconfigurationRequested;
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    }

    // The record stays while the scheduler walks the request list.
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    while (ws->BlockingCount != 0) {
        TzkWexoDebugPrint("%s[%d]: blocking\n", ws->Name, request->SocketCopy);
        OSWaitInCriticalSection(SectionWorkingSet, tag, __LINE__);
    }
    EndConnection(request);
    bool stillOpen = request->Socket != -1;
    int accepted = request->SocketCopy;
    request->Socket = -1;
    SSL* tls = request->Tls;
    request->Tls = nullptr;
    TzkWexoUpdateRequestState(request, tag, __LINE__);
    for (ActiveHTTPRequest** link = &ws->ActiveRequests; *link; link = &(*link)->Next)
        if (*link == entry) {
            *link = entry->Next;
            break;
        }
    // Requests serialised behind this one look again.
    HandTurnOn(request);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);

    // Nobody reaches the record now, nor shuts its socket down by number:
    // the TLS session, the request's memory and the socket go outside the
    // section. The socket goes last (shut down already where the
    // connection ended earlier). The count falls last, so that a shutdown
    // waiting for it finds the memory given back.
    KeepSocketOpenUntilRelease(nullptr);
    ReleaseReplyFile(request);
    ReleaseRequestSession(request);
    LeaveUnprovedRequests(request);
    if (stillOpen)
        SendCloseNotify(accepted, tls);
    SSL_free(tls);
    OS_ERR_remove_state();
    TzkWexoClearPool(root, group, tag, __LINE__);
    if (stillOpen)
        OSCloseSocket(accepted);
    else
        OSClose(accepted);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (ws->ActiveRequestCount > 0)
        --ws->ActiveRequestCount;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}
