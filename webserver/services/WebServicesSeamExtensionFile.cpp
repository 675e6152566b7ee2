// Stand-in for the web-server services: the extension file EX<id>.CFG in
// which each instance lists the extensions registered in its own process,
// so that the master can learn them. An entry holds the extension's name,
// directory and flags and the host that wrote it.
#include "DebugLog.h"
#include "HomePageFiles.h"
#include "Listeners.h"
#include "OSFiles.h"
#include "PoolText.h"
#include "SharedFileOpen.h"
#include "TempFiles.h"
#include "UniqueNames.h"
#include "WebServicesSeam.h"
#include "WorkingSet.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Passes extension registrations between server processes through one file per configuration id.
// Saving walks the registry, picks the entries that redirect to this process and writes them as
// fixed-size structures. Reloading reads another instance's file, deletes it if it is stale, and
// otherwise registers each entry with a redirect to that instance's port. The port is not stored
// in the file, so the caller of the reload has to supply it.
constexpr int ExtensionFileWaitSeconds = 3;

struct ExtensionFileEntry {
    uint32_t Size;
    uint32_t Flags;
    char Name[260];
    char UrlBase[260];
    char HostName[260];
};

std::string ExtensionFilePath(const WorkingSet* ws, uint32_t id) {
    char name[8];
    return std::string(ws->StartupInfo ? ws->StartupInfo->WBEMDirectory : ".") + "/EX" + EncodeBase32(id, name, 6) +
           ".CFG";
}

// Address bytes 10, 0, 0, 5 and port 8080 give /Proxy/10_0_0_5/8080. TzkWexoRegisterIsapiReference
// builds its default redirect in the same form, and the save compares the two as text, so both
// formats must change together.
std::string ForwardingPrefix(const WorkingSet* ws, unsigned port) {
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&ws->HostNetIp);
    char text[64];
    std::snprintf(text, sizeof text, "/Proxy/%d_%d_%d_%d/%u", ip[0], ip[1], ip[2], ip[3], port);
    return text;
}

bool ReadWhole(int fd, std::string& data) {
    // Server threads have small stacks: the block lives on the heap.
    std::vector<char> block(4096);
    for (;;) {
        ssize_t n = read(fd, block.data(), block.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        data.append(block.data(), static_cast<size_t>(n));
    }
}

}  // namespace

// The caller holds critical section 2 or otherwise keeps the registry still.
void TzkWexoSaveIsapiExtension(WorkingSet* ws) {
    if (!ws || !ws->StartupInfo)
        return;
    std::string own = ForwardingPrefix(ws, CurrentPort(ws));
    std::string image;
    for (const WEXOIsapiReference* r = ws->Extensions; r; r = r->Next) {
        // Only entries that lead to this process at its current address and port are listed. Those
        // learned from other instances carry another port and are left out, so they are not passed
        // on as this instance's own.
        if (own != r->Redirect)
            continue;
        // Zeroed first, so that the bytes behind each text go into the file as zeros.
        ExtensionFileEntry entry = {};
        entry.Size = sizeof entry;
        entry.Flags = r->Flags;
        CopyCut(entry.Name, r->Name, sizeof entry.Name);
        CopyCut(entry.UrlBase, r->UrlBase, sizeof entry.UrlBase);
        CopyCut(entry.HostName, ws->HostName, sizeof entry.HostName);
        image.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    }
    // With nothing to list the file is not opened, so an earlier one keeps its contents.
    if (image.empty())
        return;
    std::string path = ExtensionFilePath(ws, ws->ConfigurationId);
    int fd = TzkWexoOpenSharedFileWithWait(&path[0], O_RDWR | O_CREAT | O_TRUNC, OSLockWrite, 0664,
                                           ExtensionFileWaitSeconds);
    if (fd < 0)
        return;
    if (!WriteAll(fd, image.data(), image.size()))
        TzkWexoDebugPrint("%s: cannot write %s\n", ws->Name, path.c_str());
    OSClose(fd);
}

void TzkWexoReloadIsapiExtension(WorkingSet* ws, uint32_t exId, uint32_t port) {
    if (!ws || !ws->StartupInfo)
        return;
    std::string path = ExtensionFilePath(ws, exId);
    int fd = TzkWexoOpenSharedFileWithWait(&path[0], O_RDWR, OSLockWrite, 0664, ExtensionFileWaitSeconds);
    if (fd < 0)
        return;
    std::string data;
    // The contents are taken into memory and the file is closed before anything is judged or
    // registered, so it is not held open during the registry work.
    bool read = ReadWhole(fd, data);
    OSClose(fd);
    if (!read || data.size() < sizeof(ExtensionFileEntry))
        return;
    const ExtensionFileEntry* entries = reinterpret_cast<const ExtensionFileEntry*>(data.data());
    // A partial entry at the end is ignored. An entry has 788 bytes, so a file of 1600 bytes gives
    // 2 entries and 24 bytes are left unused.
    size_t count = data.size() / sizeof(ExtensionFileEntry);
    // The host name of the first entry stands for the whole file. The length is bounded by the
    // field, since the bytes come from a file and may lack a terminator.
    std::string writer(entries[0].HostName, strnlen(entries[0].HostName, sizeof entries[0].HostName));
    // Files of another host, of no port or of a port nobody holds are stale.
    if (writer != ws->HostName || port == 0 || !TzkWexoIsPortBound(port, ws)) {
        if (DebugCategoryEnabled(DebugConfiguration))
            TzkWexoDebugPrint("%s: %s removed\n", ws->Name, path.c_str());
        unlink(path.c_str());
        return;
    }
    // This process already has its own extensions in the registry. Registering them again would
    // also write this same file and stamp the configuration.
    if (port == CurrentPort(ws))
        return;
    std::unique_ptr<WEXOIsapiReference> image(new WEXOIsapiReference());
    for (size_t n = 0; n < count; ++n) {
        const ExtensionFileEntry& entry = entries[n];
        // Another size means another layout, so the position of whatever follows is unknown.
        // Entries registered before this point stay.
        if (entry.Size != sizeof entry)
            break;
        *image = WEXOIsapiReference();
        image->Size = sizeof(WEXOIsapiReference);
        image->Flags = entry.Flags;
        CopyCut(image->Name, entry.Name, sizeof image->Name);
        CopyCut(image->UrlBase, entry.UrlBase, sizeof image->UrlBase);
        // The redirect leads to the other process on this host. Giving redirect and port
        // explicitly keeps the registry from filling in this process's values, which would make
        // the entry count as its own.
        CopyCut(image->Redirect, ForwardingPrefix(ws, port).c_str(), sizeof image->Redirect);
        std::snprintf(image->HostInetPort, sizeof image->HostInetPort, "%u", port);
        if (TzkWexoRegisterIsapiReference(ws, image.get(), nullptr) != 0)
            break;
    }
}
