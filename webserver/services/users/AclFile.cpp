// The ACL file TZKWEXD.ACL: reading it into the working set's table and
// writing the table back.
#include "webserver/core/AclFile.h"

#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/services/users/Md5Text.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/core/ServerSecrets.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/services/registry/RecordFileIO.h"
#include "webserver/core/SharedFileOpen.h"
#include "webserver/core/StartProblems.h"
#include "webserver/core/TempFiles.h"
#include "webserver/services/users/UserAccounts.h"
#include "webserver/core/WorkingSet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const tag = "acl";

void Trace(const char* what) {
    if (DebugCategoryEnabled(DebugSecurity | DebugConfiguration))
        TzkWexoDebugPrint("TzkWexoReadACL: %s\n", what);
}

// Opens the file, making it (mode 0600) when missing; a file found readable
// by others is made private. A writer holds the write lock; a reader the
// read lock with read access alone, so that a disk that takes no write
// still gives the accounts. -1 when it cannot be had within the wait.
int OpenAclFile(WorkingSet* ws, std::string* path, bool writing) {
    char name[300];
    *path = TzkWexoGetAclFileName(ws, name, sizeof name);
    int made = open(path->c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made >= 0) {
        close(made);
        ServerSecretsWritten();
    }
    int fd = TzkWexoOpenSharedFileWithWait(name, (writing ? O_RDWR : O_RDONLY) | O_NOFOLLOW,
                                           writing ? OSLockWrite : OSLockRead, 0600, AclWaitSeconds);
    struct stat information;
    if (fd >= 0 && fstat(fd, &information) == 0 && (information.st_mode & 077))
        fchmod(fd, 0600);
    return fd;
}

// Runs the work on the open file under critical section 2; nothing when
// the file cannot be had, which is then the error number (else 0).
template <typename Work>
int WithAclFile(WorkingSet* ws, bool writing, Work work) {
    if (!ws)
        return 0;
    OSSectionHold held(SectionWorkingSet, tag, __LINE__);
    std::string path;
    int fd = OpenAclFile(ws, &path, writing);
    int error = fd < 0 ? (errno ? errno : EAGAIN) : 0;
    if (fd >= 0) {
        try {
            work(fd, path);
        } catch (...) {
            OSClose(fd);
            throw;
        }
        OSClose(fd);
    }
    return error;
}

// The problem last told of the account file: every configuration reads the
// file again, and a problem is told once while it lasts (again only when it
// changes, or after a read that found none).
std::mutex accountProblemLock;
std::string accountProblemTold;

void TellAccountProblem(const std::string& line) {
    std::lock_guard<std::mutex> hold(accountProblemLock);
    if (line == accountProblemTold)
        return;
    accountProblemTold = line;
    TellStartProblem("%s", line.c_str());
}

void AccountFileUsable() {
    std::lock_guard<std::mutex> hold(accountProblemLock);
    accountProblemTold.clear();
}

// A file of accounts the server cannot use: the defaults stand in for it,
// without passwords, so that no login succeeds.
void TellUnusable(const std::string& path, const char* why) {
    TellAccountProblem("The account file " + path + " " + why + ": every login fails until it is replaced.");
}

void DropTable(WorkingSet* ws) {
    FreeAndClear(&ws->AclTable, tag, __LINE__);
    ws->AclCount = 0;
}

