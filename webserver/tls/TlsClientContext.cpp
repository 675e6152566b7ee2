// The client's TLS context and its file of trusted certification authorities.
#include "webserver/core/DebugLog.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/tls/TrustedCertificate.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <string>
#include <unistd.h>

namespace {

const char* const tag = "tlsclient";
constexpr size_t CopyBlock = 1000;
std::atomic<unsigned> caFileCounter{0};

bool ClientTraced() { return DebugCategoryEnabled(DebugSSLClient) != 0; }

// Appends the file to the open CA file; false on a read or write error.
bool AppendFile(const char* path, FILE* target, bool* opened) {
    FILE* source = std::fopen(path, "rb");
    *opened = source != nullptr;
    if (!source)
        return true;
    char block[CopyBlock];
    bool ok = true;
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, source)) > 0)
        if (std::fwrite(block, 1, n, target) != n) {
            ok = false;
            break;
        }
    ok = ok && !std::ferror(source);
    std::fclose(source);
    return ok;
}

}  // namespace

int BuildCAFile(WorkingSet* ws, char* path, unsigned size) {
    if (!ws || !path || size == 0)
        return 0;
    char full[1024];
    BaseDirectoryFile(ClientCAFile, full, sizeof full);
    if (std::strlen(full) >= size)
        return 0;
    std::strcpy(path, full);
    if (!IsMaster(ws)) {
        FILE* existing = std::fopen(path, "rb");
        if (!existing)
            return 0;
        std::fclose(existing);
        if (ClientTraced())
            TzkWexoDebugPrint("BuildCAFile: using existing CA file %s\n", path);
        return 1;
    }
    // Written beside and renamed over the old file: agents reading it and a
    // second rebuild at the same time never see half a file.
    std::string temporary = std::string(path) + "." + std::to_string(getpid()) + "." +
                            std::to_string(caFileCounter.fetch_add(1)) + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0)
            close(fd);
        unlink(temporary.c_str());
        return 0;
    }
    bool ok = true;
    int entries = 0;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    const TrustedCertificate* node = ws->AgentConfiguration ? ws->AgentConfiguration->TrustedCertificates : nullptr;
    for (; node; node = node->Next) {
        ++entries;
        if (ClientTraced())
            TzkWexoDebugPrint("BuildCAFile: adding %s to CA file\n", node->Path);
        bool opened = false;
        ok = AppendFile(node->Path, file, &opened) && ok;
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    ok = std::fclose(file) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path) != 0) {
        unlink(temporary.c_str());
        return 0;
    }
    return entries > 0 ? 1 : 0;
}

void InitializeClientSSLContext(WorkingSet* ws) {
    if (!ws)
        return;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context)
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    char path[1024];
    bool loaded = false;
    if (context && BuildCAFile(ws, path, sizeof path)) {
        int rc = SSL_CTX_load_verify_locations(context, path, nullptr);
        loaded = rc == 1;
        if (ClientTraced())
            TzkWexoDebugPrint("InitializeClientSSLContext: loaded CAs from %s with rc=%d\n", path, rc);
        ERR_clear_error();
    }
    // No verification mode: the handshake takes any server certificate and
    // the client checks the result itself. New client records take the
    // context under critical section 2 with a reference of their own.
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    SSL_CTX* old = ws->SSL_client_ctx;
    ws->SSL_client_ctx = context;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    SSL_CTX_free(old);
    // A rebuilt context on the master: the agents rebuild theirs from the
    // CA file it wrote.
    if (old && loaded && IsMaster(ws))
        NotifyAgentsOfClientCAs(ws);
    if (ClientTraced())
        TzkWexoDebugPrint("InitializeClientSSLContext: WorkingSet->SSL_client_ctx %lxd\n",
                          reinterpret_cast<unsigned long>(context));
}

void FreeClientSSLContext(WorkingSet* ws) {
    if (!ws)
        return;
    SSL_CTX_free(ws->SSL_client_ctx);
    ws->SSL_client_ctx = nullptr;
}
