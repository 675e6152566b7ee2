// Users and their rights: the access groups, lookups and password changes
// in the working set's ACL table, and who a request runs as.
#include "webserver/services/users/UserAccounts.h"

#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/services/users/HttpSessions.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/services/users/Md5Text.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/PoolText.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

const char* const tag = "users";

bool SameName(const char* a, const char* b, bool ignoreCase) {
    return ignoreCase ? SameTextIgnoringCase(a, b) : std::strcmp(a, b) == 0;
}

bool IsHashText(const char* hash) {
    if (!hash || std::strlen(hash) < static_cast<size_t>(PasswordHashDigits))
        return false;
    for (int n = 0; n < PasswordHashDigits; ++n)
        if (!std::isxdigit(static_cast<unsigned char>(hash[n])))
            return false;
    return true;
}

// The record's hash becomes the hash's 32 digits, in upper case, and its
// check text is made again.
void GiveHash(AclGroup& record, const char* hash) {
    for (int d = 0; d < PasswordHashDigits; ++d)
        record.PasswordHash[d] = static_cast<char>(std::toupper(static_cast<unsigned char>(hash[d])));
    record.PasswordHash[PasswordHashDigits] = '\0';
    AclCheckText(&record, record.CheckText);
}

// The table, or a copy of DefaultAcl made the table when there is none.
// The caller holds section 2.
AclGroup* TableToChange(WorkingSet* ws) {
    if (ws->AclTable)
        return ws->AclTable;
    uint32_t count = 0;
    while (DefaultAcl[count].Size != 0)
        ++count;
    AclGroup* table = static_cast<AclGroup*>(
        TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, count + 1, sizeof(AclGroup), tag, __LINE__));
    if (!table)
        return nullptr;
    std::memcpy(table, DefaultAcl, count * sizeof(AclGroup));
    for (uint32_t n = 0; n < count; ++n)
        AclCheckText(&table[n], table[n].CheckText);
    ws->AclTable = table;
    ws->AclCount = count;
    return table;
}

}  // namespace

const AccessGroupRow AccessGroupTable[] = {
    {AdministratorGroup, 4, 4},   {OperatorGroup, 3, 3},  {UserGroupName, 2, 2},
    {LoginInProgressGroup, 1, 1}, {AnonymousGroup, 1, 1}, {nullptr, 0, 0},
};

bool FindAclUser(WorkingSet* ws, const char* name, AclUser* user) {
    if (!ws || !name)
        return false;
    bool found = false;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    for (uint32_t n = 0; ws->AclTable && n < ws->AclCount && !found; ++n) {
        const AclGroup& record = ws->AclTable[n];
        if (std::strcmp(record.UserName, name) != 0)
            continue;
        found = true;
        if (user) {
            user->Flags = record.Flags;
            CopyCut(user->Group, record.Group, sizeof user->Group);
            CopyCut(user->PasswordHash, record.PasswordHash, sizeof user->PasswordHash);
        }
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return found;
}

void GroupOfUser(WorkingSet* ws, const char* name, char* group) {
    AclUser user;
    if (FindAclUser(ws, name, &user)) {
        CopyCut(group, user.Group, sizeof user.Group);
        return;
    }
    const char* named = AnonymousGroup;
    for (const AccessGroupRow* row = AccessGroupTable; row->Name && name; ++row)
        if (std::strcmp(row->Name, name) == 0)
            named = row->Name;
    CopyCut(group, named, sizeof user.Group);
}

bool TzkWexoGetPasswordHash(HTTPRequest* request, const char* userName, char* hash) {
    if (hash)
        hash[0] = '\0';
    if (!request || !request->Session)
        return false;
    const char* name = userName ? userName : AnonymousGroup;
    AclUser user;
    bool found = FindAclUser(request->ws, name, &user);
    if (found && hash)
        CopyCut(hash, user.PasswordHash, DigestTextSize);
    if (DebugCategoryEnabled(DebugSecurity))
        TzkWexoDebugPrint("TzkWexoGetPasswordHash[%d]: '%s' '%s' %s\n", request->Socket, name, found ? user.Group : "",
                          !found                 ? "[none]"
                          : user.PasswordHash[0] ? "[hash]"
                                                 : "[empty]");
    return found;
}

int SetAclPasswordHash(WorkingSet* ws, const char* name, bool ignoreCase, const char* hash) {
    if (!ws || !name || !IsHashText(hash))
        return 0;
    int changed = 0;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    AclGroup* table = TableToChange(ws);
    for (uint32_t n = 0; table && n < ws->AclCount; ++n) {
        AclGroup& record = table[n];
        if (!SameName(record.UserName, name, ignoreCase))
            continue;
        GiveHash(record, hash);
        ++changed;
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (changed)
        WriteACL(ws);
    return changed;
}

int ChangeUserPassword(HTTPRequest* request, const char* userName, const char* newHash) {
    if (!request)
        return 0;
    const char* name = userName ? userName : AnonymousGroup;
    int changed = 0;
    if (IsAdministrator(request)) {
        // Only the first record of the name changes.
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
        AclGroup* table = IsHashText(newHash) ? TableToChange(request->ws) : nullptr;
        for (uint32_t n = 0; table && n < request->ws->AclCount && !changed; ++n) {
            AclGroup& record = table[n];
            if (std::strcmp(record.UserName, name) != 0)
                continue;
            GiveHash(record, newHash);
            changed = 1;
        }
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        if (changed)
            WriteACL(request->ws);
    }
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&request->ClientAddress);
    ReportEvent(changed ? EventSecurityInformation : EventSecurityError, changed ? 0 : 1,
                "Password Change %s: for user '%s'\nfrom %d.%d.%d.%d\n", changed ? "Succeeded" : "Failed",
                EventSafeText(name).c_str(), ip[0], ip[1], ip[2], ip[3]);
    return changed;
}

bool IsAnonymousUser(HTTPRequest* request) {
    return !request || !request->User || std::strcmp(request->User->UserName, AnonymousGroup) == 0;
}

bool IsAdministrator(HTTPRequest* request) {
    return request && request->User && std::strcmp(request->User->UserGroup, AdministratorGroup) == 0;
}

void TzkWexoGetAccessRights(HTTPRequest* request, const WEXOIsapiProperty* property, uint32_t* rights) {
    if (!request || !property || !rights)
        return;
    *rights = 0x80000000u;
    if (request->UserGroup[0]) {
        for (const AccessGroupRow* row = AccessGroupTable; row->Name; ++row) {
            if (!SameTextIgnoringCase(row->Name, request->UserGroup))
                continue;
            if (property->ReadAccess != 0 && row->ReadLevel >= property->ReadAccess)
                *rights |= 1;
            if (property->WriteAccess != 0 && row->WriteLevel >= property->WriteAccess)
                *rights |= 2;
        }
    }
    if (DebugCategoryEnabled(DebugSecurity))
        TzkWexoDebugPrint("TzkWexoGetAccessRights[%d]: '%s' %08X\n", request->Socket,
                          property->Name ? property->Name : "", *rights);
}
