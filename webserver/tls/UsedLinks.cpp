// The single-login links an instance has bound.
#include "webserver/tls/UsedLinks.h"

#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/WorkingSet.h"

#include <cstring>
#include <openssl/evp.h>

namespace {

const char* const tag = "usedlinks";

}  // namespace

bool ClaimSingleLoginLink(WorkingSet* ws, const char* signature) {
    if (!ws || !signature)
        return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(signature, std::strlen(signature), digest, &size, EVP_sha256(), nullptr);
    time_t now = time(nullptr);
    time_t keep = static_cast<time_t>(GetProcessOptionValues().KeyExpirationMins) * 60;
    bool fresh = true;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    for (UsedLink** link = &ws->UsedLinks; *link;) {
        UsedLink* entry = *link;
        if (entry->Until < now) {
            *link = entry->Next;
            TzkWexoFreeMemory(entry, tag, __LINE__);
            continue;
        }
        if (std::memcmp(entry->Digest, digest, sizeof entry->Digest) == 0)
            fresh = false;
        link = &entry->Next;
    }
    if (fresh) {
        UsedLink* entry = static_cast<UsedLink*>(
            TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(UsedLink), tag, __LINE__));
        if (entry) {
            std::memcpy(entry->Digest, digest, sizeof entry->Digest);
            entry->Until = now + keep;
            entry->Next = ws->UsedLinks;
            ws->UsedLinks = entry;
        }
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return fresh;
}
