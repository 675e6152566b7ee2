// The configuration file TZKWEXD.CFG: the read-lock-write-close cycle under
// critical section 4 and the file's whole-file write lock.
#include "webserver/roles/CachePurges.h"
#include "webserver/core/ConfigurationFile.h"

#include "webserver/core/DebugLog.h"
#include "webserver/services/registry/ExtensionFileCleanup.h"
#include "webserver/http/HomePageFiles.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/StartProblems.h"
#include "webserver/services/registry/RecordFileIO.h"
#include "webserver/core/SharedFileOpen.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

const char* const tag = "wexocfg";
constexpr uint32_t RecordPortEnd = offsetof(WEXORecord, Port) + sizeof(uint32_t);

WexoConfiguration* StateOf(WorkingSet* ws) {
    if (!ws->Configuration) {
        ws->Configuration = static_cast<WexoConfiguration*>(
            TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(WexoConfiguration), tag, __LINE__));
        ws->Configuration->Descriptor = -1;
        ws->Configuration->FileLength = -1;
    }
    return ws->Configuration;
}

void FreeBuffer(WexoConfiguration* state) {
    ConfigurationBuffer* buffer = state->Buffer;
    if (!buffer)
        return;
    for (ConfigurationRecordNode* node = buffer->Records; node;) {
        ConfigurationRecordNode* next = node->Next;
        TzkWexoFreeMemory(node, tag, __LINE__);
        node = next;
    }
    FreeAndClear(&buffer->Data, tag, __LINE__);
    FreeAndClear(&state->Buffer, tag, __LINE__);
}

template <size_t N>
void Terminate(char (&text)[N]) {
    text[N - 1] = '\0';
}

// The header, then each record that lies wholly in the file and holds the
// fields up to Port; anything else ends the list. A file that is not such
// a list to its end (random bytes, a cut record) is told once, with the
// byte where its records end: the write after replaces it by what was read.
void ListRecords(WorkingSet* ws, ConfigurationBuffer* buffer, const std::string& path) {
    const uint8_t* data = buffer->Data;
    uint64_t length = buffer->Length;
    uint64_t readable = 0;
    struct Telling {
        const std::string& path;
        const uint64_t& readable;
        uint64_t length;
        ~Telling() {
            const std::string problem = "records " + path;
            if (readable < length)
                TellStartProblemOnce(problem,
                                     "The configuration file %s is damaged from byte %llu of %llu: the instance "
                                     "records there are not read, and the file is written anew with those before.",
                                     path.c_str(), static_cast<unsigned long long>(readable),
                                     static_cast<unsigned long long>(length));
            else
                StartProblemGone(problem);
        }
    } telling{path, readable, length};
    if (length < sizeof(uint32_t))
        return;
    uint32_t headerSize;
    std::memcpy(&headerSize, data, sizeof headerSize);
    if (headerSize < sizeof(uint32_t) || headerSize > length)
        return;
    readable = headerSize;
    std::memcpy(&buffer->Header, data, std::min<uint64_t>({length, headerSize, sizeof(WEXDHeader)}));
    Terminate(buffer->Header.SystemName);
    Terminate(buffer->Header.DeviceId);
    ConfigurationRecordNode** link = &buffer->Records;
    for (uint64_t offset = headerSize; offset + sizeof(uint32_t) <= length;) {
        uint32_t size;
        std::memcpy(&size, data + offset, sizeof size);
        if (size < RecordPortEnd || offset + size > length)
            break;
        ConfigurationRecordNode* node = static_cast<ConfigurationRecordNode*>(
            TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(ConfigurationRecordNode), tag, __LINE__));
        if (!node)
            break;
        node->Image = buffer->Data + offset;
        node->ImageSize = size;
        std::memcpy(&node->Record, node->Image, std::min<size_t>(size, sizeof(WEXORecord)));
        Terminate(node->Record.WEXOName);
        *link = node;
        link = &node->Next;
        offset += size;
        readable = offset;
    }
}

// A file of a few records is read whole with one call: a read that does
// not fill this much has reached the end, and its count is the length.
// A longer file is read again by its length.
constexpr size_t ReadAtOnce = 4096;

