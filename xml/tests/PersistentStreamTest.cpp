/*
 * Tests the binary object streams from both ends: exact bytes for the layout, and round trips for
 * what the bytes must carry. Most tests write through an optstream in an inner block, so that it
 * is destroyed before an iptstream reads the same file. Node is a small registered class whose
 * pointers form shared and cyclic graphs, and its ReadAndWrite serves both directions. Hand-made
 * byte strings cover the damaged files that a writer would not produce.
 */
#include "xml/Persistent.h"
#include "xml/PersistentClassRegistry.h"
#include "testsupport/ScratchDir.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// Reads through streambuf iterators, which keep whitespace bytes that formatted input would skip.
// A file that can't be opened gives an empty string.
std::string Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned so that those from 0x80 up don't become negative indexes:
    // 0xFE gives 15 and 14, hence "FE".
    for (unsigned char b : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A node of an object graph: a name, a pointer to a shared peer and a
// pointer back to its owner, to exercise back-references.
class Node : public Persistent {
public:
    std::string name;
    Node* peer = nullptr;
    Node* owner = nullptr;
    std::vector<std::string> notes;

    // The order of these calls is the stream layout for both reading and writing, so a field added
    // or moved here changes both together.
    void ReadAndWrite(ptstream& s, direction dir, unsigned) override {
        StreamField(s, dir, name);
        StreamPointer(s, dir, peer);
        StreamPointer(s, dir, owner);
        StreamField(s, dir, notes);
    }
    // Copies the pointers themselves, so the peers stay shared and are not cloned. An object of
    // another class gives null and changes nothing; the object itself is returned untouched.
    Persistent* CopyFromPointer(const Persistent* other) override {
        const Node* node = dynamic_cast<const Node*>(other);
        if (node && node != this) {
            name = node->name;
            peer = node->peer;
            owner = node->owner;
            notes = node->notes;
        }
        return const_cast<Node*>(node);
    }
    const char* GetRealClassName() const override { return "Node"; }
    Persistent* CreateCopy() const override { return new Node(*this); }
};

// Constructed before the tests run, so that the reader can create a Node from the class name in
// the stream.
ClassRegistrar<Node> NodeClassRegistrar;

class StreamTest : public ::testing::Test {
protected:
    ScratchDir dir;
    // Uses dir in its initialiser, so it must stay declared after it.
    std::string file = dir.File("objects.bin");
};

TEST_F(StreamTest, AttributeByPointerHasTheDocumentedLayout) {
    XmlAttribute attribute("a", "b");
    {
        optstream out(file.c_str());
        out << static_cast<const Persistent*>(&attribute);
        out << static_cast<const Persistent*>(&attribute);
    }
    // The first object is tag 03, index 0 in four bytes, the name length 0C (12) and
    // "XmlAttribute", four zero bytes, then "a" and "b", each behind a length of 1. The second
    // write of the same address is only tag 01 and index 0.
    EXPECT_EQ(Hex(Bytes(file)),
              "03 00 00 00 00 0C 00 00 00 58 6D 6C 41 74 74 72 69 62 75 74 65 "
              "00 00 00 00 01 00 00 00 61 01 00 00 00 62 "
              "01 00 00 00 00");

    iptstream in(file.c_str());
    XmlAttribute* first = nullptr;
    XmlAttribute* second = nullptr;
    in >> first >> second;
    ASSERT_NE(first, nullptr);
    // The back-reference yields the same object, not a copy, which is why a single delete follows.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetName(), "a");
    EXPECT_EQ(first->GetValue(), "b");
    delete first;
}

TEST_F(StreamTest, PrimitiveLayout) {
    {
        optstream out(file.c_str());
        out << -2 << 7u << 0x01020304UL << static_cast<unsigned short>(0x0506) << 'c'
            << static_cast<unsigned char>(0xFE) << true << false << std::string() << std::vector<std::string>()
            << static_cast<const Persistent*>(nullptr);
    }
    // Numbers are little-endian with fixed widths: the unsigned long takes four bytes, 04 03 02
    // 01, even where the type has eight. After the bools 01 and 00 come four zero bytes for the
    // empty string, four for the empty vector and a single 00 for the null pointer.
    EXPECT_EQ(Hex(Bytes(file)), "FE FF FF FF 07 00 00 00 04 03 02 01 06 05 63 FE 01 00 00 00 00 00 00 00 00 00 00");

    iptstream in(file.c_str());
    int i;
    unsigned u;
    unsigned long ul;
    unsigned short us;
    char c;
    unsigned char uc;
    bool t, f;
    // The string and the pointer below start with values that differ from the expected ones, so a
    // read that left them alone would be noticed.
    std::string empty = "x";
    std::vector<std::string> none;
    Node sentinel;
    Persistent* null = &sentinel;
    in >> i >> u >> ul >> us >> c >> uc >> t >> f >> empty >> none >> null;
    EXPECT_EQ(i, -2);
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(ul, 0x01020304UL);
    EXPECT_EQ(us, 0x0506);
    EXPECT_EQ(c, 'c');
    EXPECT_EQ(uc, 0xFE);
    EXPECT_TRUE(t);
    EXPECT_FALSE(f);
    EXPECT_EQ(empty, "");
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(null, nullptr);
    EXPECT_EQ(in.Remaining(), 0u);
}

TEST_F(StreamTest, AnyNonZeroBoolByteIsTrue) {
    WriteBytes(file, std::string("\x02", 1));
    iptstream in(file.c_str());
    bool b = false;
    in >> b;
    EXPECT_TRUE(b);
}

TEST_F(StreamTest, SharedAndCyclicPointersSurviveARoundTrip) {
    Node* root = new Node;
    root->name = "root";
    Node* left = new Node;
    left->name = "left";
    Node* right = new Node;
    right->name = "right";
    root->peer = left;
    left->owner = root;  // cycle back to the object being written
    left->peer = right;
    right->owner = root;
    right->peer = left;  // shared with root->peer
    root->owner = root;  // points at itself
    root->notes = {"x", "y"};
    {
        optstream out(file.c_str());
        // Only the root is written explicitly; left and right get into the file through the
        // pointers that lead to them.
        out << static_cast<const Persistent*>(root);
    }
    delete left;
    delete right;
    delete root;

    iptstream in(file.c_str());
    Node* back = nullptr;
    in >> back;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, "root");
    EXPECT_EQ(back->owner, back);
    ASSERT_NE(back->peer, nullptr);
    Node* l = back->peer;
    EXPECT_EQ(l->name, "left");
    EXPECT_EQ(l->owner, back);
    ASSERT_NE(l->peer, nullptr);
    Node* r = l->peer;
    EXPECT_EQ(r->name, "right");
    EXPECT_EQ(r->owner, back);
    EXPECT_EQ(r->peer, l);
    EXPECT_EQ(back->notes, (std::vector<std::string>{"x", "y"}));
    // A Node does not delete what it points to, so each object the reader created is deleted here
    // by hand, once.
    delete r;
    delete l;
    delete back;
}