// The whole records after the signature, up to one whose Size is 0; none
// when the first record's size is wrong.
bool TakeRecords(WorkingSet* ws, const uint8_t* data, uint32_t length) {
    uint32_t count = 0;
    for (uint32_t offset = 0; offset + AclRecordSize <= length; offset += AclRecordSize) {
        uint32_t size;
        std::memcpy(&size, data + offset, sizeof size);
        if (size == 0)
            break;
        if (count == 0 && size != AclRecordSize)
            return false;
        ++count;
    }
    if (count == 0)
        return false;
    AclGroup* table = static_cast<AclGroup*>(
        TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, count + 1, sizeof(AclGroup), tag, __LINE__));
    if (!table) {
        Trace("error memory allocation");
        return false;
    }
    std::memcpy(table, data, static_cast<size_t>(count) * AclRecordSize);
    for (uint32_t n = 0; n < count; ++n) {
        AclGroup& record = table[n];
        record.UserName[sizeof record.UserName - 1] = record.Group[sizeof record.Group - 1] = '\0';
        record.Description[sizeof record.Description - 1] = '\0';
        record.PasswordHash[sizeof record.PasswordHash - 1] = record.CheckText[sizeof record.CheckText - 1] = '\0';
        char check[DigestTextSize];
        if (std::memcmp(AclCheckText(&record, check), record.CheckText, DigestTextSize) != 0) {
            Trace("error invalid hash");
            ReportEvent(EventSecurityError, 1, "ACL record of user '%s' does not match its check text\n",
                        record.UserName);
        }
    }
    DropTable(ws);
    ws->AclTable = table;
    ws->AclCount = count;
    return true;
}

// Why the last change of the table on this thread could not be stored.
thread_local std::string storeFailure;

// A copy of the table's records, or of DefaultAcl's (with their check
// texts) when there is none. The caller holds section 2.
std::vector<AclGroup> CurrentRecords(const WorkingSet* ws) {
    std::vector<AclGroup> records;
    if (ws->AclTable) {
        records.assign(ws->AclTable, ws->AclTable + ws->AclCount);
        return records;
    }
    for (const AclGroup* record = DefaultAcl; record->Size != 0; ++record) {
        records.push_back(*record);
        AclCheckText(&records.back(), records.back().CheckText);
    }
    return records;
}

// The file made anew from the signature and the records, replacing the old
// one whole (the caller holds its lock); 0, or the error number.
int WriteAclRecords(const std::string& path, const std::vector<AclGroup>& records) {
    std::vector<uint8_t> data(AclSignature, AclSignature + AclSignatureSize);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(records.data());
    data.insert(data.end(), bytes, bytes + records.size() * AclRecordSize);
    if (ReplaceFileContents(path.c_str(), data.data(), data.size(), 0600))
        return 0;
    return errno ? errno : EIO;
}

// The stored records become the table: in place when it has as many, else
// as a new table from the pool. False when the pool has no room. The
// caller holds section 2.
bool InstallRecords(WorkingSet* ws, const std::vector<AclGroup>& records) {
    uint32_t count = static_cast<uint32_t>(records.size());
    if (ws->AclTable && ws->AclCount == count) {
        std::memcpy(ws->AclTable, records.data(), records.size() * sizeof(AclGroup));
        return true;
    }
    AclGroup* table = static_cast<AclGroup*>(
        TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, count + 1, sizeof(AclGroup), tag, __LINE__));
    if (!table)
        return false;
    std::memcpy(table, records.data(), records.size() * sizeof(AclGroup));
    DropTable(ws);
    ws->AclTable = table;
    ws->AclCount = count;
    return true;
}

}  // namespace

const AclGroup DefaultAcl[] = {
    {AclRecordSize, 0, "anonymous", "anonymous", "", "", ""},
    {AclRecordSize, 0, "login in progress...", "login in progress...", "", "", ""},
    {AclRecordSize, 0, "administrator", "administrator", "", "", ""},
    {AclRecordSize, 0, "operator", "operator", "", "", ""},
    {AclRecordSize, 0, "user", "user", "", "", ""},
    {},
};

char* TzkWexoGetAclFileName(WorkingSet* ws, char* buffer, int size) {
    if (!buffer || size <= 0)
        return buffer;
    std::snprintf(buffer, static_cast<size_t>(size), "%s/%s",
                  ws && ws->StartupInfo ? ws->StartupInfo->WBEMDirectory : "", AclFileName);
    return buffer;
}

