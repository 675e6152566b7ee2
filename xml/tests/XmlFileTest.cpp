/*
 * Saves, loads and removes XML documents in real files and checks both the results returned and
 * the bytes left on disk. Fixture tests work on one path inside a scratch directory, and Read and
 * Write bypass XmlObject, so raw file text can be prepared and compared. In the LoadFromFile calls
 * the two flags choose scrambled input and the index form, and the last number picks a top-level
 * element counted from 0, with -1 for no choice. The last test forks a writer and kills it to look
 * at what an interrupted save leaves.
 */
#include "testsupport/ScratchDir.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as an empty string, because the iterator is then at its end
// from the start.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the old content; the temporary stream closes at the end of the statement, so the text
// is on file before the next call reads it.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class XmlFileTest : public ::testing::Test {
protected:
    // Must stay declared before `file`, whose initialiser calls it.
    ScratchDir dir;
    std::string file = dir.File("doc.xml");
};

TEST_F(XmlFileTest, SaveWritesTheDeclarationAndLoadsBack) {
    XmlObject a;
    a.SetTag("a");
    ASSERT_TRUE(a.SaveToFile(file, false));
    EXPECT_EQ(Read(file), "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<a/>\n");
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions given to a newly created file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    XmlObject back;
    // A tag set beforehand shows that loading replaces what the element held.
    back.SetTag("old");
    ASSERT_TRUE(back.LoadFromFile(file, false, false, -1));
    EXPECT_EQ(back.GetTag(), "a");
    EXPECT_EQ(back.GetXmlAttributeValue("encoding", ""), "Shift_JIS");
}

