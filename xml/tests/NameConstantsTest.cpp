/*
 * Pins the texts of name constants in two namespaces, chiefly where a text can't be guessed from
 * its identifier, and checks that names common to both are separate variables. Code that uses
 * these texts would change silently if one were edited, so the expected values are written out
 * here.
 */
#include "xml/smbdef.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

namespace {

TEST(NameConstants, ValuesThatDifferFromTheirIdentifiers) {
    struct Case {
        const char* value;
        const char* expected;
    } cases[] = {
        {xmldef::spdMemory, "serialPresenceDetect"},
        {xmldef::textItem, "TextItem"},
        {xmldef::strTrue, "true"},
        {xmldef::isaEnagle, "isaEnable"},
        {xmldef::stepControl, "stepCtrl"},
        {xmldef::subordBsNum, "subordBusNum"},
        {xmldef::class_x, "class"},
        {xmldef::enum_x, "ENUM"},
        {xmldef::interface_x, "interface"},
        {xmldef::caption, "caption"},
        {xmldef::and_x, "and"},
        {xmldef::or_x, "or"},
        {xmldef::not_x, "not"},
        {smbdef::opMode, "operationalMode"},
        {smbdef::errorCType, "errorCorrectionType"},
        {smbdef::NumberOfRomFamilies, "numberOfRomFamilies"},
        {smbdef::ServiceRequiredDimSpdInformation, "serviceRequiredDimSpdInformation"},
        {smbdef::NumberOfSPDBytes, "NumberOfSPDBytes"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.value, c.expected);
}

TEST(NameConstants, SameValueInBothNamespacesAreDistinctVariables) {
    EXPECT_STREQ(xmldef::operatingSystem, smbdef::operatingSystem);
    // The addresses of the variables are compared, not the pointers they hold: equal literals may
    // be merged by the compiler, so those pointers could be equal.
    EXPECT_NE(&xmldef::operatingSystem, &smbdef::operatingSystem);
    EXPECT_STREQ(xmldef::version, smbdef::version);
    EXPECT_NE(&xmldef::version, &smbdef::version);
}

}  // namespace
