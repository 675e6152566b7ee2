// Parts of the process component inside the test program: the numbers of
// the CMOS tests, the POST message table against the English catalog, the
// POST test's scan on CMOS images, and its stream.
#include "framework/tests/CallbackRecorder.h"
#include "tc/process/tests/ErrorDetails.h"
#include "tc/process/ProcessComponent.h"
#include "tc/process/ProcessTests.h"
#include "tc/process/StringTo.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "framework/tests/XmlTestHelpers.h"
#include "platform/jvrcommon/qhx.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>

namespace {

// Calls the component's classes directly: the conversion of text to numbers, the lookup of POST
// messages, the scan of the POST bytes and the saving of what it read. The PostRun fixture
// identifies a component's device and keeps a pointer to its PostByteTest. A test then writes a
// CMOS image into the profile, runs the PostByteTest and looks at the result and the bytes it
// kept. Changed CMOS goes to the state directory, which is why a new image also drops the copy
// there.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(StringToLong, TheTextChoosesItsBase) {
    // A leading 0x means hexadecimal and a leading 0 octal, so 0x70 is 7 * 16 = 112 and 010 is 8.
    // Reading stops at the first character that is no digit, as 63abc gives 63, and a text with no
    // digit at all is refused. The last text is refused because it does not fit a long.
    struct Case {
        const char* text;
        std::optional<long> number;  // none: no number, the run is refused
    } cases[] = {
        {"0x70", 112}, {"010", 8},  {"63abc", 63}, {" -5", -5}, {"0X1F", 31},
        {"170", 170},  {"-1", -1},  {"256", 256},  {"0", 0},    {"+7", 7},
        {"", {}},      {"abc", {}}, {"  ", {}},    {"-", {}},   {"99999999999999999999", {}},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        if (c.number) {
            EXPECT_EQ(StringToLong(text), *c.number) << '"' << c.text << '"';
        } else {
            EXPECT_THROW(StringToLong(text), JvrError) << '"' << c.text << '"';
        }
    }
}

// Every message of the POST table has its key in the English catalog, and
// the codes without one of their own give the default.
TEST(PostMessages, EveryKeyIsInTheEnglishCatalog) {
    std::set<std::string> keys;
    XmlObject catalog(ReadBytes(CATALOG_SOURCE));
    for (const XmlObject* entry = catalog.BeginObjects(); entry != catalog.EndObjects(); ++entry)
        if (const XmlObject* key = entry->FindFirstMatch("key", ""))
            keys.insert(key->GetContent());
    int own = 0;
    // The counter is wider than the byte it stands for: an unsigned char would wrap from 255 to 0
    // and the loop would not end.
    for (unsigned code = 0; code <= 255; ++code) {
        std::string key = PostByteTest::MessageKey(static_cast<unsigned char>(code));
        EXPECT_EQ(keys.count(key), 1u) << code << " " << key;
        if (key != "Undefined Post Error")
            ++own;
    }
    // 90 of the 256 codes have a message of their own, so 166 fall to the default; a message added
    // to or dropped from the table changes this number.
    EXPECT_EQ(own, 90);
    struct Case {
        unsigned code;
        const char* key;
    } cases[] = {{0, "Undefined Post Error"},
                 {1, "Parity Check 1"},
                 {11, "201 Memory Error"},
                 {16, "304 Keyboard Or System Unit Error"},
                 {62, "1772 Secondary Disk Port Address Conflict"},
                 {63, "Undefined Post Error"},
                 {65, "Undefined Post Error"},
                 {66, "170 Expansion Device Not Responding"},
                 {89, "1789 Loose Cable Detected-Physical Drive"},
                 {90, "Undefined Post Error"},
                 {147, "Hood Lock Coil Is Not Connected"},
                 {176, "DDF Failure"},
                 {177, "206 Secondary Cache Controller Error"},
                 {240, "YRNA detected Cache Problem"},
                 {241, "Undefined Post Error"},
                 {255, "Undefined Post Error"}};
    for (const Case& c : cases)
        EXPECT_STREQ(PostByteTest::MessageKey(static_cast<unsigned char>(c.code)), c.key) << c.code;
}

