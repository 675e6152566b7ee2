// Users and groups: the ACL file as read and written, the digest texts,
// the rights a group gives and an administrator's password change.
#include "webserver/services/tests/SessionTestSupport.h"

#include "webserver/core/TempFiles.h"

#include "testsupport/FileRoom.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

unsigned Mode(const std::string& path) {
    struct stat information;
    return stat(path.c_str(), &information) == 0 ? (information.st_mode & 07777) : 0xFFFFu;
}

std::string FileBytes(const std::string& path) { return ReadTextFile(path); }

class UserAccounts : public SessionTest {};

// The names of the ".tmp" files in the directory, in order.
std::vector<std::string> TemporaryCopies(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
                names.push_back(name);
        }
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Replaces the file's contents in a child process whose files may not grow
// beyond 100 bytes: the write fails (the child exits 1), or, with
// `ended`, the signal of the limit ends the child in the middle of the
// write as a kill would (exit 2). The child's exit status.
int WriteInChild(const std::string& path, const std::string& bytes, bool ended) {
    return ExitStatusWithFileRoom(100, [&] {
        if (ended)
            signal(
                SIGXFSZ, +[](int) { _exit(2); });
        return ReplaceFileContents(path.c_str(), bytes.data(), bytes.size(), 0600) ? 0 : 1;
    });
}

TEST(DigestTexts, Md5OfTheRfc1321TestSuite) {
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) {
        char buffer[DigestTextSize];
        EXPECT_STREQ(MD5HexString(c.text, buffer), c.digest) << c.text;
    }
}

// The first 16 bytes of RFC 4231's HMAC-SHA-256 cases 1, 2 and 6 (a key
// longer than a block), in turns that change the key between digests and
// come back to an earlier key, on this thread and on another.
TEST(DigestTexts, KeyedDigestsOfRfc4231UnderChangingKeys) {
    const std::string key1(20, '\x0b'), key2 = "Jefe", key6(131, '\xaa');
    const struct {
        const std::string* key;
        const char* text;
        const char* digest;
    } cases[] = {
        {&key1, "Hi There", "B0344C61D8DB38535CA8AFCEAF0BF12B"},
        {&key2, "what do ya want for nothing?", "5BDCC146BF60754E6A042426089575C7"},
        {&key1, "Hi There", "B0344C61D8DB38535CA8AFCEAF0BF12B"},
        {&key1, "Hi There", "B0344C61D8DB38535CA8AFCEAF0BF12B"},
        {&key6, "Test Using Larger Than Block-Size Key - Hash Key First", "60E431591EE0B67F0D8A26AACBF5B77F"},
        {&key2, "what do ya want for nothing?", "5BDCC146BF60754E6A042426089575C7"},
    };
    auto check = [&cases] {
        for (const auto& c : cases) {
            char buffer[DigestTextSize];
            const auto* key = reinterpret_cast<const unsigned char*>(c.key->data());
            EXPECT_STREQ(KeyedHexString(key, c.key->size(), c.text, buffer), c.digest) << c.text;
        }
    };
    check();
    std::thread other(check);
    other.join();
}

TEST_F(UserAccounts, AMissingFileLeavesNoUserAndTheFirstWriteIsTheDefaultTable) {
    TzkWexoReadACL(ws);
    EXPECT_EQ(ws->AclTable, nullptr);
    EXPECT_FALSE(FindAclUser(ws, "anonymous", nullptr));
    // The read made an empty, private file.
    EXPECT_EQ(FileBytes(scratch.File(AclFileName)), "");
    EXPECT_EQ(Mode(scratch.File(AclFileName)), 0600u);

    WriteACL(ws);
    std::string bytes = FileBytes(scratch.File(AclFileName));
    ASSERT_EQ(bytes.size(), 25u + 5u * 266u);
    EXPECT_EQ(Mode(scratch.File(AclFileName)), 0600u);
    EXPECT_EQ(bytes.substr(0, 25), std::string("Tresko-WBEM-AclFile, 1.1\0", 25));
    const char* names[] = {"anonymous", "login in progress...", "administrator", "operator", "user"};
    for (int n = 0; n < 5; ++n) {
        AclGroup record;
        std::memcpy(&record, bytes.data() + 25 + n * 266, sizeof record);
        EXPECT_EQ(record.Size, 266u);
        EXPECT_STREQ(record.UserName, names[n]);
        EXPECT_STREQ(record.Group, names[n]);
        EXPECT_STREQ(record.PasswordHash, "");
        char check[DigestTextSize];
        EXPECT_STREQ(record.CheckText, AclCheckText(&record, check));
    }
    // Read back, the default users are found, without passwords.
    TzkWexoReadACL(ws);
    AclUser user;
    ASSERT_TRUE(FindAclUser(ws, "operator", &user));
    EXPECT_STREQ(user.Group, "operator");
    EXPECT_STREQ(user.PasswordHash, "");
    EXPECT_FALSE(FindAclUser(ws, "Operator", nullptr));
}

