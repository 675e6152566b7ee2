// The explanations of the firmware's return codes: raised as the error's
// caption, never translated.
#include "platform/jvrcommon/base/JvrError.h"
#include "tc/storage/KpdBaseTest.h"
#include "testsupport/ScratchDir.h"
#include "xml/Translator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Hands back the caption so that a whole table can be compared as text. The details must be empty,
// because the explanation belongs in the caption.
std::string Raised(unsigned short code) {
    try {
        KpdBaseTest::ProcessKpdErrorCode(code);
    } catch (const JvrError& error) {
        EXPECT_TRUE(error.GetDetails().empty());
        return error.GetCaption();
    }
    // This text equals no expected caption, so a code that raises nothing fails its case instead
    // of passing unnoticed.
    return "<nothing raised>";
}

struct Case {
    unsigned short code;
    const char* caption;
};

// Besides ordinary codes the table holds the edges: 101 and 239 are the first and last with a
// text, 100 and 240 lie just outside, 0 and 0xFFFF are the ends of the type, and 128, 213 and 237
// are gaps within the range.
const Case cases[] = {
    {101,
     "This indicates a difference between the actual and expected data. Depending upon the test, the data "
     "buffers may be in shared RAM, Traxa SDRAM or both."},
    {239, "Failed to verify a previously written static pattern in Traxa Memory using Traxa hardware accelerator."},
    {100, "Unknown return code"},
    {240, "Unknown return code"},
    {0, "Unknown return code"},
    {0xFFFF, "Unknown return code"},
    {128, "Unknown return code"},
    {237, "Unknown return code"},
    {213, "Unknown return code"},
    {223, "The firmware is not able to allocate memory needed for Fiber Manager initialization. (2 Gbit)"},
    {236,
     "The WWN values read from the protected and the unprotected portions of the backplane NVRAM are different. "
     "(2 Gbit)"},
    {234, "ERR_FC_RESPONSE_TIMEOUT"},
    {139, "There is no redundant power supply in the chassis."},
};

TEST(ReturnCodes, TableOfCodes) {
    for (const Case& c : cases)
        EXPECT_EQ(Raised(c.code), c.caption) << "code " << c.code;
}

TEST(ReturnCodes, EveryCodeOfTheRangeHasATextButTheGaps) {
    const unsigned short gaps[] = {128, 129, 130, 132, 133, 142, 147, 181, 188, 202, 213, 214, 220, 237};
    int known = 0;
    for (unsigned short code = 101; code <= 239; ++code) {
        bool gap = false;
        for (unsigned short g : gaps)
            gap = gap || g == code;
        // This checks both directions: a gap must have an empty text, and every other code in the
        // range must have one.
        EXPECT_EQ(KpdReturnCodeText(code).empty(), gap) << code;
        known += gap ? 0 : 1;
    }
    // The range 101 to 239 has 139 codes, and 14 gaps leave 125. The count comes from the gap
    // list, so it guards the list itself against a repeated or out-of-range entry. Adding a text
    // for a gap means changing both.
    EXPECT_EQ(known, 125);
}

TEST(ReturnCodes, SameCaptionUnderAnotherLanguage) {
    ScratchDir dir;
    // The language is part of the file name, while the catalog is added below by its base name
    // "checkbay" alone.
    dir.Write("checkbay.fr.xml",
              "<catalog><entry><key>Unknown return code</key><value>Code inconnu</value></entry>"
              "<entry><key>ERR_FC_RESPONSE_TIMEOUT</key><value>Delai</value></entry></catalog>");
    TranslatorInitialize("fr");
    TranslatorAddCatalog(dir.File("checkbay"));
    // Proves that the French catalog is in use. Without this the two checks after it would also
    // pass if no catalog had been loaded.
    EXPECT_EQ(Translate("Unknown return code"), "Code inconnu");
    EXPECT_EQ(Raised(300), "Unknown return code");
    EXPECT_EQ(Raised(234), "ERR_FC_RESPONSE_TIMEOUT");
    // The language outlives this test, so it is set back for the tests that run later in the same
    // process.
    TranslatorInitialize("en");
}

}  // namespace

namespace {

// The component's error catalog knows every caption its port, link and base
// test raise, with an error code and, for the port and the controller, what
// to do about it.
TEST(StorageErrorCatalog, RaisedCaptionsAreCrossReferenced) {
    // The language is set here rather than taken over from whichever test ran before.
    TranslatorInitialize("en");
    TranslatorAddCatalog(std::string(CATALOG_DIR) + "/checkbay");
    struct Case {
        const char* caption;
        const char* test;
        const char* code;
        bool repair;
    } cases[] = {
        {"Open Error", "KpdBaseTest", "1", true},
        {"No valid ACK received", "KpdBaseTest", "7", true},
        {"Did not recieve valid response", "KpdBaseTest", "8", true},
        {"Download incomplete", "KpdBaseTest", "9", true},
        {"Unknown return code", "KpdBaseTest", "11", true},
        {"Battery has no charge", "KpdBaseTest", "31", true},
        {"Out of Memory", "ID", "10", false},
    };
    for (const Case& c : cases) {
        JvrError error(c.caption, "");
        // The lookup takes the device class and the test name besides the caption, so an entry is
        // tied to where the error was raised: "Out of Memory" is looked up under "ID", the others
        // under "KpdBaseTest". The caption itself must come through unchanged.
        error.CrossReference("kpdserialDevice", c.test);
        EXPECT_EQ(error.GetCaption(), c.caption);
        EXPECT_EQ(error.GetErrorCode(), c.code) << c.caption;
        EXPECT_EQ(!error.GetRepairAction().empty(), c.repair) << c.caption;
    }
}

}  // namespace