TEST_F(StreamTest, ObjectFirstMetByPointerIsMergedIntoTheHeldOne) {
    // `holder.peer` is written first (by pointer), then the same object is
    // streamed as a member held by value: the reader ends with one object.
    struct Holder : Persistent {
        Node* peer = nullptr;
        Node member;
        void ReadAndWrite(ptstream& s, direction dir, unsigned) override {
            StreamPointer(s, dir, peer);
            if (dir == dirRead)
                dynamic_cast<iptstream&>(s) >> static_cast<Persistent&>(member);
            else
                dynamic_cast<optstream&>(s) << static_cast<const Persistent&>(member);
        }
        Persistent* CopyFromPointer(const Persistent*) override { return nullptr; }
        const char* GetRealClassName() const override { return "Holder"; }
        Persistent* CreateCopy() const override { return nullptr; }
    };
    Holder written;
    written.member.name = "member";
    written.peer = &written.member;
    {
        optstream out(file.c_str());
        out << static_cast<const Persistent&>(written);
    }
    Holder read;
    iptstream in(file.c_str());
    in >> static_cast<Persistent&>(read);
    // The pointer was read before the member existed in the stream, so it must have been
    // redirected to the member's own address when that arrived.
    EXPECT_EQ(read.peer, &read.member);
    EXPECT_EQ(read.member.name, "member");
}

