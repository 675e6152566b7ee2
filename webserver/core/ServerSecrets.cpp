// Telling the server's secret files from the files it may serve.
#include "webserver/core/ServerSecrets.h"

#include "webserver/core/AclFile.h"
#include "webserver/core/ForwardingSecret.h"
#include "webserver/core/LocalClientKey.h"
#include "webserver/core/SessionKey.h"
#include "webserver/core/WorkingSet.h"
#include "webserver/os/OSFiles.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>

namespace {

const char* const secretNames[] = {ServerKeyFile,      SetAsideKeyFile,      SessionKeyFile,
                                   LocalClientKeyFile, ForwardingSecretFile, AclFileName};
const char* const iniSuffix = ".ini";

bool SameFile(const struct stat& a, const std::string& path) {
    struct stat b;
    return stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool IsServerKeyFile(const WorkingSet* ws, const char* path) {
    if (!path || !*path)
        return false;
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    for (const char* secret : secretNames)
        if (strcasecmp(name, secret) == 0)
            return true;
    struct stat file;
    if (stat(path, &file) != 0)
        return false;
    char buffer[512];
    const char* base = ws && ws->StartupInfo && ws->StartupInfo->WBEMDirectory[0]
                           ? ws->StartupInfo->WBEMDirectory
                           : OSGetBaseDirectory(buffer, sizeof buffer);
    for (const char* secret : secretNames)
        if (SameFile(file, std::string(base) + "/" + secret))
            return true;
    return false;
}

bool IsServerSecretFile(const WorkingSet* ws, const char* path) {
    if (!path || !*path)
        return false;
    size_t length = std::strlen(path), suffix = std::strlen(iniSuffix);
    if (length >= suffix && strcasecmp(path + length - suffix, iniSuffix) == 0)
        return true;
    return IsServerKeyFile(ws, path);
}
