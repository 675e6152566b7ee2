// The client's TLS context and its file of trusted certification authorities.
#include "DebugLog.h"
#include "TlsContexts.h"
#include "TrustedCertificate.h"
#include "WebServicesSeam.h"
#include "WorkingSet.h"

#include <cstdio>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

constexpr size_t CopyBlock = 1000;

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
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return 0;
    bool ok = true;
    int entries = 0;
    const TrustedCertificate* node = ws->AgentConfiguration ? ws->AgentConfiguration->TrustedCertificates : nullptr;
    for (; node; node = node->Next) {
        ++entries;
        if (ClientTraced())
            TzkWexoDebugPrint("BuildCAFile: adding %s to CA file\n", node->Path);
        bool opened = false;
        ok = AppendFile(node->Path, file, &opened) && ok;
    }
    ok = std::fclose(file) == 0 && ok;
    return ok && entries > 0 ? 1 : 0;
}

void InitializeClientSSLContext(WorkingSet* ws) {
    if (!ws)
        return;
    SSL_CTX* old = ws->SSL_client_ctx;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context)
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    ws->SSL_client_ctx = context;
    char path[1024];
    if (context && BuildCAFile(ws, path, sizeof path)) {
        int rc = SSL_CTX_load_verify_locations(context, path, nullptr);
        if (ClientTraced())
            TzkWexoDebugPrint("InitializeClientSSLContext: loaded CAs from %s with rc=%d\n", path, rc);
        ERR_clear_error();
    }
    // No verification mode: the handshake takes any server certificate and
    // the client checks the result itself.
    SSL_CTX_free(old);
    if (ClientTraced())
        TzkWexoDebugPrint("InitializeClientSSLContext: WorkingSet->SSL_client_ctx %lxd\n",
                          reinterpret_cast<unsigned long>(ws->SSL_client_ctx));
}

void FreeClientSSLContext(WorkingSet* ws) {
    if (!ws)
        return;
    SSL_CTX_free(ws->SSL_client_ctx);
    ws->SSL_client_ctx = nullptr;
}
