/*
 * Grades each element of a survey tree by how detailed it is and stores the grade on it. The
 * one-argument addSurveyLevels starts the recursion at depth 0; levelOf needs the depth only for
 * elements without a flag.
 */
#include "ai/survey/SurveyLevels.h"

#include "xml/xmldef.h"

bool isAttrSet(XmlObject& element, std::string name) {
    std::string value = element.GetAttributeValue(name, "");
    return !value.empty() && value != "0";
}

int levelOf(XmlObject& element, int depth) {
    // The most detailed flag wins, so the order of the tests matters: an element with both hexData
    // and logical set gets 5, even at the root.
    if (isAttrSet(element, xmldef::hexData))
        return 5;
    if (isAttrSet(element, xmldef::techDetail))
        return 4;
    if (isAttrSet(element, xmldef::logical))
        return 2;
    return depth == 0 ? 1 : 3;
}

void addSurveyLevels(XmlObject& element, int depth) {
    for (XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
        addSurveyLevels(*child, depth + 1);
    element.SetAttribute(xmldef::level, levelOf(element, depth));
}

void addSurveyLevels(XmlObject& element) { addSurveyLevels(element, 0); }
