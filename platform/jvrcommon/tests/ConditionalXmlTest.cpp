// The condition language against a small data document.
#include "platform/jvrcommon/documents/ConditionalXml.h"

#include "xml/XmlObject.h"

#include <gtest/gtest.h>

namespace {

// Holds two kinds of nothing: version is there with an empty value, while no structure named
// chassis exists. The cases for empty text need both.
const XmlObject data(
    "<systemInfo><structure name='smbios'>"
    "<structure name='sysInfo'>"
    "<property name='manufacturer' value='Orvane'/>"
    "<property name='productName' value='Sarveo RX2200 Gen3'/>"
    "<property name='version' value=''/>"
    "</structure></structure></systemInfo>");

// The path starts at the children of the root element. The first step reaches the smbios
// structure, the second picks sysInfo by its name, and the last takes an attribute instead of an
// element.
const std::string product = "structure/structure[@name='sysInfo']/property[@name='productName']/@value";
const std::string maker = "structure/structure[@name='sysInfo']/property[@name='manufacturer']/@value";
const std::string version = "structure/structure[@name='sysInfo']/property[@name='version']/@value";
const std::string missing = "structure/structure[@name='chassis']/property[@name='type']/@value";

// The path contains single quotes and therefore stands in double quotes. The text stands in single
// quotes, so it must not contain one itself.
std::string Compare(const char* tag, const std::string& path, const std::string& text) {
    return std::string("<") + tag + " option1=\"" + path + "\" option2='" + text + "'/>";
}

// The parsed condition lives until the function returns, so it is still there while the expression
// is evaluated.
bool Holds(const std::string& conditionText) {
    XmlObject condition(conditionText);
    return EvaluateConditionalXml(condition, data).Evaluate();
}

TEST(ConditionalXml, LanguageCases) {
    // The children of conditionTest are joined by "and", so an empty test holds, whereas an empty
    // "or" has no true child and does not. An unknown condition counts as false, which "not" turns
    // into true. Empty text works differently in the two comparisons: equal fails with it even on
    // an empty value, while contains finds it in any product name.
    struct Case {
        const char* what;
        std::string condition;
        bool holds;
    } cases[] = {
        {"no conditions", "<conditionTest/>", true},
        {"equal", "<conditionTest>" + Compare("equal", maker, "Orvane") + "</conditionTest>", true},
        {"equal is exact", "<conditionTest>" + Compare("equal", maker, "orvane") + "</conditionTest>", false},
        {"equal to empty of an empty value", "<conditionTest>" + Compare("equal", version, "") + "</conditionTest>",
         false},
        {"equal to empty of a missing value", "<conditionTest>" + Compare("equal", missing, "") + "</conditionTest>",
         false},
        {"contains", "<conditionTest>" + Compare("contains", product, "Sarveo") + "</conditionTest>", true},
        {"contains is exact", "<conditionTest>" + Compare("contains", product, "sarveo") + "</conditionTest>", false},
        {"contains nothing", "<conditionTest>" + Compare("contains", product, "") + "</conditionTest>", true},
        {"every child of the test",
         "<conditionTest>" + Compare("equal", maker, "Orvane") + Compare("contains", product, "Vantor") +
             "</conditionTest>",
         false},
        {"or",
         "<conditionTest><or>" + Compare("contains", product, "Vantor") + Compare("contains", product, "Gen3") +
             "</or></conditionTest>",
         true},
        {"empty or", "<conditionTest><or/></conditionTest>", false},
        {"and",
         "<conditionTest><and>" + Compare("equal", maker, "Orvane") + Compare("contains", product, "Vantor") +
             "</and></conditionTest>",
         false},
        {"not", "<conditionTest><not>" + Compare("contains", product, "Vantor") + "</not></conditionTest>", true},
        {"not of a true child", "<conditionTest><NOT>" + Compare("equal", maker, "Orvane") + "</NOT></conditionTest>",
         false},
        {"names without case", "<conditionTest><OR>" + Compare("EQUAL", maker, "Orvane") + "</OR></conditionTest>",
         true},
        {"an unknown condition refuses", "<conditionTest><equals/></conditionTest>", false},
        {"an unknown condition inside not", "<conditionTest><not><nand/></not></conditionTest>", true},
    };
    // The condition's text is added to the message because several cases differ by a single
    // letter.
    for (const Case& c : cases)
        EXPECT_EQ(c.holds, Holds(c.condition)) << c.what << ": " << c.condition;
}

TEST(ConditionalXml, KeepsItsOwnCopyOfTheData) {
    XmlObject condition("<conditionTest>" + Compare("equal", maker, "Orvane") + "</conditionTest>");
    // The lambda returns the expression after shortLived has been destroyed. The condition stays
    // alive outside, so this checks the lifetime of the data alone.
    AndExpression expression = [&] {
        XmlObject shortLived = data;
        return EvaluateConditionalXml(condition, shortLived);
    }();
    // An expression that still referred to shortLived would read a destroyed object here.
    EXPECT_TRUE(expression.Evaluate());
}

}  // namespace