char* AclCheckText(const AclGroup* record, char* buffer) {
    std::string text = std::string(record->UserName) + ":" + record->Group + ":" + record->Description + ":" +
                       record->PasswordHash;
    return MD5HexString(text.c_str(), buffer);
}

int TzkWexoReadACL(WorkingSet* ws) {
    int error = WithAclFile(ws, false, [ws](int fd, const std::string& path) {
        // Copies of the file (with its hashes) that a process killed in the
        // middle of a write left beside it; the lock keeps this process's
        // own writes out meanwhile.
        if (int removed = RemoveStaleReplacements(path.c_str(), AclSignature, AclSignatureSize))
            if (DebugCategoryEnabled(DebugSecurity | DebugConfiguration))
                TzkWexoDebugPrint("TzkWexoReadACL: %d stale copies removed\n", removed);
        uint32_t length = 0;
        int group = ws->MemoryGroup;
        uint8_t* data = ReadFileIntoPool(ws, fd, &length, &group);
        long size = OSFileLength(fd);
        if (size < static_cast<long>(AclSignatureSize) + 1) {
            Trace("creating file");
            DropTable(ws);
            // Empty is how the server makes the file, until the first
            // password is set; a shorter signature is a cut file.
            if (size > 0)
                TellUnusable(path, "is cut short");
            else
                AccountFileUsable();
        } else if (!data) {
            Trace("error reading file");
            DropTable(ws);
            struct stat information;
            bool directory = fstat(fd, &information) == 0 && S_ISDIR(information.st_mode);
            TellUnusable(path, directory ? "cannot be read (Is a directory)" : "cannot be read");
        } else if (std::memcmp(data, AclSignature, AclSignatureSize) != 0) {
            Trace("error in signature");
            DropTable(ws);
            TellUnusable(path, "is not an account file");
        } else if (!TakeRecords(ws, data + AclSignatureSize, length - static_cast<uint32_t>(AclSignatureSize))) {
            Trace("error invalid record size");
            DropTable(ws);
            TellUnusable(path, "holds no whole account");
        } else if ((length - AclSignatureSize) % AclRecordSize != 0) {
            TellAccountProblem("The account file " + path +
                               " is cut short: the accounts after its last whole one cannot log in.");
        } else {
            AccountFileUsable();
        }
        if (data)
            TzkWexoFreeMemory(data, tag, __LINE__);
    });
    if (error) {
        char name[300];
        TellUnusable(TzkWexoGetAclFileName(ws, name, sizeof name),
                     (std::string("cannot be opened (") + std::strerror(error) + ")").c_str());
    }
    return 0;
}

int WriteACL(WorkingSet* ws) {
    int cause = 0;
    int error = WithAclFile(ws, true, [ws, &cause](int, const std::string& path) {
        cause = WriteAclRecords(path, CurrentRecords(ws));
        if (cause)
            TzkWexoDebugPrint("WriteACL: %s not written: %s\n", path.c_str(), std::strerror(cause));
    });
    return error ? error : cause;
}

int StoreAclChange(WorkingSet* ws, const std::function<bool(AclGroup*, size_t)>& change) {
    storeFailure.clear();
    if (!ws)
        return -1;
    int outcome = -1;
    OSSectionHold held(SectionWorkingSet, tag, __LINE__);
    std::vector<AclGroup> records = CurrentRecords(ws);
    if (change(records.data(), records.size())) {
        std::string path;
        int fd = OpenAclFile(ws, &path, true);
        outcome = fd < 0 ? (errno ? errno : EAGAIN) : WriteAclRecords(path, records);
        if (fd >= 0)
            OSClose(fd);
        if (outcome == 0 && !InstallRecords(ws, records))
            outcome = ENOMEM;
        if (outcome != 0) {
            storeFailure = path + ": " + std::strerror(outcome);
            TzkWexoDebugPrint("StoreAclChange: %s\n", storeFailure.c_str());
        }
    }
    return outcome;
}

std::string TakeAclStoreFailure() {
    std::string failure;
    failure.swap(storeFailure);
    return failure;
}
