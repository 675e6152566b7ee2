/*
 * Writes small XML catalogs into a scratch directory and checks what a translator makes of them.
 * From one base path AddCatalog reads a language file, such as app.fr.xml, and an error file, such
 * as app.err.xml; either may be absent. Initialize sets the language for the AddCatalog calls that
 * follow and drops the entries read before, so it comes ahead of them. The cross-reference tests
 * then follow an error from device class to test to message key, and from there to its caption,
 * code and repair text.
 */
#include "platform/jvrcommon/base/JvrError.h"
#include "testsupport/ScratchDir.h"
#include "xml/StringTranslator.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class StringTranslatorTest : public ::testing::Test {
protected:
    // The stream is a temporary, so the file is flushed and closed when the statement ends and
    // AddCatalog can read it at once.
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir.File(name)) << text; }
    std::string Base(const std::string& name) const { return dir.File(name); }

    ScratchDir dir;
    StringTranslator translator;
};

TEST_F(StringTranslatorTest, TranslatesPerLanguageAndFirstDefinitionWins) {
    // Hello is defined twice to show that the first value is kept. Empty has a value element
    // without text, while NoValue has no value element at all, and the two behave differently
    // below.
    Write("app.en.xml",
          "<catalog><e><key>Hello</key><value>Hello</value></e>"
          "<e><key>Hello</key><value>Second</value></e>"
          "<e><key>Empty</key><value></value></e>"
          "<e><key>NoValue</key></e></catalog>");
    // The value stands before its key here: the order inside an entry does not matter.
    Write("app.fr.xml", "<catalog><e><value>Bonjour</value><key>Hello</key></e></catalog>");
    Write("other.fr.xml", "<catalog><e><key>Hello</key><value>Salut</value><key>x</key></e></catalog>");

    translator.Initialize("fr");
    translator.AddCatalog(Base("app"));
    translator.AddCatalog(Base("other"));
    translator.AddCatalog(Base("app"));  // adding again changes nothing
    EXPECT_EQ(translator.GetLanguageCode(), "fr");
    EXPECT_EQ(translator.Translate("Hello"), "Bonjour");
    // A key without a translation comes back as the text, but with its apostrophe turned into a
    // backquote.
    EXPECT_EQ(translator.Translate("Missing key's text"), "Missing key`s text");

    // Starting again in English must drop Bonjour; if the French entry stayed, it would win as the
    // first definition.
    translator.Initialize("en");
    translator.AddCatalog(Base("app"));
    EXPECT_EQ(translator.Translate("Hello"), "Hello");
    // An empty value is a real translation and gives an empty text, whereas an entry without a
    // value is not stored, so its key comes back.
    EXPECT_EQ(translator.Translate("Empty"), "");
    EXPECT_EQ(translator.Translate("NoValue"), "NoValue");
    EXPECT_EQ(translator.FindTranslation("NoValue"), nullptr);
}

TEST_F(StringTranslatorTest, ALanguageCodeNamesNoOtherFile) {
    Write("app.en.xml", "<c><e><key>k</key><value>english</value></e></c>");
    Write("app.x.xml", "<c><e><key>k</key><value>elsewhere</value></e></c>");
    Write("app.err.xml", "<errors><message name='m'>M</message></errors>");
    // Codes holding a slash, a dot or a space load no catalog, so k stays untranslated, yet
    // GetLanguageCode still reports the code as it was given.
    for (const char* code : {"../app.en", "x/../en", "en.x", "e n"}) {
        translator.Initialize(code);
        translator.AddCatalog(Base("app"));
        EXPECT_EQ(translator.Translate("k"), "k") << code;
        EXPECT_EQ(translator.GetLanguageCode(), code);
    }
    translator.Initialize("en");
    translator.AddCatalog(Base("app"));
    EXPECT_EQ(translator.Translate("k"), "english");
}

// Initialize is not called, so the code is still empty and the name becomes app, a dot, nothing,
// then .xml.
TEST_F(StringTranslatorTest, EmptyLanguageCodeLooksForTwoDots) {
    Write("app..xml", "<c><e><key>k</key><value>v</value></e></c>");
    translator.AddCatalog(Base("app"));
    EXPECT_EQ(translator.Translate("k"), "v");
}

TEST_F(StringTranslatorTest, MalformedCatalogRaisesAndKeepsEarlierEntries) {
    Write("good.en.xml", "<c><e><key>k</key><value>v</value></e></c>");
    Write("good.err.xml", "<c><oops</c>");
    Write("bad.en.xml", "<c><e>");
    translator.Initialize("en");
    // The language file good.en.xml is sound and only good.err.xml is broken. The call throws, but
    // the entry for k remains in use.
    EXPECT_THROW(translator.AddCatalog(Base("good")), std::runtime_error);
    EXPECT_EQ(translator.Translate("k"), "v");
    EXPECT_THROW(translator.AddCatalog(Base("bad")), std::runtime_error);
}

