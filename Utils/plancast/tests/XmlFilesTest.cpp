// Reading and writing XML files: what gives null, an empty document or an
// error, replacement of an existing file, its mode, and the scrambling.
#include "testsupport/ScratchDir.h"
#include "Utils/plancast/lib/XmlFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace xml;

namespace {

// Checks the functions that move XML between files and documents, on real files in a scratch
// directory made anew in each test that needs one. Reading hands back a document that the caller
// must delete, gives null where there is no text to parse, and throws on malformed text. Writing
// reports failure by its result, and its output is checked through FileText, which returns the raw
// bytes so that no parser stands between the file and the comparison. The scrambling is tried on
// strings first and then through a write and a read.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PlancastXmlFiles, ReadGivesNullEmptyOrTheDocument) {
    ScratchDir dir;
    EXPECT_EQ(ReadXmlFile(dir.File("missing.xml"), false), nullptr);
    EXPECT_EQ(ReadXmlFile(dir.Write("empty.xml", ""), false), nullptr);
    // A directory can be opened for reading on Linux and fails only when it is read, so a
    // successful open alone must not count as success.
    EXPECT_EQ(ReadXmlFile(dir.path, false), nullptr);

    // A file of blanks differs from a file of no bytes: it gives a document, but one without a
    // root element.
    std::unique_ptr<XmlDocument> blanks(ReadXmlFile(dir.Write("blanks.xml", " \n\t \n"), false));
    ASSERT_NE(blanks, nullptr);
    EXPECT_EQ(blanks->GetTagname(), "");
    EXPECT_EQ(blanks->GetNumberOfNestedObjects(), 0u);

    // Kept as an array because a string made from a plain literal would end at the embedded null.
    // The size less one leaves out the closing null but keeps the inner one, where the parser must
    // stop: the ignored element is missing from the result.
    const char text[] = "<?xml version='1.0'?>\n<r a='&lt;'><s>t</s></r>\0<ignored/>";
    std::string path = dir.Write("d.xml", std::string(text, sizeof text - 1));
    std::unique_ptr<XmlDocument> document(ReadXmlFile(path, false));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetFilename(), path);
    // The text read is gone; nothing points into it.
    EXPECT_EQ(document->GetParser().GetLineStr(), "");
    EXPECT_EQ(document->ToString(), "<?xml version=\"1.0\"?>\n<r a=\"&lt;\">\n  <s>t</s>\n</r>\n");
}

TEST(PlancastXmlFiles, ParseErrorNamesThePathGiven) {
    ScratchDir dir;
    std::string path = dir.Write("bad.xml", "<a>\n</b>");
    try {
        // The delete matters only if no error is thrown; it frees the document before the test is
        // failed.
        delete ReadXmlFile(path, false);
        FAIL() << "no error";
    } catch (const XmlParsingError& error) {
        EXPECT_STREQ(error.what(), "Wrong element tagname in close tag");
        EXPECT_EQ(error.GetFilename(), path);
        EXPECT_EQ(error.GetLine(), 2);
        EXPECT_EQ(error.GetLineText(), "</b>");
    }
}

// A daemon runs without standard input: its first file gets descriptor 0.
TEST(PlancastXmlFiles, ReadsAFileOpenedAsDescriptorZero) {
    ScratchDir dir;
    std::string path = dir.Write("zero.xml", "<zero/>");
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    // Opening a file returns the lowest free descriptor, so closing 0 makes the next open get it.
    // The file was written beforehand for that reason. Standard input is put back before the first
    // assertion that could leave the test early.
    close(0);
    std::unique_ptr<XmlDocument> document(ReadXmlFile(path, false));
    dup2(saved, 0);
    close(saved);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetTagname(), "zero");
}

