// Telling the server's secret files from the files it may serve: by name,
// and by the identities (device and inode) of the secrets and ini files,
// taken once per base directory and again after the server wrote one, so
// that a reply's check needs no system call of its own.
#include "webserver/core/ServerSecrets.h"

#include "webserver/core/AclFile.h"
#include "webserver/core/AgentConfiguration.h"
#include "webserver/core/ForwardingSecret.h"
#include "webserver/core/LocalClientKey.h"
#include "webserver/core/SessionKey.h"
#include "webserver/core/WorkingSet.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

namespace {

const char* const secretNames[] = {ServerKeyFile,      SetAsideKeyFile,      SessionKeyFile,
                                   LocalClientKeyFile, ForwardingSecretFile, AclFileName};
const char* const iniSuffix = ".ini";

constexpr size_t DirectoryTextSize = 256;
constexpr size_t IdentitiesMost = 128;
constexpr size_t TablesMost = 8;

struct Identity {
    dev_t device;
    ino_t inode;
    bool key;  // a key or the access list; else an ini file
};

// The identities of one base directory (and the extension base it was
// taken with). Generation 0: never taken.
struct IdentityTable {
    char base[DirectoryTextSize];
    char extensionBase[DirectoryTextSize];
    unsigned generation;
    unsigned lastUse;
    size_t count;
    Identity identities[IdentitiesMost];
};

std::mutex tablesLock;
IdentityTable tables[TablesMost];
unsigned useCounter = 0;
// Raised by every write of a secret; a table of an older one is taken again.
std::atomic<unsigned> secretsGeneration{1};

bool HasIniSuffix(const char* name) {
    size_t length = std::strlen(name), suffix = std::strlen(iniSuffix);
    return length >= suffix && strcasecmp(name + length - suffix, iniSuffix) == 0;
}

const char* NameOf(const char* path) {
    const char* name = std::strrchr(path, '/');
    return name ? name + 1 : path;
}

bool KeyName(const char* path) {
    const char* name = NameOf(path);
    for (const char* secret : secretNames)
        if (strcasecmp(name, secret) == 0)
            return true;
    return false;
}

void Add(IdentityTable& table, const std::string& path, bool key) {
    struct stat file;
    if (table.count < IdentitiesMost && stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode))
        table.identities[table.count++] = {file.st_dev, file.st_ino, key};
}

void AddIniFilesIn(IdentityTable& table, const std::string& directory) {
    if (directory.empty())
        return;
    DIR* listing = opendir(directory.c_str());
    if (!listing)
        return;
    while (struct dirent* entry = readdir(listing))
        if (HasIniSuffix(entry->d_name))
            Add(table, directory + "/" + entry->d_name, false);
    closedir(listing);
}

// The directories that hold the server's ini files besides the base
// directory's own: those of the registered extensions, read under the
// working set's lock.
std::vector<std::string> ExtensionDirectories(const WorkingSet* ws) {
    std::vector<std::string> directories;
    if (!ws)
        return directories;
    OSCriticalSection(SectionWorkingSet, "secrets", __LINE__);
    for (const AgentRecord* record = ws->AgentConfiguration; record; record = record->Next)
        directories.emplace_back(record->Directory);
    OSEndCriticalSection(SectionWorkingSet, "secrets", __LINE__);
    return directories;
}

void Take(IdentityTable& table, const std::vector<std::string>& directories, unsigned generation) {
    table.count = 0;
    std::string base = table.base;
    for (const char* secret : secretNames)
        Add(table, base + "/" + secret, true);
    for (const char* sub : {"", "/homepage", "/ini"})
        AddIniFilesIn(table, base + sub);
    AddIniFilesIn(table, table.extensionBase);
    for (const std::string& directory : directories)
        AddIniFilesIn(table, directory);
    table.generation = generation;
}

// The table of the base directory, taken when it is missing or older than
// the last write of a secret; the caller holds tablesLock.
IdentityTable& TableOf(const char* base, const char* extensionBase, const std::vector<std::string>* directories,
                       const WorkingSet* ws) {
    unsigned generation = secretsGeneration.load();
    IdentityTable* found = nullptr;
    IdentityTable* oldest = &tables[0];
    for (IdentityTable& table : tables) {
        if (table.generation != 0 && std::strcmp(table.base, base) == 0 &&
            std::strcmp(table.extensionBase, extensionBase) == 0) {
            found = &table;
            break;
        }
        if (table.lastUse < oldest->lastUse)
            oldest = &table;
    }
    if (!found) {
        found = oldest;
        std::snprintf(found->base, sizeof found->base, "%s", base);
        std::snprintf(found->extensionBase, sizeof found->extensionBase, "%s", extensionBase);
        found->generation = 0;
    }
    found->lastUse = ++useCounter;
    if (found->generation != generation) {
        if (directories) {
            Take(*found, *directories, generation);
        } else {
            // The extension directories are read under the working set's
            // lock, never while this one is held.
            tablesLock.unlock();
            std::vector<std::string> read = ExtensionDirectories(ws);
            tablesLock.lock();
            return TableOf(base, extensionBase, &read, ws);
        }
    }
    return *found;
}

// Whether the file is one of the recorded secrets (keys only, or ini files
// as well) of the working set's base directory.
bool RecordedSecret(const WorkingSet* ws, const struct stat& file, bool keysOnly) {
    char buffer[DirectoryTextSize];
    const char* base = ws && ws->StartupInfo && ws->StartupInfo->WBEMDirectory[0]
                           ? ws->StartupInfo->WBEMDirectory
                           : OSGetBaseDirectory(buffer, sizeof buffer);
    const char* extensionBase = ws && ws->StartupInfo ? ws->StartupInfo->ExtensionBase : "";
    if (!base || !*base)
        return false;
    std::lock_guard<std::mutex> hold(tablesLock);
    const IdentityTable& table = TableOf(base, extensionBase, nullptr, ws);
    for (size_t n = 0; n < table.count; ++n) {
        const Identity& known = table.identities[n];
        if (known.device == file.st_dev && known.inode == file.st_ino && (known.key || !keysOnly))
            return true;
    }
    return false;
}

}  // namespace

bool IsServerSecretName(const char* path) { return path && *path && (HasIniSuffix(path) || KeyName(path)); }

bool IsServerSecretFile(const WorkingSet* ws, const char* path, const struct stat& file) {
    if (!path || !*path)
        return false;
    return IsServerSecretName(path) || RecordedSecret(ws, file, false);
}

bool IsServerSecretFile(const WorkingSet* ws, const char* path) {
    if (!path || !*path)
        return false;
    if (IsServerSecretName(path))
        return true;
    struct stat file;
    return stat(path, &file) == 0 && RecordedSecret(ws, file, false);
}

bool IsServerKeyFile(const WorkingSet* ws, const char* path) {
    if (!path || !*path)
        return false;
    if (KeyName(path))
        return true;
    struct stat file;
    return stat(path, &file) == 0 && RecordedSecret(ws, file, true);
}

void ServerSecretsWritten() { ++secretsGeneration; }
