// What the command line leaves out of a survey by verbosity, and the
// compare marks it clears.
#include "ui/vek/private/sentrid/cli/SurveyDocuments.h"
#include "ui/vek/private/sentrid/pages/SurveyTables.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The names of the elements left, in document order.
std::string Names(const XmlObject& element) {
    // Each name goes in with a space before it, and a child's own children follow in parentheses,
    // so a category c holding a property p gives " c(p)". The result keeps its leading space,
    // which is why the expected strings start with one.
    std::string names;
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child) {
        names += " " + child->GetAttributeValue("name");
        // The inner string is cut by one character to drop its leading space. An element without
        // children gets no parentheses; for it the inner string would be empty and substr(1) would
        // throw.
        if (child->GetNumberOfObjects() > 0)
            names += "(" + Names(*child).substr(1) + ")";
    }
    return names;
}

const char fixture[] =
    "<diagOutput>"
    "<category name='c'>"
    "<property name='p'/>"
    "<device name='d'>"
    "<test name='t'/>"
    "<structure name='hex' hexData='1'><property name='inHex'/></structure>"
    "<structure name='tech' techDetail='1'><structure name='inTech'/></structure>"
    "<structure name='logic' logical='1'><structure name='inLogic'/></structure>"
    "<structure name='only' testOnly='1'/>"
    "<structure name='plain' hexData='0' techDetail='' logical='2'/>"
    "<Test name='T'/>"
    "</device>"
    "</category>"
    "</diagOutput>";

// Going down from 5, each level drops one more kind: hexData, then techDetail, then property
// elements, then logical. The tests in both spellings and the testOnly structure are gone at 5
// already. The structure "plain" stays at every level, so '0', '' and '2' do not count as set
// marks.
TEST(SurveyDocuments, VerbosityLevels) {
    struct Case {
        int level;
        const char* left;
    } cases[] = {
        {5, " c(p d(hex(inHex) tech(inTech) logic(inLogic) plain))"},
        {4, " c(p d(tech(inTech) logic(inLogic) plain))"},
        {3, " c(p d(logic(inLogic) plain))"},
        {2, " c(d(logic(inLogic) plain))"},
        {1, " c(d(plain))"},
    };
    for (const Case& c : cases) {
        XmlObject survey(fixture);
        FilterSurveyByVerbosity(survey, c.level);
        EXPECT_EQ(Names(survey), c.left) << c.level;
    }
}

TEST(SurveyDocuments, ClearCompareResultsEverywhere) {
    XmlObject tree(
        "<a compareResult='same' keep='1'><b compareResult='added'><c compareResult='x' "
        "other='1'/></b></a>");
    ClearCompareResults(tree);
    EXPECT_EQ(tree.FindAttribute("compareResult"), nullptr);
    EXPECT_EQ(tree.GetAttributeValue("keep"), "1");
    EXPECT_EQ(tree.GetObjectAt(0)->FindAttribute("compareResult"), nullptr);
    const XmlObject* c = tree.GetObjectAt(0)->GetObjectAt(0);
    // A count of one shows that the mark was removed, not left behind with an empty value.
    EXPECT_EQ(c->GetNumberOfAttributes(), 1u);
    EXPECT_EQ(c->GetAttributeValue("other"), "1");
}

}  // namespace
