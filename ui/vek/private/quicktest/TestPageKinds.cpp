// The test filter of the quick- and complete-test pages (the tests they
// offer the client, OfferedTests.h), the unattended run's, and the runTest
// element of one test.
#include "ui/vek/private/quicktest/TestPageKind.h"

#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "xml/xmldef.h"

#include <cstring>

namespace {

// " @name='value'".
std::string Condition(const char* name, const char* value) { return std::string(" @") + name + "='" + value + "'"; }

// Condition starts its text with a blank so that conditions can be chained; the flag comes first
// in the brackets, so substr(1) drops that blank: " @x='1'" becomes "@x='1'".
std::string FlagFilter(const TestPageKind& kind) { return Condition(kind.testFlag, "1").substr(1); }

// The conditions of tests that need someone or something at the server.
std::string AtTheServer() {
    return Condition(xmldef::requiresMedia, "0") + Condition(xmldef::requiresEquipment, "0") +
           Condition(xmldef::requiresWindow, "0") + Condition(xmldef::localOnly, "0");
}

// One attribute of a runTest: its value from the device and the test, or
// nothing to leave it out.
struct RunTestAttribute {
    const char* name;
    // False leaves the attribute out, whatever the function has already put into text.
    bool (*value)(const XmlObject& device, const XmlObject& test, std::string& text);
};

// An empty value still counts, so the attribute is written empty rather than left out.
bool Always(const std::string& from, std::string& text) { return text = from, true; }
// False on an empty value: a new element then lacks the attribute, and one that already has it
// keeps its old value.
bool UnlessEmpty(const std::string& from, std::string& text) { return text = from, !text.empty(); }

// The order of this table has no effect on the output; the order list passed in decides it. A name
// in that list without an entry here is passed over silently, so a new attribute needs both.
const RunTestAttribute runTestAttributes[] = {
    {xmldef::component, [](const XmlObject& d, const XmlObject&,
                           std::string& t) { return Always(d.GetAttributeValue(xmldef::component), t); }},
    {xmldef::device,
     [](const XmlObject& d, const XmlObject&, std::string& t) { return Always(d.GetAttributeValue(xmldef::name), t); }},
    {xmldef::test,
     [](const XmlObject&, const XmlObject& s, std::string& t) { return Always(s.GetAttributeValue(xmldef::name), t); }},
    {xmldef::Slot, [](const XmlObject& d, const XmlObject&,
                      std::string& t) { return UnlessEmpty(d.GetAttributeValue(xmldef::Slot), t); }},
    {xmldef::description, [](const XmlObject&, const XmlObject& s,
                             std::string& t) { return Always(s.GetAttributeValue(xmldef::description), t); }},
    {xmldef::quick, [](const XmlObject&, const XmlObject&, std::string& t) { return Always("1", t); }},
    {xmldef::singleThread, [](const XmlObject&, const XmlObject& s,
                              std::string& t) { return t = "1", s.GetAttributeValue(xmldef::singleThread) == "1"; }},
    {xmldef::interactive,
     [](const XmlObject&, const XmlObject& s, std::string& t) {
         // A missing or other value becomes "0", so this attribute is written either way, while
         // singleThread is written only when it is "1".
         return Always(s.GetAttributeValue(xmldef::interactive) == "1" ? "1" : "0", t);
     }},
    {xmldef::disableUITime, [](const XmlObject&, const XmlObject& s,
                               std::string& t) { return UnlessEmpty(s.GetAttributeValue(xmldef::disableUITime), t); }},
};

}  // namespace

// The page filter, the count of devices left out and the reasons given for an empty selection all
// start from this offer, so a change here moves them together.
TestOffer PageTestOffer(const TestPageKind& kind) { return TestOffer{kind.testFlag, true, kind.destructiveNeedsAdvanced, false}; }

std::string PageTestFilter(const TestPageKind& kind) { return OfferedTestFilter(PageTestOffer(kind)); }

std::string UnattendedTestPath(const TestPageKind& kind) {
    // FlagFilter must stay in front, as it alone has no leading blank.
    std::string filter = FlagFilter(kind) + Condition(xmldef::interactive, "0") + AtTheServer();
    // A scheduled run never destroys data.
    if (kind.destructiveNeedsAdvanced)
        filter += Condition(xmldef::destructive, "0");
    // The path ends at the test below its device, which lets Submit take the parent of each match
    // as the device.
    return std::string(xmldef::category) + "/" + xmldef::device + "/" + xmldef::test + "[" + filter + "]";
}

XmlObject RunTestElement(const XmlObject& device, const XmlObject& test, const std::vector<const char*>& order) {
    XmlObject element;
    element.SetTag(xmldef::runTest);
    AddRunTestAttributes(element, device, test, order);
    return element;
}

void AddRunTestAttributes(XmlObject& element, const XmlObject& device, const XmlObject& test,
                          const std::vector<const char*>& order) {
    // The outer loop runs over the order list, so new attributes are added in its sequence: {test,
    // device} writes the test first.
    for (const char* name : order)
        for (const RunTestAttribute& attribute : runTestAttributes) {
            std::string text;
            // The names are compared as text, not as pointers, and the value function runs only
            // for the matching entry.
            if (std::strcmp(attribute.name, name) == 0 && attribute.value(device, test, text))
                element.SetAttribute(name, text);
        }
}
