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
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Answers who a user is, what group a name belongs to and what a request may do, and changes
// password hashes. Lookups copy a record out of the working set's ACL table while its critical
// section is held, so no caller keeps a pointer into a table that a change may replace. Changes go
// through StoreAclChange, whose callback edits a copy of the records and returns whether there is
// anything to write. Rights come from the request's own group text, looked up in the level table,
// and not from the ACL.
const char* const tag = "users";

bool SameName(const char* a, const char* b, bool ignoreCase) {
    return ignoreCase ? SameTextIgnoringCase(a, b) : std::strcmp(a, b) == 0;
}

bool IsHashText(const char* hash) {
    // A longer text passes as well when its first 32 characters are hexadecimal digits; GiveHash
    // takes just those.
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
    // Comes last because the check text covers the hash: made earlier, it would sign the old
    // digits.
    AclCheckText(&record, record.CheckText);
}

}  // namespace

// Rights compare these levels with >=, so a higher group has whatever a lower one has. The null
// row must stay last, since the loops stop at it and know no count.
const AccessGroupRow AccessGroupTable[] = {
    {AdministratorGroup, 4, 4},   {OperatorGroup, 3, 3},  {UserGroupName, 2, 2},
    {LoginInProgressGroup, 1, 1}, {AnonymousGroup, 1, 1}, {nullptr, 0, 0},
};

// Without `user` this only asks whether the name exists. When nothing is found, `user` is left
// untouched, so callers must test the result before reading it.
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
    // Reached only for names the table lacks: "operator" still gives "operator", while "bob" or a
    // null name gives "anonymous". The comparison is with case.
    const char* named = AnonymousGroup;
    for (const AccessGroupRow* row = AccessGroupTable; row->Name && name; ++row)
        if (std::strcmp(row->Name, name) == 0)
            named = row->Name;
    CopyCut(group, named, sizeof user.Group);
}

bool TzkWexoGetPasswordHash(HTTPRequest* request, const char* userName, char* hash) {
    // Emptied before any check, so a false result leaves an empty text and not the buffer's old
    // content.
    if (hash)
        hash[0] = '\0';
    if (!request || !request->Session)
        return false;
    const char* name = userName ? userName : AnonymousGroup;
    AclUser user;
    bool found = FindAclUser(request->ws, name, &user);
    if (found && hash)
        CopyCut(hash, user.PasswordHash, DigestTextSize);
    // The trace tells only whether there is a hash, not its digits. `user` is filled only when
    // found, so both uses of it here depend on `found`.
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
    // Unlike ChangeUserPasswords, this edits every matching record. Without a match the callback
    // returns false and nothing is written.
    int stored = StoreAclChange(ws, [&](AclGroup* records, size_t count) {
        for (size_t n = 0; n < count; ++n)
            if (SameName(records[n].UserName, name, ignoreCase)) {
                GiveHash(records[n], hash);
                ++changed;
            }
        return changed > 0;
    });
    // A positive result is a failed write: the edits were made in a copy that did not become the
    // table, so the count is dropped.
    return stored == 0 ? changed : 0;
}

int ChangeUserPasswords(HTTPRequest* request, const std::vector<PasswordChange>& changes, std::string* unstored) {
    if (!request)
        return 0;
    // `made` marks the changes that count as successful. For a request that is not an
    // administrator's it stays all false, so each change is still reported below, as failed.
    std::vector<bool> made(changes.size(), false);
    std::string failure;
    if (IsAdministrator(request)) {
        // Only the first record of each name changes; all of them are
        // stored together, or none. A hash the user already has (a
        // management server sends back what it read) needs no write.
        std::vector<bool> kept(changes.size(), false);
        int stored = StoreAclChange(request->ws, [&](AclGroup* records, size_t count) {
            bool any = false;
            for (size_t c = 0; c < changes.size(); ++c) {
                const char* hash = changes[c].second.c_str();
                if (!IsHashText(hash))
                    continue;
                // Setting made[c] ends this search at the first matching record. Two changes for
                // the same name run in order, so the later hash stands.
                for (size_t n = 0; n < count && !made[c]; ++n)
                    if (changes[c].first == records[n].UserName) {
                        made[c] = true;
                        // Digits are compared without case because GiveHash stores upper case
                        // while the caller may send lower. The length test keeps a longer stored
                        // text from passing as equal on its first 32 characters.
                        kept[c] = strncasecmp(records[n].PasswordHash, hash, PasswordHashDigits) == 0 &&
                                  std::strlen(records[n].PasswordHash) == static_cast<size_t>(PasswordHashDigits);
                        if (!kept[c]) {
                            GiveHash(records[n], hash);
                            any = true;
                        }
                    }
            }
            return any;
        });
        // Nothing was written, so only the changes whose hash was already in place count.
        if (stored < 0)
            made = kept;
        // A failed write fails the whole set, even those already in place: of three changes with
        // one kept, the result is 0.
        if (stored > 0) {
            made.assign(changes.size(), false);
            failure = TakeAclStoreFailure();
        }
    }
    // The address is in network order, so its bytes in memory print from left to right as the
    // dotted form.
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&request->ClientAddress);
    int changed = 0;
    for (size_t c = 0; c < changes.size(); ++c) {
        changed += made[c] ? 1 : 0;
        ReportEvent(made[c] ? EventSecurityInformation : EventSecurityError, made[c] ? 0 : 1,
                    "Password Change %s: for user '%s'\nfrom %d.%d.%d.%d%s%s\n", made[c] ? "Succeeded" : "Failed",
                    EventSafeText(changes[c].first).c_str(), ip[0], ip[1], ip[2], ip[3], failure.empty() ? "" : "\n",
                    EventSafeText(failure).c_str());
    }
    if (unstored)
        *unstored = failure;
    return changed;
}

int ChangeUserPassword(HTTPRequest* request, const char* userName, const char* newHash) {
    // A null hash becomes an empty text, which IsHashText refuses, so the attempt is reported as
    // failed and gives 0.
    return ChangeUserPasswords(request, {{userName ? userName : AnonymousGroup, newHash ? newHash : ""}}) ? 1 : 0;
}

bool IsAnonymousUser(HTTPRequest* request) {
    // A missing request or user counts as anonymous here and as no administrator below, so a
    // request without a user gets the lesser standing from both.
    return !request || !request->User || std::strcmp(request->User->UserName, AnonymousGroup) == 0;
}

bool IsAdministrator(HTTPRequest* request) {
    return request && request->User && std::strcmp(request->User->UserGroup, AdministratorGroup) == 0;
}

// The top bit is set for any valid call, bit 0 adds reading and bit 1 writing. An operator (3, 3)
// on a property with ReadAccess 2 and WriteAccess 4 gets 80000001. With a null argument `rights`
// is not written.
void TzkWexoGetAccessRights(HTTPRequest* request, const WEXOIsapiProperty* property, uint32_t* rights) {
    if (!request || !property || !rights)
        return;
    *rights = 0x80000000u;
    if (request->UserGroup[0]) {
        for (const AccessGroupRow* row = AccessGroupTable; row->Name; ++row) {
            if (!SameTextIgnoringCase(row->Name, request->UserGroup))
                continue;
            // Level 0 on a property grants the access to nobody; without this test every listed
            // group would pass, as each level is at least 0.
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
