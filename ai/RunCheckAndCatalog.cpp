// Two commands that look at the components without running tests: the run
// check of runTest elements against the discovered devices, and the
// catalog of every component.
#include "ai/RunCheckAndCatalog.h"

#include "ai/ComponentQuery.h"
#include "ai/DiagConfig.h"
#include "ai/SchedulerNames.h"
#include "ai/TCAgent.h"

namespace {

// The first child with the tag whose `name` equals the text (any case); the
// name is compared as it is, never pasted into a filter.
const XmlObject* NamedChild(const XmlObject& element, const char* tag, const std::string& name) {
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
        if (child->CompareTag(tag) == 0 && compare_nocase(child->GetAttributeValue(xmldef::name, ""), name) == 0)
            return child;
    return nullptr;
}

bool IsKnownAttribute(const std::string& name) {
    return name == xmldef::component || name == xmldef::device || name == xmldef::test || name == xmldef::retries;
}

// The warnings for one child of the command; the first problem ends its
// checks, except that every unmatched argument is reported.
void CheckRunTest(const XmlObject& runTest, std::vector<std::string>& warnings) {
    if (runTest.CompareTag(schedname::runTest) != 0) {
        warnings.push_back("unrecognized tag: " + runTest.GetTag());
        return;
    }
    std::string component = runTest.GetAttributeValue(xmldef::component, "*");
    if (component == "*") {
        warnings.push_back(std::string("missing required attribute: ") + xmldef::component);
        return;
    }
    TCAgent* agent = GetAgentByName(component);
    if (!agent) {
        warnings.push_back("no matching component: " + component);
        return;
    }
    std::string device = runTest.GetAttributeValue(xmldef::device, "*");
    if (device == "*") {
        warnings.push_back(std::string("missing required attribute: ") + xmldef::device);
        return;
    }
    XmlObject deviceElement;
    if (!agent->GetXmlDevice(device, deviceElement)) {
        warnings.push_back("no matching device: " + device);
        return;
    }
    std::string test = runTest.GetAttributeValue(xmldef::test, "*");
    if (test == "*") {
        warnings.push_back(std::string("missing required attribute: ") + xmldef::test);
        return;
    }
    const XmlObject* testElement = NamedChild(deviceElement, xmldef::test, test);
    if (!testElement) {
        warnings.push_back("no matching test: " + test);
        return;
    }
    for (const XmlAttribute* a = runTest.BeginAttributes(); a != runTest.EndAttributes(); ++a)
        if (!IsKnownAttribute(a->GetName()) && !NamedChild(*testElement, xmldef::parameter, a->GetName()))
            warnings.push_back("no matching parameter for argument: " + a->GetName());
}

}  // namespace

std::string ExecuteDiagRunCheck(XmlObject& command) {
    std::vector<std::string> warnings;
    for (const XmlObject* child = command.BeginObjects(); child != command.EndObjects(); ++child)
        CheckRunTest(*child, warnings);
    XmlObject reply("<diagOutput Type='runCheck'/>");
    reply.SetAttribute(xmldef::status, std::string(warnings.empty() ? "clean" : "warnings"));
    for (const std::string& text : warnings) {
        XmlObject warning = NewElement(xmldef::warning);
        warning.SetContent(text);
        reply.AddObject(warning);
    }
    return reply.GetXmlString();
}

std::string ExecuteDiagCatalog(XmlObject&) {
    XmlObject reply = NewElement(xmldef::diagOutput);
    reply.SetAttribute("Type", std::string("CatResult"));
    reply.SetAttribute("Language", GlobalDiagConfig.GetLanguageCode());
    const ComponentQuery catalog{"<Catalog/>", "CatalogCommand",   xmldef::catResult,
                                 nullptr,      "tccatresults.xml", "gave no catalog"};
    AskEveryComponent(reply, catalog);
    return reply.GetXmlString();
}
