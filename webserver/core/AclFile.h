// The users of an installation: the access-list file TZKWEXD.ACL in the
// base directory, which every server process of the machine shares, and
// its table in the working set. The file is a 25-byte signature followed
// by 266-byte records, one per user, to the end of the file; numbers are
// 32-bit little-endian words, texts zero-terminated in their fields.
//
// Passwords are never stored: a user's hash is the MD5 text of
// "user:password" (32 upper-case hexadecimal digits).
//
// The calls are made by the web-server services.
#pragma once

#include <cstddef>
#include <cstdint>

struct WorkingSet;

constexpr const char* AclFileName = "TZKWEXD.ACL";
constexpr char AclSignature[] = "Tresko-WBEM-AclFile, 1.1";
constexpr size_t AclSignatureSize = sizeof AclSignature;  // with its zero byte
constexpr uint32_t AclRecordSize = 266;
constexpr int AclWaitSeconds = 3;
constexpr int PasswordHashDigits = 32;

#pragma pack(push, 1)
struct AclGroup {
    uint32_t Size;   // AclRecordSize; 0 ends a table
    uint32_t Flags;  // 0 in every record written here
    char UserName[64];
    char Group[64];  // one of the access groups
    char Description[64];
    char PasswordHash[33];  // empty: no password
    char CheckText[33];     // MD5 text of "user:group:description:hash"
};
#pragma pack(pop)

static_assert(AclSignatureSize == 25, "the ACL file's signature");
static_assert(sizeof(AclGroup) == AclRecordSize && offsetof(AclGroup, UserName) == 8 &&
                  offsetof(AclGroup, Group) == 72 && offsetof(AclGroup, Description) == 136 &&
                  offsetof(AclGroup, PasswordHash) == 200 && offsetof(AclGroup, CheckText) == 233,
              "the record layout of the ACL file");

// "<base directory>/TZKWEXD.ACL" in the buffer.
char* TzkWexoGetAclFileName(WorkingSet* ws, char* buffer, int size);
// (Re)loads the table from the file; a file that is missing, short, of
// another signature or of a wrong first record size leaves no table. 0.
int TzkWexoReadACL(WorkingSet* ws);