void ReadIntoBuffer(WorkingSet* ws, WexoConfiguration* state, const std::string& path) {
    ConfigurationBuffer* buffer = static_cast<ConfigurationBuffer*>(
        TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(ConfigurationBuffer), tag, __LINE__));
    uint8_t* data =
        static_cast<uint8_t*>(TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, ReadAtOnce, 1, tag, __LINE__));
    ssize_t got = data ? pread(state->Descriptor, data, ReadAtOnce, 0) : -1;
    bool whole = got >= 0 && static_cast<size_t>(got) < ReadAtOnce;
    long length = whole ? static_cast<long>(got) : OSFileLength(state->Descriptor);
    state->FileLength = length;
    if (!whole && length > 0 && static_cast<unsigned long>(length) < UINT32_MAX) {
        FreeAndClear(&data, tag, __LINE__);
        data = static_cast<uint8_t*>(
            TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, static_cast<size_t>(length), 1, tag, __LINE__));
    }
    if (!buffer || !data || length <= 0 || static_cast<unsigned long>(length) >= UINT32_MAX) {
        FreeAndClear(&buffer, tag, __LINE__);
        FreeAndClear(&data, tag, __LINE__);
        return;
    }
    state->Buffer = buffer;
    buffer->Data = data;
    if (!whole && !ReadExactlyFromStart(state->Descriptor, data, static_cast<size_t>(length))) {
        buffer->Status = ConfigurationShortRead;
        if (DebugCategoryEnabled(DebugConfiguration | DebugInformation))
            TzkWexoDebugPrint("%s: %s short read\n", ws->Name, ConfigurationFileName);
        return;
    }
    buffer->Length = static_cast<uint32_t>(length);
    ListRecords(ws, buffer, path);
}

const char* OwnName(const WorkingSet* ws) { return ws->StartupInfo ? ws->StartupInfo->WEXOName : ""; }

WEXORecord OwnRecord(const WorkingSet* ws, const char* name) {
    WEXORecord record = {};
    record.Size = sizeof record;
    CopyCut(record.WEXOName, name, sizeof record.WEXOName);
    record.ConfigurationId = ws->ConfigurationId;
    record.Port = CurrentPort(ws);
    record.Time = static_cast<uint32_t>(time(nullptr));
    record.RecordMagic = ConfigurationMagic;
    record.MajorVersion = ws->MajorVersion;
    record.MinorVersion = ws->MinorVersion;
    record.Revision = ws->Revision;
    record.FinalRelease = ws->ReleaseFinal;
    if (ws->StartupInfo) {
        std::memcpy(record.WEXOVersion, ws->StartupInfo->RecordText, sizeof record.WEXOVersion);
        record.WEXOType = static_cast<int8_t>(ws->StartupInfo->RecordValue);
    }
    return record;
}

// A buffer for a file that had none to read: the header and this instance's
// record (written as deleted by a configuration-only instance).
struct FreshBuffer {
    ConfigurationBuffer buffer = {};
    ConfigurationRecordNode node = {};

    explicit FreshBuffer(const WorkingSet* ws) {
        bool configurationOnly = ws->StartupInfo && (ws->StartupInfo->Flags & StartupConfigurationFlag);
        node.Record = OwnRecord(ws, configurationOnly ? DeletedRecordName : OwnName(ws));
        node.Image = reinterpret_cast<uint8_t*>(&node.Record);
        node.ImageSize = sizeof node.Record;
        buffer.Records = &node;
    }
};

// Closes the file and leaves critical section 4 on every way out of a write.
class ConfigurationCloser {
public:
    explicit ConfigurationCloser(WorkingSet* ws) : ws_(ws) {}
    ConfigurationCloser(const ConfigurationCloser&) = delete;
    ConfigurationCloser& operator=(const ConfigurationCloser&) = delete;
    ~ConfigurationCloser() {
        if (purge_)
            CloseConfigurationAndPurge(ws_);
        else
            CloseConfiguration(ws_);
    }
    void Purge() { purge_ = true; }

private:
    WorkingSet* ws_;
    bool purge_ = false;
};

// Adds the records of other instances that still have their extension
// file; returns how many records were counted.
int AddOtherRecords(WorkingSet* ws, ConfigurationBuffer* buffer, RecordImage& image) {
    int counted = 0;
    uint32_t ownPort = CurrentPort(ws);
    for (ConfigurationRecordNode* node = buffer->Records; node; node = node->Next) {
        WEXORecord& record = node->Record;
        if (std::strcmp(record.WEXOName, DeletedRecordName) == 0) {
            ForgetExtensionFile(ws, record.ConfigurationId);
            continue;
        }
        if (std::strcmp(record.WEXOName, OwnName(ws)) == 0)
            continue;
        ++counted;
        if (record.Port == ownPort) {
            record.Port = 0;
            std::memset(node->Image + offsetof(WEXORecord, Port), 0, sizeof record.Port);
        }
        if (ExtensionFileExists(ws, record.ConfigurationId)) {
            image.Add(node->Image, node->ImageSize, "WEXORecord");
        } else if (DebugCategoryEnabled(DebugConfiguration | DebugInformation)) {
            TzkWexoDebugPrint("%s: record '%s' dropped, %s is gone\n", ws->Name, record.WEXOName,
                              ExtensionFilePath(ws, record.ConfigurationId).c_str());
        }
    }
    return counted;
}

}  // namespace