// The component inside the test program as the library runs it: the
// process's component, its events going to the recorder, on a machine
// profile and a state directory of the test's own.
class PostRun : public ::testing::Test {
protected:
    void SetUp() override {
        TranslatorInitialize("en");
        CallbackRecorder::Reset();
        component.SetCallback(&CallbackRecorder::Callback);
        component.SetComponentName("checksys");
        pTestComponent = &component;
        component.ID();
        Device* device = *component.BeginDevices();
        // The device owns the test, so this pointer is good until PurgeDevices and has to be
        // fetched anew after each ID.
        test = dynamic_cast<PostByteTest*>(device->FindTest("PostByteTest"));
        ASSERT_NE(test, nullptr);
    }
    // The devices go while pTestComponent still points to the component; the pointer is then
    // cleared because the component is a member and dies with the fixture.
    void TearDown() override {
        component.PurgeDevices();
        pTestComponent = nullptr;
        TranslatorInitialize("");
    }

    // The CMOS image: bytes 0x38 to 0x3F as given, the rest 0.
    void WritePostArea(const std::vector<unsigned char>& area) {
        std::string image(256, '\0');
        for (size_t i = 0; i < area.size(); ++i)
            image[0x38 + i] = static_cast<char>(area[i]);
        profile.Write("cmos.bin", image);
        // CMOS bytes written by a run are kept in this file and read in place of the profile's
        // image. Left there, it would hide the image just written.
        std::filesystem::remove(state.File("cmos.bin"));
    }

    std::vector<int> PostArea() {
        std::vector<int> bytes;
        for (unsigned short index = 0x39; index <= 0x3E; ++index)
            bytes.push_back(qhxReadFlatCMOSByte(index));
        return bytes;
    }

    // The test's progress reports, between the framework's 0 at the start
    // and 100 at the end of the run.
    std::vector<int> ProgressSequence() {
        std::vector<int> sequence;
        for (const XmlObject& update : CallbackRecorder::Messages("diagUpdate"))
            if (Attr(update, "test") == "PostByteTest")
                sequence.push_back(std::stoi(Attr(update, "percentComplete")));
        // The trimmed copy below needs at least two entries. Reports of 0, 33, 100, 100 give {33,
        // 100}; a run without the framing 0 and 100 gives {-1}, which matches no expected
        // sequence.
        if (sequence.size() < 2 || sequence.front() != 0 || sequence.back() != 100)
            return {-1};
        return std::vector<int>(sequence.begin() + 1, sequence.end() - 1);
    }

    ScratchDir profile;
    ScratchDir state;
    ScopedEnv machine{"SENTRID_MACHINE", profile.path};
    ScopedEnv stateDirectory{"SENTRID_STATE_DIR", state.path};
    processTestComponent component;
    PostByteTest* test = nullptr;
};