TEST_F(XmlFileTest, ReplacingKeepsPermissionsAndLeavesNoTemporaryFiles) {
    Write(file, "<old/>");
    // 0644 differs from the 0600 of a new file, so the check below can tell a kept mode from a
    // fresh one.
    chmod(file.c_str(), 0644);
    XmlObject a("<new/>");
    ASSERT_TRUE(a.SaveToFile(file, false));
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(XmlFileTest, ScrambledRoundTrip) {
    XmlObject tree(
        "<root><child name='x'>some text that is longer than the key, longer than sixty-seven "
        "bytes</child></root>");
    ASSERT_TRUE(tree.SaveToFile(file, true));
    EXPECT_EQ(Read(file).find("<root>"), std::string::npos);
    XmlObject back;
    ASSERT_TRUE(back.LoadFromFile(file, true, false, -1));
    EXPECT_EQ(back.GetXmlString(), tree.GetXmlString());
    XmlObject plain;
    EXPECT_THROW(plain.LoadFromFile(file, false, false, -1), std::runtime_error);
}

TEST(Scrambling, KeyCyclesEverySixtySevenBytes) {
    // 140 is 2 * 67 + 6, so indexes 0, 67 and 134 all meet the same key byte.
    std::string text(140, 'A');
    XmlObject::encrypt(&text[0]);
    EXPECT_EQ(text[67], text[0]);
    EXPECT_EQ(text[134], text[0]);
    // Rules out a key of one repeated byte, which would turn 67 equal letters into 67 equal bytes.
    EXPECT_NE(text.substr(0, 67), std::string(67, text[0]));
    XmlObject::decrypt(&text[0]);
    EXPECT_EQ(text, std::string(140, 'A'));
}

TEST_F(XmlFileTest, IndexFiles) {
    Write(file, "<r n='1'><x/></r>\n<r n='2'/>\n");
    XmlObject list;
    ASSERT_TRUE(list.LoadFromFile(file, false, true, -1));
    EXPECT_EQ(list.GetTag(), "xmlIndex");
    ASSERT_EQ(list.GetNumberOfObjects(), 2u);
    EXPECT_EQ(list.GetObjectAt(0)->GetAttributeValue("n", ""), "1");
    // The index form keeps an element's attributes but not its children: `<x/>` is dropped here,
    // while the full load of element 0 below has it.
    EXPECT_EQ(list.GetObjectAt(0)->GetNumberOfObjects(), 0u);
    EXPECT_EQ(list.GetObjectAt(1)->GetAttributeValue("n", ""), "2");

    XmlObject one;
    ASSERT_TRUE(one.LoadFromFile(file, false, true, 1));
    ASSERT_EQ(one.GetNumberOfObjects(), 1u);
    EXPECT_EQ(one.GetObjectAt(0)->GetAttributeValue("n", ""), "2");

    XmlObject second;
    ASSERT_TRUE(second.LoadFromFile(file, false, false, 1));
    EXPECT_EQ(second.GetAttributeValue("n", ""), "2");
    XmlObject first;
    ASSERT_TRUE(first.LoadFromFile(file, false, false, 0));
    EXPECT_EQ(first.GetNumberOfObjects(), 1u);

    XmlObject none;
    EXPECT_FALSE(none.LoadFromFile(file, false, false, 2));
    EXPECT_FALSE(none.LoadFromFile(file, false, true, 2));
    // A failed index load still leaves the empty wrapper element behind.
    EXPECT_EQ(none.GetTag(), "xmlIndex");
    EXPECT_EQ(none.GetNumberOfObjects(), 0u);

    EXPECT_TRUE(XmlObject::RemoveFromFile(file, 0, false));
    // The line end after the removed element goes too, and the single quotes of the rest survive,
    // where the writer would put double ones.
    EXPECT_EQ(Read(file), "<r n='2'/>\n");
    EXPECT_FALSE(XmlObject::RemoveFromFile(dir.File("missing.xml"), 0, false));
}

TEST_F(XmlFileTest, RemovePastTheEndLeavesTheFile) {
    Write(file, "<r/><s/>");
    EXPECT_FALSE(XmlObject::RemoveFromFile(file, 5, false));
    EXPECT_EQ(Read(file), "<r/><s/>");
}

TEST_F(XmlFileTest, MissingEmptyAndUnwritableFiles) {
    XmlObject e("<keep/>");
    EXPECT_FALSE(e.LoadFromFile(dir.File("missing.xml"), false, false, -1));
    Write(file, "");
    EXPECT_FALSE(e.LoadFromFile(file, false, false, -1));
    // The explicit length keeps the leading zero byte; without it the string would be empty and
    // repeat the case above.
    Write(file, std::string("\0<a/>", 5));
    EXPECT_FALSE(e.LoadFromFile(file, false, false, -1));
    EXPECT_EQ(e.GetTag(), "keep");
    // Blanks alone are not an empty file: they reach the parser, which throws instead of returning
    // false.
    Write(file, "   \n");
    EXPECT_THROW(e.LoadFromFile(file, false, false, -1), std::runtime_error);

    EXPECT_FALSE(e.SaveToFile(dir.File("no/such/dir.xml"), false));
}

// A writer killed while it saves never leaves a cut or mixed file behind.
TEST_F(XmlFileTest, KilledWriterLeavesTheOldOrTheNewDocument) {
    XmlObject small("<old/>");
    ASSERT_TRUE(small.SaveToFile(file, false));
    std::string oldText = Read(file);

    XmlObject big;
    big.SetTag("big");
    XmlObject child;
    child.SetTag("entry");
    child.SetContent(std::string(200, 'x'));
    // At least 4,000,000 bytes of content, so that a save takes long enough to be interrupted.
    for (int i = 0; i < 20000; ++i)
        big.AddObject(child);
    std::string newText = big.GetXmlString();

    for (int round = 0; round < 5; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child never leaves this loop, so it cannot run on into the rest of the test
            // program.
            for (;;)
                big.SaveToFile(file, false);
        }
        // Waits 20 ms in the first round up to 48 ms in the last, to strike at different moments
        // of a save.
        usleep(20000 + round * 7000);
        kill(pid, SIGKILL);
        int status;
        // Once the child is reaped nothing writes any more, so the read below sees a settled file.
        waitpid(pid, &status, 0);
        std::string seen = Read(file);
        EXPECT_TRUE(seen == oldText || seen == newText) << "size " << seen.size();
    }
}

}  // namespace
