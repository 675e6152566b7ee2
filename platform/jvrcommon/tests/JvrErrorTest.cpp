/*
 * Checks the XML that errors and warnings render to, how they are thrown and caught, and how an
 * entry point turns an exception into a reply. The XML tests fill an error, render it with GetXml
 * and parse the text again, so they compare parsed values and don't depend on how the text is
 * escaped or laid out. The last two tests throw: one catches an error as a warning, the other
 * sends exceptions through GuardedEntry. The tests share no state.
 */
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/EntryGuard.h"

#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <type_traits>

static_assert(!std::is_base_of<std::exception, JvrError>::value,
              "a handler for standard exceptions must not catch JvrError");
static_assert(!std::is_polymorphic<JvrError>::value, "the error classes have no virtual operations");

namespace {

// Parse takes a C string, so the text would end at an embedded NUL.
XmlObject Parsed(const std::string& text) {
    XmlObject element;
    element.Parse(text.c_str());
    return element;
}

}  // namespace

TEST(JvrError, XmlCarriesCaptionCodeDetailsAndRepair) {
    JvrError error("Memory Error", "Address 1000h");
    error.SetErrorCode("090001");
    error.SetRepairAction("Replace the DIMM");

    XmlObject element = Parsed(error.GetXml());
    EXPECT_EQ(element.GetTag(), "error");
    EXPECT_EQ(element.GetAttributeValue("errorCode"), "090001");
    EXPECT_EQ(element.GetAttributeValue("key"), "Memory Error");
    EXPECT_EQ(element.GetAttributeValue("caption"), "Memory Error");
    EXPECT_EQ(element.GetContent(), "Address 1000h");
    // ASSERT ends the test here, because the next lines use the child at index 0.
    ASSERT_EQ(element.GetNumberOfObjects(), 1u);
    EXPECT_EQ(element.GetObjectAt(0)->GetTag(), "repairAction");
    EXPECT_EQ(element.GetObjectAt(0)->GetContent(), "Replace the DIMM");
}

TEST(JvrError, XmlWithoutRepairHasNoChildAndNoDeclaration) {
    JvrError error("Mutex Locking Error", "");
    std::string text = error.GetXml();
    EXPECT_EQ(text.find("<?xml"), std::string::npos);

    XmlObject element = Parsed(text);
    // The second argument is the value for a missing attribute, so getting "" shows that errorCode
    // is present but empty.
    EXPECT_EQ(element.GetAttributeValue("errorCode", "absent"), "");
    EXPECT_EQ(element.GetNumberOfObjects(), 0u);
    EXPECT_EQ(element.GetContent(), "");
}

TEST(JvrError, MarkupInTheTextsSurvivesTheRoundTrip) {
    JvrError error("Can't read \"a\" & <b>", "x < y > z & 'q'");
    error.SetRepairAction("Check <cable> & \"plug\"");
    XmlObject element = Parsed(error.GetXml());
    EXPECT_EQ(element.GetAttributeValue("caption"), "Can't read \"a\" & <b>");
    EXPECT_EQ(element.GetContent(), "x < y > z & 'q'");
    EXPECT_EQ(element.GetObjectAt(0)->GetContent(), "Check <cable> & \"plug\"");
}

TEST(JvrError, WarningXmlHasAnEmptyCode) {
    JvrWarning warning("Low Fan Speed", "fan 2");
    XmlObject element = Parsed(warning.GetXml());
    EXPECT_EQ(element.GetTag(), "error");
    EXPECT_EQ(element.GetAttributeValue("errorCode", "absent"), "");
    EXPECT_EQ(element.GetAttributeValue("key"), "Low Fan Speed");
    EXPECT_EQ(element.GetContent(), "fan 2");
}

TEST(JvrError, ThrownByValueCaughtByReferenceKeepsItsFields) {
    try {
        JvrError error("Caption", "Details");
        error.SetErrorCode("1");
        // The handler names JvrWarning, a base of JvrError, and takes it by reference; by value it
        // would cut off the error code. The cast back is static because dynamic_cast needs a
        // polymorphic class.
        throw error;
    } catch (JvrWarning& caught) {
        EXPECT_EQ(caught.GetCaption(), "Caption");
        EXPECT_EQ(static_cast<JvrError&>(caught).GetErrorCode(), "1");
        return;
    }
}

// An entry point's error reply names what happened: no memory is told as
// such, any other exception by its message.
TEST(JvrError, AnEntryPointsErrorNamesAShortageOfMemory) {
    auto caption = [](auto thrower) {
        // Both callbacks must yield the same type, hence the explicit std::string for the body.
        // "none" would come back only if the thrower returned normally.
        return GuardedEntry(
            [&]() -> std::string {
                thrower();
                return "none";
            },
            [](const JvrError& error) { return error.GetCaption(); });
    };
    EXPECT_EQ(caption([] { throw std::bad_alloc(); }), "No memory is left");
    EXPECT_EQ(caption([] { throw std::runtime_error("broken"); }), "broken");
    EXPECT_EQ(caption([] { throw JvrError("Caption", "details"); }), "Caption");
}
