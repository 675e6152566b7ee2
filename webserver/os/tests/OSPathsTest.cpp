// Path splitting and joining on caller buffers, and paths kept below
// their roots.
#include "webserver/os/OSPathRoot.h"
#include "webserver/os/OSPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An aggregate, so that a table row can list the four expected parts and the answer in braces.
struct Split {
    std::string drive, directory, name, extension;
    int answer;
};

// The buffers start uninitialised, so this relies on OSSplitPath terminating all four, absent
// parts included. The sizes go in as capacities; what comes back in them is not looked at here.
Split SplitWhole(const char* path) {
    char drive[64], directory[64], name[64], extension[64];
    int sizes[4] = {64, 64, 64, 64};
    int answer = OSSplitPath(path, drive, &sizes[0], directory, &sizes[1], name, &sizes[2], extension, &sizes[3]);
    return {drive, directory, name, extension, answer};
}

TEST(OSSplitPath, SplitsIntoDriveDirectoryNameAndExtension) {
    // A network path counts server and share together as the drive. The extension starts at the
    // last dot of the name, so "file.tar.gz" gives ".gz", while the dot in "dir.d/noext" belongs
    // to the directory and gives none.
    const struct {
        const char* path;
        Split expected;
    } cases[] = {
        // The last backslash ends the directory even before a later slash.
        {"C:\\dir\\sub/file.tar.gz", {"C:", "\\dir\\", "sub/file.tar", ".gz", 1}},
        {"//server/share/dir/file.txt", {"//server/share", "/dir/", "file", ".txt", 1}},
        {"\\\\server\\share\\dir\\file.txt", {"\\\\server\\share", "\\dir\\", "file", ".txt", 1}},
        {"//server/share", {"//server/share", "", "", "", 1}},
        {"/var/log/TZKWEXD.LOG", {"", "/var/log/", "TZKWEXD", ".LOG", 1}},
        {"dir.d/noext", {"", "dir.d/", "noext", "", 1}},
        {"trailing/", {"", "trailing/", "", "", 1}},
        {"trailing\\", {"", "trailing\\", "", "", 1}},
        {"name.", {"", "", "name", ".", 1}},
        {"", {"", "", "", "", 1}},
    };
    for (const auto& c : cases) {
        Split got = SplitWhole(c.path);
        EXPECT_EQ(got.drive, c.expected.drive) << c.path;
        EXPECT_EQ(got.directory, c.expected.directory) << c.path;
        EXPECT_EQ(got.name, c.expected.name) << c.path;
        EXPECT_EQ(got.extension, c.expected.extension) << c.path;
        EXPECT_EQ(got.answer, c.expected.answer) << c.path;
    }
}

