// Stand-in for the web-server services: the configuration record file.
#include "DebugLog.h"
#include "HomePageFiles.h"
#include "MemoryPool.h"
#include "OSCriticalSections.h"
#include "OSFiles.h"
#include "PoolText.h"
#include "SharedFileOpen.h"
#include "WebServicesSeam.h"
#include "WorkingSet.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Keeps the shared configuration file, a header followed by size-prefixed records and a closing
// zero size, in step with this instance's state. The read enters the critical section, opens the
// file under a write lock and loads its records into the working set. The write that must follow
// merges this instance's own record into them, rewrites the file, closes it and leaves the
// section. The open descriptor carries the pending update from one call to the other, so the two
// belong together as a pair. StampConfiguration runs such a pair after setting one time stamp.
const char* const tag = "wexocfg";
constexpr int ConfigurationWaitSeconds = 3;
constexpr int StatusShortRead = 6;

std::string ConfigurationPath(const WorkingSet* ws) {
    return std::string(ws->StartupInfo ? ws->StartupInfo->WBEMDirectory : "") + "/" + ConfigurationFileName;
}

// Repeats the read because one call may return fewer bytes than asked for. End of file before size
// bytes have arrived counts as failure, just like an error, and target is then partly filled. A
// size of 0 succeeds without reading.
bool ReadAll(int fd, void* target, size_t size) {
    char* at = static_cast<char*>(target);
    while (size > 0) {
        ssize_t n = read(fd, at, size);
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

WexoConfiguration* ConfigurationOf(WorkingSet* ws) {
    if (!ws->Configuration) {
        ws->Configuration = static_cast<WexoConfiguration*>(
            TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(WexoConfiguration), tag, __LINE__));
        // Zeroed memory would leave descriptor 0, which is a valid one. The value -1 says that no
        // file is open, and both the write and StampConfiguration test for it.
        ws->Configuration->Descriptor = -1;
    }
    return ws->Configuration;
}

void ReadRecords(int fd, WexoConfiguration* configuration, std::vector<WexoConfigurationRecord>& records) {
    // Ends at the zero size. On a failure the status is set, but the records gathered so far stay
    // in the vector and the caller still keeps them.
    for (;;) {
        uint32_t size = 0;
        if (!ReadAll(fd, &size, sizeof size)) {
            configuration->Status = StatusShortRead;
            return;
        }
        if (size == 0)
            return;
        // The size counts its own 4 bytes, so 1 to 3 cannot be right, and wanted - sizeof size
        // below would wrap around.
        if (size < sizeof size) {
            configuration->Status = StatusShortRead;
            return;
        }
        WexoConfigurationRecord record = {};
        record.Size = size;
        // Records of another length are accepted. A shorter one leaves the missing tail zero; a
        // longer one is read as far as the structure goes and the seek passes over the rest. If
        // the structure had 200 bytes, a size of 240 would read 200 and skip 40.
        size_t wanted = size < sizeof record ? size : sizeof record;
        if (!ReadAll(fd, reinterpret_cast<char*>(&record) + sizeof size, wanted - sizeof size)) {
            configuration->Status = StatusShortRead;
            return;
        }
        if (size > sizeof record && lseek(fd, static_cast<off_t>(size - sizeof record), SEEK_CUR) < 0) {
            configuration->Status = StatusShortRead;
            return;
        }
        // A name in the file may fill its field without a terminator, and the later name
        // comparisons need one.
        record.Name[sizeof record.Name - 1] = '\0';
        records.push_back(record);
    }
}

}  // namespace

void TzkWexoReadConfiguration(WorkingSet* ws) {
    if (!ws)
        return;
    // Left again only by TzkWexoWriteConfiguration. The early returns below keep the section held
    // and the descriptor open, so the write has to follow even after a failed read.
    OSCriticalSection(SectionConfigurationFile, tag, __LINE__);
    WexoConfiguration* configuration = ConfigurationOf(ws);
    FreeAndClear(&configuration->Records, tag, __LINE__);
    configuration->RecordCount = 0;
    configuration->Status = 0;
    std::memset(&configuration->Header, 0, sizeof configuration->Header);
    std::string path = ConfigurationPath(ws);
    configuration->Descriptor =
        TzkWexoOpenSharedFileWithWait(&path[0], O_RDWR | O_CREAT, OSLockWrite, 0664, ConfigurationWaitSeconds);
    int fd = configuration->Descriptor;
    // A file just created is empty, which is no error: the status stays 0 and there are no
    // records.
    if (fd < 0 || OSFileLength(fd) <= 0)
        return;
    if (!ReadAll(fd, &configuration->Header, sizeof configuration->Header)) {
        configuration->Status = StatusShortRead;
        return;
    }
    configuration->Header.SystemName[sizeof configuration->Header.SystemName - 1] = '\0';
    // The count is known only once the list has ended, so the records are gathered here and then
    // copied into one block of the instance's pool.
    std::vector<WexoConfigurationRecord> records;
    ReadRecords(fd, configuration, records);
    if (records.empty())
        return;
    configuration->Records = static_cast<WexoConfigurationRecord*>(TzkWexoCallocMemory(
        &ws->MemoryRoot, &ws->MemoryGroup, records.size(), sizeof(WexoConfigurationRecord), tag, __LINE__));
    std::memcpy(configuration->Records, records.data(), records.size() * sizeof(WexoConfigurationRecord));
    configuration->RecordCount = static_cast<uint32_t>(records.size());
}