TEST_F(StreamTest, ElementTreeRoundTrip) {
    XmlObject tree;
    tree.SetTag("survey");
    tree.SetAttribute("version", "2");
    tree.GetInstructions().push_back("<?xml-stylesheet href='a.xsl'?>");
    // The returned pointer is the element inside the tree, so the changes made through it below
    // become part of what is written.
    XmlObject* device = tree.AddObject(XmlObject());
    device->SetTag("device");
    device->SetContent("text & more");
    device->AddProperty("speed", "Speed", 5, xafLogical);
    // Adds a second device with the same contents, which lets the loop below expect the same
    // values at both positions.
    tree.AddObject(*device);
    {
        optstream out(file.c_str());
        out << static_cast<const Persistent&>(tree);
    }
    XmlObject back;
    iptstream in(file.c_str());
    in >> static_cast<Persistent&>(back);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(back.GetTag(), "survey");
    EXPECT_EQ(back.GetAttributeValue("version"), "2");
    EXPECT_EQ(back.GetXmlDeclaration().size(), tree.GetXmlDeclaration().size());
    EXPECT_EQ(back.GetInstructions(), tree.GetInstructions());
    ASSERT_EQ(back.GetNumberOfObjects(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        const XmlObject* d = back.GetObjectAt(i);
        // Parent and depth must describe the new tree: the parent is &back, not the tree that was
        // written.
        EXPECT_EQ(d->GetParentObject(), &back);
        EXPECT_EQ(d->GetDepth(), 1);
        EXPECT_EQ(d->GetContent(), "text & more");
        EXPECT_EQ(d->GetProperty("speed"), "5");
        // The property is held as a child element, here the device's first, so it lies one level
        // deeper, at depth 2.
        EXPECT_EQ(d->GetObjectAt(0)->GetParentObject(), d);
        EXPECT_EQ(d->GetObjectAt(0)->GetDepth(), 2);
    }
}

// Reading a vector keeps the elements already there, so a caller who wants only the streamed ones
// must start with an empty vector.
TEST_F(StreamTest, VectorReadAppends) {
    {
        optstream out(file.c_str());
        out << std::vector<std::string>{"c"};
    }
    std::vector<std::string> v{"a", "b"};
    iptstream in(file.c_str());
    in >> v;
    EXPECT_EQ(v, (std::vector<std::string>{"a", "b", "c"}));
}

// Lengths are given explicitly because the bytes contain zeros, at which a plain C string would
// end. The overlong string claims 0x7FFFFFFF bytes with two left in the file; its literal is split
// because "ab" would otherwise be read as part of the hex escape. The last case announces a name
// of five bytes and ends after one.
TEST_F(StreamTest, CorruptStreamsRaiseClearErrors) {
    struct Case {
        const char* label;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"tag 2 by pointer", std::string("\x02\0\0\0\0", 5), "Invalid byte value"},
        {"tag above 3", std::string("\x04", 1), "Invalid byte value"},
        {"tag from 0x80", std::string("\x80", 1), "Invalid byte value"},
        {"unknown back-reference", std::string("\x01\x05\0\0\0", 5), "Indexed object not found."},
        {"unregistered class", std::string("\x03\0\0\0\0\x03\0\0\0Foo\0\0\0\0", 16),
         "Attempting to stream ungegistered class: Foo"},
        {"empty file", "", "Unexpected end of object stream"},
        {"short index", std::string("\x03\0\0", 3), "Unexpected end of object stream"},
        {"string longer than the file",
         std::string("\x03\0\0\0\0\xff\xff\xff\x7f"
                     "ab",
                     11),
         "Unexpected end of object stream"},
        {"data cut short", std::string("\x03\0\0\0\0\x04\0\0\0Node\0\0\0\0\x05\0\0\0ab", 22),
         "Unexpected end of object stream"},
    };
    for (const Case& c : cases) {
        WriteBytes(file, c.bytes);
        iptstream in(file.c_str());
        // Starts null, so the delete after the catch is harmless when the read fails before an
        // object is handed over.
        Persistent* object = nullptr;
        try {
            in >> object;
            ADD_FAILURE() << c.label << ": no error";
        } catch (const std::runtime_error& e) {
            // Messages are compared in full, so rewording one in the library means changing it in
            // the table too.
            EXPECT_STREQ(e.what(), c.error) << c.label;
        }
        delete object;
    }
}

TEST_F(StreamTest, ReadFromMissingFileFails) {
    // Opening a missing file does not throw; the error appears at the first read.
    iptstream in(dir.File("missing.bin").c_str());
    int value;
    EXPECT_THROW(in >> value, std::runtime_error);
}

TEST_F(StreamTest, BoundedCStringRead) {
    {
        optstream out(file.c_str());
        out << std::string("abc") << std::string("abcdef");
    }
    iptstream in(file.c_str());
    // Five bytes hold "abc" and its terminator, but "abcdef" would need seven, so the second read
    // must throw instead of cutting the text.
    char buffer[5];
    in.ReadString(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_THROW(in.ReadString(buffer, sizeof buffer), std::runtime_error);
}

TEST_F(StreamTest, WrongStreamKindIsABadCast) {
    XmlAttribute attribute("a", "b");
    optstream out(file.c_str());
    // The direction decides which kind of stream is expected: dirRead needs an input stream, and
    // an optstream is none.
    EXPECT_THROW(attribute.ReadAndWrite(out, dirRead, 0), std::bad_cast);
}

}  // namespace