class CrossReferenceTest : public StringTranslatorTest {
protected:
    // Loads the catalogs in an order that matters: comp defines the device class Memory first,
    // late defines it again, and vqt supplies the repair text only after comp has referred to its
    // key. The repair name replace is also declared twice, and the first key wins.
    void SetUp() override {
        Write("comp.err.xml",
              "<errors>"
              "<device class='Memory'><test name='Pattern'>"
              "<error message='bitFail' repair='replace' code='301'/>"
              "<error message='undeclared' code='302'/>"
              "</test></device>"
              "<message name='bitFail'>MSG_BIT_FAIL</message>"
              "<repair name='replace'>REPAIR_REPLACE</repair>"
              "<repair name='replace'>IGNORED</repair>"
              "<message name='empty'></message>"
              "</errors>");
        Write("comp.en.xml", "<c><e><key>MSG_BIT_FAIL</key><value>A memory bit failed</value></e></c>");
        Write("vqt.en.xml", "<c><e><key>REPAIR_REPLACE</key><value>Replace the module</value></e></c>");
        Write("late.err.xml", "<errors><device class='Memory'><test name='Other'/></device></errors>");
        translator.Initialize("en");
        // The component's error catalog names a repair key that the shared
        // catalog, added later, translates.
        translator.AddCatalog(Base("comp"));
        translator.AddCatalog(Base("late"));
        translator.AddCatalog(Base("vqt"));
    }
};

TEST_F(CrossReferenceTest, FillsCaptionCodeAndRepair) {
    // The caption starts as the message key. The lookup goes Memory, Pattern, then the error whose
    // message has that key, which gives code 301 and the repair; the details are not touched.
    JvrError error("MSG_BIT_FAIL", "details");
    translator.JvrErrorCrossRef(error, "Memory", "Pattern");
    EXPECT_EQ(error.GetCaption(), "A memory bit failed");
    EXPECT_EQ(error.GetErrorCode(), "301");
    EXPECT_EQ(error.GetRepairAction(), "Replace the module");
    EXPECT_EQ(error.GetDetails(), "details");
}

TEST_F(CrossReferenceTest, UnknownCasesLeaveTheErrorAlone) {
    struct Case {
        const char* caption;
        const char* deviceClass;
        const char* test;
    } cases[] = {
        {"MSG_BIT_FAIL", "Video", "Pattern"},
        {"MSG_BIT_FAIL", "Memory", "Other"},  // the later catalog's tests are not merged in
        {"bitFail", "Memory", "Pattern"},     // a message name is not a key
        {"msg_bit_fail", "Memory", "Pattern"},
    };
    for (const Case& c : cases) {
        JvrError error(c.caption, "d");
        // A marker value, so that a lookup that fails but still writes a code would be noticed.
        error.SetErrorCode("orig");
        translator.JvrErrorCrossRef(error, c.deviceClass, c.test);
        // MSG_BIT_FAIL does have a translation, but the caption stays the bare key when the
        // device, test or error is not found.
        EXPECT_EQ(error.GetCaption(), c.caption);
        EXPECT_EQ(error.GetErrorCode(), "orig");
        EXPECT_EQ(error.GetRepairAction(), "");
    }
    EXPECT_EQ(translator.FindDevice("Memory")->FindTest("Other"), nullptr);
}

TEST_F(CrossReferenceTest, BindingsAndUntranslatedKeys) {
    // The first member is the key and not the translated text.
    EXPECT_EQ(translator.FindErrorRepair("replace")->first, "REPAIR_REPLACE");
    // A message declared without a key is not stored.
    EXPECT_EQ(translator.FindErrorMessage("empty"), nullptr);
    const xmlerr::Test* test = translator.FindDevice("Memory")->FindTest("Pattern");
    ASSERT_NE(test, nullptr);
    // FindError looks by message key, not by the name bitFail that the error element uses.
    const xmlerr::Error* error = test->FindError("MSG_BIT_FAIL");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetRepair(), "Replace the module");

    // A message whose key no catalog supplies shows the key.
    translator.AddErrorMessage("lonely", "KEY_NOBODY_HAS");
    EXPECT_EQ(translator.FindErrorMessage("lonely")->first, "KEY_NOBODY_HAS");
    // A null repair is allowed and reads as an empty text.
    xmlerr::Error waiting(translator.FindErrorMessage("lonely"), nullptr, "");
    EXPECT_EQ(waiting.GetMessage(), "KEY_NOBODY_HAS");
    EXPECT_EQ(waiting.GetRepair(), "");
}

// Translate and the error lookup treat an empty value differently: the first returns the empty
// text, while the second falls back to the key so that the caption is not blank.
TEST_F(StringTranslatorTest, EmptyValueShowsTheKeyInErrorMessages) {
    Write("a.en.xml", "<c><e><key>EMPTY</key><value/></e></c>");
    Write("a.err.xml",
          "<r><message name='m'>EMPTY</message>"
          "<device class='D'><test name='T'><error message='m' code='1'/></test></device></r>");
    translator.Initialize("en");
    translator.AddCatalog(Base("a"));
    EXPECT_EQ(translator.Translate("EMPTY"), "");
    JvrError error("EMPTY", "");
    translator.JvrErrorCrossRef(error, "D", "T");
    EXPECT_EQ(error.GetCaption(), "EMPTY");
    EXPECT_EQ(error.GetErrorCode(), "1");
}

}  // namespace