TEST_F(UserAccounts, FilesThatAreNotAnAclLeaveNoTable) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"another signature", AclFileBytes({AclRecord("operator", "operator")}, "Tresko-WBEM-AclFile, 1.0")},
        {"a signature alone", std::string(AclSignature, AclSignatureSize) + "x"},
        {"a first record of another size",
         [] {
             AclGroup record = AclRecord("operator", "operator");
             record.Size = 200;
             return AclFileBytes({record});
         }()},
        {"a short file", "Tresko"},
    };
    for (const auto& c : cases) {
        WriteAcl({AclRecord("user", "user")});
        ASSERT_TRUE(FindAclUser(ws, "user", nullptr));
        std::ofstream(scratch.File(AclFileName), std::ios::binary | std::ios::trunc) << c.bytes;
        TzkWexoReadACL(ws);
        EXPECT_EQ(ws->AclTable, nullptr) << c.what;
        EXPECT_FALSE(FindAclUser(ws, "user", nullptr)) << c.what;
    }
}

TEST_F(UserAccounts, ARecordWithABadCheckTextIsUsedWithASecurityEventAndAWideFileIsMadePrivate) {
    AclGroup tampered = AclRecord("operator", "operator", HashOf("operator", "old"));
    std::snprintf(tampered.Group, sizeof tampered.Group, "%s", "administrator");
    WriteAcl({AclRecord("user", "user"), tampered, AclGroup{}, AclRecord("hidden", "user")});
    chmod(scratch.File(AclFileName).c_str(), 0664);
    TzkWexoReadACL(ws);
    EXPECT_EQ(Mode(scratch.File(AclFileName)), 0600u);
    AclUser user;
    ASSERT_TRUE(FindAclUser(ws, "operator", &user));
    EXPECT_STREQ(user.Group, "administrator");
    EXPECT_NE(Events().find("ACL record of user 'operator' does not match its check text"), std::string::npos);
    // The walk ends at the record whose size is 0.
    EXPECT_EQ(ws->AclCount, 2u);
    EXPECT_FALSE(FindAclUser(ws, "hidden", nullptr));
}

TEST_F(UserAccounts, RightsComeFromTheRequestsGroup) {
    WEXOIsapiProperty property = {};
    property.Name = const_cast<char*>("settings");
    property.ReadAccess = 2;
    property.WriteAccess = 4;
    const struct {
        const char* group;
        uint32_t rights;
    } cases[] = {
        {"user", 0x80000001u},     {"administrator", 0x80000003u}, {"anonymous", 0x80000000u},
        {"OPERATOR", 0x80000001u}, {"Administrator", 0x80000003u}, {"login in progress...", 0x80000000u},
        {"", 0x80000000u},         {"nobody", 0x80000000u},
    };
    RequestRecord request(ws, "/test/page", "");
    for (const auto& c : cases) {
        std::snprintf(request->UserGroup, sizeof request->UserGroup, "%s", c.group);
        uint32_t rights = 0;
        TzkWexoGetAccessRights(request.get(), &property, &rights);
        EXPECT_EQ(rights, c.rights) << c.group;
    }
    property.ReadAccess = 0;  // nobody reads
    std::snprintf(request->UserGroup, sizeof request->UserGroup, "%s", "administrator");
    uint32_t rights = 0;
    TzkWexoGetAccessRights(request.get(), &property, &rights);
    EXPECT_EQ(rights, 0x80000002u);
}

TEST_F(UserAccounts, OnlyAnAdministratorChangesAPasswordAndTheCheckTextFollows) {
    WriteAcl({AclRecord("administrator", "administrator", HashOf("administrator", "a")),
              AclRecord("operator", "operator", HashOf("operator", "o"))});
    std::string fresh = HashOf("operator", "new");
    // Without a session, and as an operator, the change is refused.
    RequestRecord nobody(ws, "/CIMOM", "");
    EXPECT_EQ(ChangeUserPassword(nobody.get(), "operator", fresh.c_str()), 0);
    auto session = Send("");
    RequestRecord& asOperator = *session;
    std::snprintf(asOperator->User->UserGroup, sizeof asOperator->User->UserGroup, "%s", "operator");
    EXPECT_EQ(ChangeUserPassword(asOperator.get(), "operator", fresh.c_str()), 0);
    EXPECT_NE(Events().find("Password Change Failed: for user 'operator'\nfrom 127.0.0.1"), std::string::npos);
    // An administrator's change is written with a new check text.
    std::snprintf(asOperator->User->UserGroup, sizeof asOperator->User->UserGroup, "%s", "administrator");
    EXPECT_EQ(ChangeUserPassword(asOperator.get(), "operator", "not a hash"), 0);
    EXPECT_EQ(ChangeUserPassword(asOperator.get(), "operator", fresh.c_str()), 1);
    EXPECT_NE(Events().find("Password Change Succeeded: for user 'operator'"), std::string::npos);
    std::string before = Events();
    TzkWexoReadACL(ws);
    EXPECT_EQ(Events(), before);  // no record fails its check
    AclUser user;
    ASSERT_TRUE(FindAclUser(ws, "operator", &user));
    EXPECT_EQ(std::string(user.PasswordHash), fresh);
    EXPECT_EQ(Mode(scratch.File(AclFileName)), 0600u);
}

