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
    int stored = StoreAclChange(ws, [&](AclGroup* records, size_t count) {
        for (size_t n = 0; n < count; ++n)
            if (SameName(records[n].UserName, name, ignoreCase)) {
                GiveHash(records[n], hash);
                ++changed;
            }
        return changed > 0;
    });
    return stored == 0 ? changed : 0;
}

int ChangeUserPassword(HTTPRequest* request, const char* userName, const char* newHash) {
    if (!request)
        return 0;
    const char* name = userName ? userName : AnonymousGroup;
    int changed = 0;
    std::string unstored;
    if (IsAdministrator(request) && IsHashText(newHash)) {
        // Only the first record of the name changes.
        int stored = StoreAclChange(request->ws, [&](AclGroup* records, size_t count) {
            for (size_t n = 0; n < count; ++n)
                if (std::strcmp(records[n].UserName, name) == 0) {
                    GiveHash(records[n], newHash);
                    return true;
                }
            return false;
        });
        changed = stored == 0 ? 1 : 0;
        if (stored > 0)
            unstored = TakeAclStoreFailure();
    }
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&request->ClientAddress);
    ReportEvent(changed ? EventSecurityInformation : EventSecurityError, changed ? 0 : 1,
                "Password Change %s: for user '%s'\nfrom %d.%d.%d.%d%s%s\n", changed ? "Succeeded" : "Failed",
                EventSafeText(name).c_str(), ip[0], ip[1], ip[2], ip[3], unstored.empty() ? "" : "\n",
                EventSafeText(unstored).c_str());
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