void TzkWexoWriteConfiguration(WorkingSet* ws) {
    if (!ws)
        return;
    WexoConfiguration* configuration = ConfigurationOf(ws);
    int fd = configuration->Descriptor;
    // With no open file nothing is written, but the section entered by the read is still left at
    // the end.
    if (fd >= 0) {
        WexoConfigurationHeader header = {};
        header.Size = sizeof header;
        CopyCut(header.SystemName, ws->SystemName, sizeof header.SystemName);
        header.Users = ws->LastUser;
        header.Id = ws->ServerId;
        CopyCut(header.DeviceId, ws->DeviceId, sizeof header.DeviceId);
        std::memcpy(header.Stamps, ws->Stamps, sizeof header.Stamps);

        WexoConfigurationRecord own = {};
        own.Size = sizeof own;
        CopyCut(own.Name, ws->StartupInfo ? ws->StartupInfo->WEXOName : "", sizeof own.Name);
        own.ExId = ws->ConfigurationId;
        own.Port = CurrentPort(ws);
        own.Time = static_cast<uint32_t>(time(nullptr));
        own.Magic = ConfigurationMagic;
        own.MajorVersion = ws->MajorVersion;
        own.MinorVersion = ws->MinorVersion;
        own.Revision = ws->Revision;
        own.ReleaseFinal = ws->ReleaseFinal;
        if (ws->StartupInfo) {
            std::memcpy(own.RecordText, ws->StartupInfo->RecordText, sizeof own.RecordText);
            own.RecordValue = ws->StartupInfo->RecordValue;
        }

        // Before this instance has a port its record keeps the one it has:
        // the record may be that of a live instance of the same name, which
        // the start is about to verify.
        for (uint32_t n = 0; n < configuration->RecordCount && own.Port == 0; ++n)
            if (SameTextIgnoringCase(configuration->Records[n].Name, own.Name))
                own.Port = configuration->Records[n].Port;

        std::string image(reinterpret_cast<const char*>(&header), sizeof header);
        bool ownWritten = false;
        for (uint32_t n = 0; n < configuration->RecordCount; ++n) {
            const WexoConfigurationRecord& record = configuration->Records[n];
            bool isOwn = SameTextIgnoringCase(record.Name, own.Name);
            // Own record takes the place of the first record with its name, and further ones of
            // that name are dropped. With own name WEXO1, the records A, WEXO1, B, wexo1 become A,
            // own, B.
            if (isOwn && ownWritten)
                continue;
            const WexoConfigurationRecord& chosen = isOwn ? own : record;
            ownWritten = ownWritten || isOwn;
            WexoConfigurationRecord copy = chosen;
            // Each record goes out at the full structure length whatever length it was read with.
            // The size must say so, or the next read would lose its place.
            copy.Size = sizeof copy;
            image.append(reinterpret_cast<const char*>(&copy), sizeof copy);
        }
        if (!ownWritten)
            image.append(reinterpret_cast<const char*>(&own), sizeof own);
        uint32_t end = 0;
        image.append(reinterpret_cast<const char*>(&end), sizeof end);

        // The open did not truncate, as the old records had to be read first. Cutting the file
        // after the write removes leftover bytes when the new image is shorter than the old
        // contents.
        if (lseek(fd, 0, SEEK_SET) != 0 || !WriteAll(fd, image.data(), image.size()) ||
            ftruncate(fd, static_cast<off_t>(image.size())) != 0)
            TzkWexoDebugPrint("%s: cannot write %s\n", ws->Name, ConfigurationFileName);
        OSClose(fd);
        configuration->Descriptor = -1;
    }
    OSEndCriticalSection(SectionConfigurationFile, tag, __LINE__);
}

void StampConfiguration(WorkingSet* ws, int stamp) {
    if (!ws || stamp < 0 || stamp > 2)
        return;
    // An open descriptor means a read still waits for its write. Another read would overwrite that
    // descriptor, so the call ends here and the stamp keeps its old value.
    if (ws->Configuration && ws->Configuration->Descriptor >= 0)
        return;
    // Set before the pair runs, because the write copies the stamps into the header.
    ws->Stamps[stamp] = static_cast<uint32_t>(time(nullptr));
    TzkWexoReadConfiguration(ws);
    TzkWexoWriteConfiguration(ws);
}