int TzkWexoReadConfiguration(WorkingSet* ws) {
    if (!ws)
        return 0;
    OSCriticalSection(SectionConfigurationFile, tag, __LINE__);
    WexoConfiguration* state = StateOf(ws);
    FreeBuffer(state);
    state->FileLength = -1;
    if (state->Descriptor >= 0) {
        OSClose(state->Descriptor);
        state->Descriptor = -1;
    }
    if (!ws->StartupInfo || !ws->StartupInfo->WBEMDirectory[0])
        return 0;
    std::string path = std::string(ws->StartupInfo->WBEMDirectory) + "/" + ConfigurationFileName;
    // Only a missing file is opened for creation, which also sets its mode.
    state->Descriptor = TzkWexoOpenSharedFileWithWait(&path[0], O_RDWR, OSLockWrite, 0664, ConfigurationWaitSeconds);
    if (state->Descriptor < 0 && errno == ENOENT)
        state->Descriptor =
            TzkWexoOpenSharedFileWithWait(&path[0], O_RDWR | O_CREAT, OSLockWrite, 0664, ConfigurationWaitSeconds);
    // A disk or file that takes no write still gives the records; the
    // write at the close then fails on the read-only descriptor.
    if (state->Descriptor < 0 && (errno == EROFS || errno == EACCES || errno == EPERM))
        state->Descriptor =
            TzkWexoOpenSharedFileWithWait(&path[0], O_RDONLY, OSLockRead, 0664, ConfigurationWaitSeconds);
    const std::string problem = "open " + path;
    if (state->Descriptor < 0) {
        int cause = errno;
        if (DebugCategoryEnabled(DebugConfiguration | DebugInformation))
            TzkWexoDebugPrint("%s: cannot open %s\n", ws->Name, path.c_str());
        TellStartProblemOnce(problem,
                             "The configuration file %s cannot be opened (%s): the server runs without its instance "
                             "records until it can.",
                             path.c_str(), std::strerror(cause));
        return 0;
    }
    StartProblemGone(problem);
    ReadIntoBuffer(ws, state, path);
    return 0;
}

int TzkWexoWriteConfiguration(WorkingSet* ws) {
    if (!ws)
        return 0;
    WexoConfiguration* state = StateOf(ws);
    ConfigurationCloser closer(ws);
    FreshBuffer fresh(ws);
    ConfigurationBuffer* buffer = state->Buffer ? state->Buffer : &fresh.buffer;
    int fd = state->Descriptor;
    if (buffer->Status != ConfigurationGood || fd < 0)
        return 0;

    WEXDHeader header = buffer->Header;
    header.Size = sizeof header;
    CopyCut(header.SystemName, ws->SystemName, sizeof header.SystemName);
    CopyCut(header.DeviceId, ws->DeviceId, sizeof header.DeviceId);
    header.LastUser = ws->LastUser;
    header.Time = static_cast<uint32_t>(time(nullptr));
    header.WexdId = ws->ServerId;
    RecordImage image;
    image.Add(&header, sizeof header, "WEXDHeader");
    int counted = AddOtherRecords(ws, buffer, image);
    if (!(ws->Flags & WsOwnRecordDropped)) {
        WEXORecord own = OwnRecord(ws, OwnName(ws));
        // Before this instance has a port its record keeps the recorded one:
        // the record may be that of a live instance of the same name, which
        // the start is about to verify.
        for (ConfigurationRecordNode* node = buffer->Records; node && own.Port == 0; node = node->Next)
            if (std::strcmp(node->Record.WEXOName, own.WEXOName) == 0)
                own.Port = node->Record.Port;
        image.Add(&own, sizeof own, "WEXORecord");
        ++counted;
    }
    // One write from the start; the file is cut only where it was longer
    // (or of unknown length), and never after a failed write.
    if (!image.WriteAtStart(fd))
        return 0;
    if (state->FileLength != static_cast<long>(image.Size()))
        OSTruncateFile(fd, static_cast<long>(image.Size()));
    if (counted == 0 && (ws->Flags & WsOwnRecordDropped) && (ws->Flags & WsPurgeBaseOnClose))
        closer.Purge();
    return 0;
}

void CloseConfiguration(WorkingSet* ws) {
    if (!ws)
        return;
    WexoConfiguration* state = ws->Configuration;
    if (state && state->Descriptor >= 0) {
        OSClose(state->Descriptor);
        state->Descriptor = -1;
    }
    OSEndCriticalSection(SectionConfigurationFile, tag, __LINE__);
}

void CloseConfigurationAndPurge(WorkingSet* ws) {
    if (!ws)
        return;
    PurgeExtensionCache(ws, nullptr);
    CloseConfiguration(ws);
}