TEST(OSSplitPath, APartThatDoesNotFitStaysEmptyAndGivesItsSize) {
    // The buffers are filled beforehand to show that a part that does not fit is emptied, not left
    // as it was. "/abc/" needs 5 characters and a terminator, 6 in all, against a capacity of 5.
    // The name still arrives, but the answer is 0.
    char directory[5] = "xxxx", name[16] = "xx";
    int directorySize = sizeof directory, nameSize = sizeof name;
    EXPECT_EQ(OSSplitPath("/abc/file", nullptr, nullptr, directory, &directorySize, name, &nameSize, nullptr, nullptr),
              0);
    EXPECT_STREQ(directory, "");
    EXPECT_EQ(directorySize, 6);
    EXPECT_STREQ(name, "file");
    EXPECT_EQ(nameSize, 5);

    // A capacity of 0 is never written to; a part that is absent does not fail.
    char untouched[2] = "u";
    int zero = 0, one = 1;
    char extension[1];
    // "a/b" has no drive, so its buffer of capacity 0 loses nothing and the call succeeds; the
    // size becomes 1, for the terminator alone. The empty extension fits its single byte exactly.
    EXPECT_EQ(OSSplitPath("a/b", untouched, &zero, nullptr, nullptr, nullptr, nullptr, extension, &one), 1);
    EXPECT_STREQ(untouched, "u");
    EXPECT_EQ(zero, 1);
    EXPECT_STREQ(extension, "");

    // Without a size the buffer is taken to be large enough.
    char whole[64];
    EXPECT_EQ(OSSplitPath("/a/b.c", nullptr, nullptr, whole, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_STREQ(whole, "/a/");
    // A null path is a failure, unlike the empty path, which splits into four empty parts.
    EXPECT_EQ(OSSplitPath(nullptr, nullptr, nullptr, whole, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(OSMakePath, AppendsThePartsThatFitInOrder) {
    const struct {
        // `capacity` goes in and `size` comes out through the same argument. The size is that of
        // the whole path with its terminator, even if parts were left out: 2 + 5 + 4 + 4 + 1 = 16.
        // With capacity 10, drive and directory reach 7, and the name would make 11, so it is
        // dropped.
        int capacity;
        const char* drive;
        const char* directory;
        const char* name;
        const char* extension;
        const char* result;
        int size;
        int answer;
    } cases[] = {
        {10, "C:", "\\dir\\", "file", ".txt", "C:\\dir\\", 16, 0},
        {64, "C:", "\\dir\\", "file", ".txt", "C:\\dir\\file.txt", 16, 1},
        {15, "C:", "\\dir\\", "file", ".txt", "C:\\dir\\file", 16, 0},  // the total must stay below the capacity
        {64, nullptr, "/d/", nullptr, ".x", "/d/.x", 6, 1},
        // Once a part does not fit, a shorter later one is not appended either.
        {6, nullptr, "/d/", "longname", ".x", "/d/", 14, 0},
    };
    for (const auto& c : cases) {
        // Old content shows that the path is started afresh and not appended to what the buffer
        // held.
        char result[64] = "junk";
        int size = c.capacity;
        EXPECT_EQ(OSMakePath(result, &size, c.drive, c.directory, c.name, c.extension), c.answer) << c.result;
        EXPECT_STREQ(result, c.result);
        EXPECT_EQ(size, c.size) << c.result;
    }
    char result[64];
    // Without a size the path is built in full, yet the answer is still 0.
    EXPECT_EQ(OSMakePath(result, nullptr, "C:", "/d/", "n", ".e"), 0);
    EXPECT_STREQ(result, "C:/d/n.e");
    EXPECT_EQ(OSMakePath(nullptr, nullptr, "C:", nullptr, nullptr, nullptr), 0);
}

TEST(OSPathRoot, APathStaysBelowItsRootOnceItsDotsAreResolved) {
    const std::string root = "/base/homepage";
    // Whole components are compared, not text: "/base/homepage2/x" begins with the root's
    // characters but lies outside. The root itself counts as within.
    // "/base/homepage/a/../../session.key" resolves to "/base/session.key" and is refused.
    const struct {
        std::string path;
        bool within;
    } cases[] = {
        {"/base/homepage/tzkopts.frm", true},
        {"/base/homepage/ENG/diagnostics/x.htm", true},
        {"/base/homepage/./a/../b.htm", true},
        {"/base/homepage", true},
        {"/base/homepage/", true},
        {"/base/homepage/../file.pem", false},
        {"/base/homepage/..", false},
        {"/base/homepage/../", false},
        {"/base/homepage/a/../../session.key", false},
        {"/base/homepage/../homepage2/x", false},
        {"/base/homepage2/x", false},
        {"/base/homepag", false},
        {"/base/TZKWEXD.ACL", false},
        {"/etc/passwd", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OSPathWithinRoot(c.path, root), c.within) << c.path;
    // The root is normalised like the path: a trailing slash, a doubled slash or a "." in it makes
    // no difference.
    EXPECT_TRUE(OSPathWithinRoot("/base/homepage/x", "/base/homepage/"));
    EXPECT_TRUE(OSPathWithinRoot("/base//homepage/x", "/base/./homepage"));
    // An empty root contains nothing; it is not taken for "/".
    EXPECT_FALSE(OSPathWithinRoot("/base/x", ""));
    EXPECT_TRUE(OSPathWithinRoot("/x", "/"));
    // The parent of "/" is "/" itself, so this resolves to "/x".
    EXPECT_TRUE(OSPathWithinRoot("/../x", "/"));
    EXPECT_FALSE(OSPathWithinRoot("base/homepage/x", root));
    const char withNul[] = "/base/homepage/x\0/../../y";
    // The explicit length keeps the bytes after the NUL. Cut at the NUL the path would be
    // "/base/homepage/x" and pass; read in full it climbs to "/base/y".
    EXPECT_FALSE(OSPathWithinRoot(std::string(withNul, sizeof withNul - 1), root));
}

// The names an archive, a markup or a translation gives, taken below the
// directory they are used in: the same rule.
TEST(OSPathRoot, ARelativeNameStaysBelowItsDirectory) {
    // What counts is whether the name ever climbs above its start: "a/../b.htm" goes down one,
    // back up and down again, while "a/../../x" ends one level above. A "." changes nothing, and
    // empty or absolute names are refused.
    const struct {
        const char* name;
        bool below;
    } cases[] = {
        {"page.htm", true},    {"ENG/x/page.htm", true},  {"a/../b.htm", true}, {"./a", true},
        {"", false},           {"/etc/passwd", false},    {"..", false},        {"../x", false},
        {"a/../../x", false},  {"a/b/../../../x", false}, {"./../x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OSRelativePathStaysBelow(c.name), c.below) << c.name;
}

}  // namespace