// The area counts when 0x38 holds 0 and 0x3F holds 0xAA; otherwise the run passes and leaves it
// alone. The scan goes up from 0x39, passes over zeros, clears a 16 whatever ClearPostError says,
// and fails at the first other code. With {0, 16, 0, 147, ...} the 16 is cleared, the 147 at 0x3B
// is reported, and the kept bytes are {0, 0, 147, 0, 0, 0}.
TEST_F(PostRun, TheScanOfTheCmosArea) {
    // clang-format off
    struct Case {
        const char* what;
        std::vector<unsigned char> area;  // CMOS 0x38 .. 0x3F
        // None leaves the attribute out. TRUE, true and 1 clear the reported byte; yes, 0 and no
        // attribute leave it.
        std::optional<std::string> clear;
        const char* details;              // null: passes
        std::vector<int> after;           // CMOS 0x39 .. 0x3E afterwards
        // Bytes after the reported one stay 0, as the scan ends there: with 11 at 0x3A and 20 at
        // 0x3B, the 20 is not kept.
        std::vector<int> postBytes;
        std::vector<int> progress;
    } cases[] = {
        {"0x38 not 0", {1, 5, 5, 5, 5, 5, 5, 0xAA}, "1", nullptr, {5, 5, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 0},
         {33, 100}},
        {"0x3F not 0xAA", {0, 5, 5, 5, 5, 5, 5, 0xAB}, "1", nullptr, {5, 5, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 0},
         {33, 100}},
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0xAA}, std::nullopt, nullptr, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
         {33, 100}},
        {"16s are cleared and not reported", {0, 16, 0, 16, 0, 0, 0, 0xAA}, std::nullopt, nullptr,
         {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {33, 100}},
        {"TRUE clears the reported byte only", {0, 0, 11, 20, 0, 0, 0, 0xAA}, "TRUE", "201 Memory Error",
         {0, 0, 20, 0, 0, 0}, {0, 11, 0, 0, 0, 0}, {33}},
        {"1 clears", {0, 0, 11, 20, 0, 0, 0, 0xAA}, "1", "201 Memory Error", {0, 0, 20, 0, 0, 0},
         {0, 11, 0, 0, 0, 0}, {33}},
        {"yes does not clear", {0, 0, 11, 20, 0, 0, 0, 0xAA}, "yes", "201 Memory Error", {0, 11, 20, 0, 0, 0},
         {0, 11, 0, 0, 0, 0}, {33}},
        {"0 does not clear", {0, 0, 11, 20, 0, 0, 0, 0xAA}, "0", "201 Memory Error", {0, 11, 20, 0, 0, 0},
         {0, 11, 0, 0, 0, 0}, {33}},
        {"absent does not clear", {0, 0, 11, 20, 0, 0, 0, 0xAA}, std::nullopt, "201 Memory Error",
         {0, 11, 20, 0, 0, 0}, {0, 11, 0, 0, 0, 0}, {33}},
        {"16 then a real error, cleared", {0, 16, 0, 147, 0, 0, 0, 0xAA}, "true", "Hood Lock Coil Is Not Connected",
         {0, 0, 0, 0, 0, 0}, {0, 0, 147, 0, 0, 0}, {33}},
        {"code 64", {0, 64, 0, 0, 0, 0, 0, 0xAA}, std::nullopt, "Undefined Post Error", {64, 0, 0, 0, 0, 0},
         {64, 0, 0, 0, 0, 0}, {33}},
        {"code 250", {0, 0, 0, 0, 0, 0, 250, 0xAA}, std::nullopt, "Undefined Post Error", {0, 0, 0, 0, 0, 250},
         {0, 0, 0, 0, 0, 250}, {33}},
        {"code 240", {0, 240, 0, 0, 0, 0, 0, 0xAA}, std::nullopt, "YRNA detected Cache Problem",
         {240, 0, 0, 0, 0, 0}, {240, 0, 0, 0, 0, 0}, {33}},
        {"code 147", {0, 147, 0, 0, 0, 0, 0, 0xAA}, std::nullopt, "Hood Lock Coil Is Not Connected",
         {147, 0, 0, 0, 0, 0}, {147, 0, 0, 0, 0, 0}, {33}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // GoogleTest has run SetUp before the loop and runs TearDown after it, so the calls here
        // come on top of its own and both functions have to bear repetition.
        SetUp();  // a fresh device and test: postBytes start at 0
        WritePostArea(c.area);
        std::string command = "<runTest device='process0' test='PostByteTest' retries='2'" +
                              (c.clear ? " ClearPostError='" + *c.clear + "'" : std::string()) + "/>";
        XmlObject result = test->RunForResult(XmlObject(command));
        if (c.details) {
            EXPECT_EQ(Attr(result, "currentState"), "failed") << c.what << ": " << result.GetXmlString();
            const XmlObject* error = result.FindFirstMatch("error", "");
            // An ASSERT here would leave the function and skip the remaining cases, so the null
            // check is followed by an if.
            EXPECT_NE(error, nullptr) << c.what;
            if (error) {
                EXPECT_EQ(Attr(*error, "caption"), "BIOS reported error during last power up") << c.what;
                EXPECT_EQ(ErrorDetails(*error), c.details) << c.what;
            }
        } else {
            EXPECT_EQ(Attr(result, "currentState"), "passed") << c.what << ": " << result.GetXmlString();
        }
        EXPECT_EQ(PostArea(), c.after) << c.what;
        // This has to come before TearDown, which purges the device and the test with it.
        EXPECT_EQ(std::vector<int>(test->GetPostBytes(), test->GetPostBytes() + 6), c.postBytes) << c.what;
        EXPECT_EQ(ProgressSequence(), c.progress) << c.what;
        TearDown();
    }
}