// A replaced file keeps its mode; a new one is 0600.
TEST(PlancastXmlFiles, WriteReplacesTheFileKeepingItsMode) {
    ScratchDir dir;
    // Much longer than the new text, so old bytes left at the end would show in the comparison.
    std::string path = dir.Write("out.xml", std::string(5000, 'x'));
    // Differs from the 0600 of a new file, so a mode that was not carried over is noticed.
    chmod(path.c_str(), 0644);
    XmlDocument document;
    document.Parse(std::string("<?xml version='1.0' encoding='Shift_JIS'?><r q=\"it's\">a &amp; b</r>"), true);
    EXPECT_TRUE(WriteXmlFile(&document, path, false));
    const std::string expected = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<r q=\"it&apos;s\">a &amp; b</r>\n";
    EXPECT_EQ(FileText(path), expected);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    std::string fresh = dir.File("fresh.xml");
    EXPECT_TRUE(WriteXmlFile(&document, fresh, false));
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Nothing but the written files is left in the directory.
    int entries = 0;
    // A temporary file left by either write would raise the count above the two targets.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        entries += entry.is_regular_file();
    EXPECT_EQ(entries, 2);

    // Only a whole document can be written. An element or null gives false, as does a directory
    // that does not exist, and for the element no file is left behind.
    XmlElement element("e", "");
    EXPECT_FALSE(WriteXmlFile(&element, dir.File("element.xml"), false));
    EXPECT_FALSE(std::filesystem::exists(dir.File("element.xml")));
    EXPECT_FALSE(WriteXmlFile(nullptr, dir.File("null.xml"), false));
    EXPECT_FALSE(WriteXmlFile(&document, dir.File("no/such/dir.xml"), false));
}

TEST(PlancastXmlFiles, ScramblingRoundTripsAndRepeats) {
    const std::string plain = "<?xml version=\"1.0\"?>\n<profile name=\"a\">\n" + std::string(300, 'z') +
                              "\n</profile>\n";
    std::string once = plain;
    encrypt(once);
    EXPECT_EQ(once.size(), plain.size());
    EXPECT_NE(once, plain);
    std::string twice = plain;
    // The same text must scramble to the same bytes again, so nothing may carry over from the
    // first call.
    encrypt(twice);
    EXPECT_EQ(once, twice);
    std::string back = once;
    // decrypt gets a pointer without a length, so it has to rely on the null that ends the string.
    decrypt(&back[0]);
    EXPECT_EQ(back, plain);

    std::wstring wide = L"wide text \x263a";
    std::wstring scrambled = wide;
    encrypt(scrambled);
    EXPECT_NE(scrambled, wide);
    decrypt(&scrambled[0]);
    EXPECT_EQ(scrambled, wide);

    ScratchDir dir;
    XmlDocument document;
    document.Parse(std::string("<r a='1'><s/></r>"), true);
    std::string path = dir.File("scrambled.xml");
    ASSERT_TRUE(WriteXmlFile(&document, path, true));
    // Looks at the raw bytes: the start of the root tag must not be readable in the file.
    EXPECT_EQ(FileText(path).find("<r"), std::string::npos);
    std::unique_ptr<XmlDocument> read(ReadXmlFile(path, true));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ToString(), document.ToString());
}

TEST(PlancastXmlFiles, FileIsUnicodeOnlyForLittleEndianMark) {
    ScratchDir dir;
    // The length is given because the text holds nulls, which would otherwise cut it short after
    // three bytes.
    EXPECT_TRUE(FileIsUnicode(dir.Write("le.txt", std::string("\xff\xfe<\0a\0", 6))));
    EXPECT_FALSE(FileIsUnicode(dir.Write("be.txt", std::string("\xfe\xff\0<", 4))));
    // Half a mark is not a mark: a file of one byte must be handled without looking at a second.
    EXPECT_FALSE(FileIsUnicode(dir.Write("short.txt", "\xff")));
    EXPECT_FALSE(FileIsUnicode(dir.Write("plain.txt", "<a/>")));
    EXPECT_FALSE(FileIsUnicode(dir.File("missing.txt")));
}

}  // namespace
