// The users of the server: the five access groups, the user table read
// from TZKWEXD.ACL (AclFile.h), the password hashes and the rights that a
// request's group gives on an extension's properties.
#pragma once

#include "webserver/core/AclFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct HTTPRequest;
struct WorkingSet;

constexpr const char* AdministratorGroup = "administrator";
constexpr const char* OperatorGroup = "operator";
constexpr const char* UserGroupName = "user";
constexpr const char* LoginInProgressGroup = "login in progress...";
constexpr const char* AnonymousGroup = "anonymous";

struct AccessGroupRow {
    const char* Name;
    uint32_t ReadLevel;
    uint32_t WriteLevel;
};
// The five groups, highest level first, then a null row.
extern const AccessGroupRow AccessGroupTable[];

// The table written when there is none: a user named like each group,
// without password, then a record whose Size is 0.
extern const AclGroup DefaultAcl[];

// The record's check text: the MD5 text of "user:group:description:hash".
char* AclCheckText(const AclGroup* record, char* buffer);
// Writes the table (or DefaultAcl when there is none) to the file, as a
// whole new file of mode 0600. 0, or the error number when it could not be
// written (the old file stays).
int WriteACL(WorkingSet* ws);
// A change of the table that takes effect only once it is stored: under
// critical section 2 and the file's lock, `change` edits a copy of the
// records (DefaultAcl's when there is no table) and says whether it changed
// anything; the copy is then written, and only a written copy becomes the
// table. -1 when nothing changed, 0 when stored, else the error number,
// and TakeAclStoreFailure names the file and the cause.
int StoreAclChange(WorkingSet* ws, const std::function<bool(AclGroup* records, size_t count)>& change);
// Why the last StoreAclChange of this thread was not stored ("file:
// cause"), taken: empty when it was stored, or once taken.
std::string TakeAclStoreFailure();

// What the table holds of one user, copied out under critical section 2.
struct AclUser {
    uint32_t Flags;
    char Group[64];
    char PasswordHash[33];
};
// The first record of that name (with case, same length); false when the
// table has none.
bool FindAclUser(WorkingSet* ws, const char* name, AclUser* user);

// The group of the user into `group` (64 bytes): the record's, else the
// group the user is named like (the users of DefaultAcl), else "anonymous".
void GroupOfUser(WorkingSet* ws, const char* name, char* group);

// The user's password hash (of "anonymous" without a name) into `hash`
// (33 bytes, empty when the user has none); false without a session or
// when the table has no such user. Only reads.
bool TzkWexoGetPasswordHash(HTTPRequest* request, const char* userName, char* hash);
// Gives every record whose user name is `name` (case ignored when asked)
// the hash (32 hexadecimal digits) with a new check text, and writes the
// file. A server without a table starts from DefaultAcl. The number of
// records changed; 0 as well when the file could not take the change,
// which is then not made (TakeAclStoreFailure says why).
int SetAclPasswordHash(WorkingSet* ws, const char* name, bool ignoreCase, const char* hash);
// An administrator's change of the user's hash (anonymous without a name):
// 1 changed, 0 refused or not stored (TakeAclStoreFailure says why); a
// security event says which.
int ChangeUserPassword(HTTPRequest* request, const char* userName, const char* newHash);
// A user name and the new hash for it.
using PasswordChange = std::pair<std::string, std::string>;
// An administrator's change of several users' hashes, stored together or
// not at all (a hash that is no hash text is left out); a security event
// for each. The number changed; when the file could not take them, none is
// made and `unstored` (when given) names the file and the cause.
int ChangeUserPasswords(HTTPRequest* request, const std::vector<PasswordChange>& changes,
                        std::string* unstored = nullptr);