// A failed signature leaves what the last run read.
TEST_F(PostRun, ABadSignatureKeepsTheFormerBytes) {
    WritePostArea({0, 0, 11, 0, 0, 0, 0, 0xAA});
    test->RunForResult(XmlObject(std::string("<runTest test='PostByteTest'/>")));
    // The first run kept {0, 11, 0, ...}, ending at the 11. Now 0x38 holds 1, so the scan does not
    // begin, and the kept bytes are neither replaced by the sevens nor set to zero.
    WritePostArea({1, 7, 7, 7, 7, 7, 7, 0xAA});
    EXPECT_EQ(Attr(test->RunForResult(XmlObject(std::string("<runTest test='PostByteTest'/>"))), "currentState"),
              "passed");
    EXPECT_EQ(std::vector<int>(test->GetPostBytes(), test->GetPostBytes() + 6), (std::vector<int>{0, 11, 0, 0, 0, 0}));
}

// The stream holds the count 6 and the six bytes after the framework's
// fields; a count above 6 is refused.
TEST_F(PostRun, StreamHoldsSixBytesAndRefusesMore) {
    WritePostArea({0, 3, 0, 0, 0, 0, 0, 0xAA});
    test->RunForResult(XmlObject(std::string("<runTest test='PostByteTest'/>")));
    ScratchDir files;
    std::string path = files.File("test.dat");
    {
        optstream out(path.c_str());
        out << static_cast<const Persistent*>(test);
    }
    std::string bytes = ReadBytes(path);
    // The length is given because the text holds zero bytes, at which a plain literal would end.
    // The ten bytes are the count 6 in four bytes, lowest first, and then the six kept bytes.
    std::string tail("\x06\0\0\0\x03\0\0\0\0\0", 10);
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);

    auto load = [&path]() {
        iptstream in(path.c_str());
        Persistent* object = nullptr;
        try {
            in >> object;
        } catch (...) {
            delete object;
            throw;
        }
        return std::unique_ptr<Persistent>(object);
    };
    // The pointer is taken out of the unique_ptr because the test may have been restored with its
    // device, which then deletes it; the unique_ptr would delete it a second time.
    Persistent* loaded = load().release();
    auto* restored = dynamic_cast<PostByteTest*>(loaded);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(std::vector<int>(restored->GetPostBytes(), restored->GetPostBytes() + 6),
              (std::vector<int>{3, 0, 0, 0, 0, 0}));
    if (Device* device = restored->GetDevice())
        delete device;  // with its tests, the restored one among them
    else
        delete restored;

    // A test of its own (no device), so that a refused read leaves nothing
    // behind: a fresh test streams six zeros.
    PostByteTest standalone(nullptr);
    {
        optstream out(path.c_str());
        out << static_cast<const Persistent*>(&standalone);
    }
    bytes = ReadBytes(path);
    std::string zeros("\x06\0\0\0\0\0\0\0\0\0", 10);
    ASSERT_EQ(bytes.substr(bytes.size() - zeros.size()), zeros);
    EXPECT_NE(load(), nullptr);
    // The count becomes 7 and seven bytes follow, so the data is as long as it claims: the limit
    // of six refuses it, not the end of the file.
    std::string tooMany = bytes.substr(0, bytes.size() - zeros.size()) + std::string("\x07\0\0\0", 4) +
                          std::string(7, '\x01');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << tooMany;
    EXPECT_THROW(load(), std::runtime_error);
}

}  // namespace