TEST_F(UserAccounts, APasswordChangeWithoutAFileStartsFromTheDefaultUsers) {
    TzkWexoReadACL(ws);
    auto session = Send("");
    std::snprintf((*session)->User->UserGroup, sizeof(*session)->User->UserGroup, "%s", "administrator");
    std::string hash = HashOf("administrator", "first");
    EXPECT_EQ(ChangeUserPassword(session->get(), "administrator", hash.c_str()), 1);
    EXPECT_EQ(FileBytes(scratch.File(AclFileName)).size(), 25u + 5u * 266u);
    TzkWexoReadACL(ws);
    AclUser user;
    ASSERT_TRUE(FindAclUser(ws, "administrator", &user));
    EXPECT_EQ(std::string(user.PasswordHash), hash);
    ASSERT_TRUE(FindAclUser(ws, "user", &user));
    EXPECT_STREQ(user.PasswordHash, "");
}

// A change the file cannot take (its disk full) is not made: the table,
// the file and the absent table of a server without one stay as they
// were, and the failure names the file and its cause; with room again the
// same change is made.
TEST_F(UserAccounts, AChangeTheFileCannotTakeIsNotMade) {
    const std::string path = scratch.File(AclFileName);
    const std::string fresh = HashOf("operator", "new");
    auto session = Send("");
    std::snprintf((*session)->User->UserGroup, sizeof(*session)->User->UserGroup, "%s", "administrator");
    for (bool withFile : {true, false}) {
        SCOPED_TRACE(withFile ? "a file of accounts" : "no file yet");
        if (withFile)
            WriteAcl({AclRecord("administrator", "administrator", HashOf("administrator", "a")),
                      AclRecord("operator", "operator", HashOf("operator", "o"))});
        else
            std::remove(path.c_str());
        TzkWexoReadACL(ws);
        const std::string before = FileBytes(path);
        // 1, 2: a change said to be made; 4: the table changed; 8: the
        // failure not told.
        int status = ExitStatusWithFileRoom(1, [&] {
            int changed = ChangeUserPassword(session->get(), "operator", fresh.c_str());
            changed += SetAclPasswordHash(ws, "operator", true, fresh.c_str()) ? 2 : 0;
            AclUser user;
            bool kept = withFile ? FindAclUser(ws, "operator", &user) && fresh != user.PasswordHash
                                 : ws->AclTable == nullptr;
            std::string failure = TakeAclStoreFailure();
            bool told = failure == path + ": " + std::strerror(EFBIG);
            return changed | (kept ? 0 : 4) | (told ? 0 : 8);
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(FileBytes(path), before);
        EXPECT_TRUE(TemporaryCopies(scratch.path).empty());

        EXPECT_EQ(ChangeUserPassword(session->get(), "operator", fresh.c_str()), 1);
        EXPECT_EQ(TakeAclStoreFailure(), "");
        TzkWexoReadACL(ws);
        AclUser user;
        ASSERT_TRUE(FindAclUser(ws, "operator", &user));
        EXPECT_EQ(std::string(user.PasswordHash), fresh);
    }
}

// No copy of the file, with its hashes, outlives a write: a write that
// fails removes its copy, and the copies that processes ended in the middle
// of a write left are removed when the file is read (at the start).
TEST_F(UserAccounts, NoCopyOfTheFileOutlivesAWriteThatFailedOrWasCutShort) {
    WriteAcl({AclRecord("administrator", "administrator", HashOf("administrator", "a"))});
    const std::string path = scratch.File(AclFileName);
    const std::string before = FileBytes(path);
    const std::string bytes = before + std::string(1000, 'x');

    EXPECT_EQ(WriteInChild(path, bytes, false), 1);
    EXPECT_TRUE(TemporaryCopies(scratch.path).empty());
    EXPECT_EQ(FileBytes(path), before);

    EXPECT_EQ(WriteInChild(path, bytes, true), 2);
    ASSERT_EQ(TemporaryCopies(scratch.path).size(), 1u);
    EXPECT_EQ(FileBytes(path), before);

    // A copy of an earlier version (a plain unique name) that holds the
    // file's signature goes too; a copy of a running process, and other
    // files, stay.
    const std::string running = std::to_string(getpid()) + "-0123ABCF.tmp";
    std::ofstream(scratch.File("0123ABCD.tmp"), std::ios::binary) << before;
    std::ofstream(scratch.File("0123ABCE.tmp")) << "some other text";
    std::ofstream(scratch.File("notes.tmp"), std::ios::binary) << before;
    std::ofstream(scratch.File(running), std::ios::binary) << before;
    TzkWexoReadACL(ws);
    std::vector<std::string> expected = {"0123ABCE.tmp", running, "notes.tmp"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TemporaryCopies(scratch.path), expected);
    AclUser user;
    EXPECT_TRUE(FindAclUser(ws, "administrator", &user));
}

}  // namespace
