// Detail levels of survey elements.
#include "ai/survey/SurveyLevels.h"

#include <gtest/gtest.h>

namespace {

std::string Level(const XmlObject& element) { return element.GetAttributeValue("level", "<none>"); }

TEST(SurveyLevels, FlagsComeBeforeDepth) {
    struct Case {
        const char* attributes;
        int depth;
        int level;
    };
    const Case cases[] = {
        {"", 0, 1},
        {"", 3, 3},
        {"hexData='1'", 0, 5},
        {"techDetail='1' logical='1'", 2, 4},
        {"techDetail='0'", 2, 3},
        {"techDetail='0'", 0, 1},
        {"logical='1'", 0, 2},
        {"logical='00'", 1, 2},  // any text but "0" counts as set
        {"hexData='' techDetail='yes'", 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attributes) + " at depth " + std::to_string(c.depth));
        XmlObject element(std::string("<e ") + c.attributes + "/>");
        EXPECT_EQ(c.level, levelOf(element, c.depth));
    }
}

TEST(SurveyLevels, WholeTreeIsLevelledAndRelevellingReplacesLevels) {
    XmlObject tree(
        "<diagOutput><category><device logical='1'><property techDetail='1'/><property/>"
        "<property hexData='1'/></device></category></diagOutput>");
    for (int pass = 0; pass < 2; ++pass) {
        addSurveyLevels(tree);
        EXPECT_EQ("1", Level(tree));
        const XmlObject* category = tree.GetObjectAt(0);
        EXPECT_EQ("3", Level(*category));
        const XmlObject* device = category->GetObjectAt(0);
        EXPECT_EQ("2", Level(*device));
        EXPECT_EQ("4", Level(*device->GetObjectAt(0)));
        EXPECT_EQ("3", Level(*device->GetObjectAt(1)));
        EXPECT_EQ("5", Level(*device->GetObjectAt(2)));
        EXPECT_EQ(2u, device->GetObjectAt(0)->GetNumberOfAttributes());  // techDetail and one level
    }
    // A subtree levelled from depth 0 takes its own root as level 1.
    XmlObject subtree = *tree.GetObjectAt(0);
    addSurveyLevels(subtree);
    EXPECT_EQ("1", Level(subtree));
}

}  // namespace
