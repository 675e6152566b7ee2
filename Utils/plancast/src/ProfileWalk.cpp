// The profile walk: one table says what each container does with a child
// of each name, and the rules of the containers, the leaf conditions and
// the definitions that expressions name.
#include "Utils/plancast/src/ProfileWalk.h"

#include "Utils/plancast/src/NumberText.h"
#include "platform/outside/OutsideProgram.h"
#include "Utils/plancast/src/ProfileNames.h"
#include "Utils/plancast/src/TestScripts.h"
#include "Utils/plancast/lib/XmlFiles.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace plancast {

namespace names = profilexml;
using xml::XmlElement;

namespace {

// What a container does with a child: pass over it, carry out its rule and
// drop the value (run), take the value (value), walk its children (walk)
// or hand a statement to the scripts (hand over).
enum class Act { passOver, run, value, walk, handOver };

// The containers, one column each.
enum Column { iterateColumn, conditionColumn, andColumn, orColumn, loopColumn, columnCount };

using Rule = int (*)(TranslationRun&, XmlElement*);

int Walk(TranslationRun& run, XmlElement* element) {
    IterateElements(run, element);
    return 0;
}

struct ChildRow {
    const char* name;
    Rule rule;
    Act acts[columnCount];  // iterate, condition, and, or, loop
};

constexpr Act P = Act::passOver, R = Act::run, V = Act::value, W = Act::walk, H = Act::handOver;

const ChildRow childRows[] = {
    {names::condition, HandleCondition, {R, V, V, V, R}},
    {names::profile, HandlePROFILE, {H, P, P, P, P}},
    {names::and_x, HandleANDCondition, {R, V, P, P, R}},
    {names::or_x, HandleORCondition, {R, V, P, P, R}},
    {names::equal, HandleEQUALCondition, {R, V, V, V, R}},
    {names::loop, HandleLOOPCondition, {R, V, P, P, R}},
    {names::if_x, Walk, {W, W, P, P, W}},
    // An `or` ends at its first true child, so none of its tests is added.
    {names::runTest, HandleRUNTEST, {H, H, H, P, H}},
    {names::file, HandleFILECondition, {R, V, V, V, R}},
    {names::spawn, HandleSPAWNCondition, {R, V, V, V, R}},
    {names::expression, HandleEXPRESSIONCondition, {R, V, V, V, R}},
    {names::device, Walk, {W, W, P, W, W}},
};

// Handles one child as the column says; `value` takes the child's value
// where the table marks it so.
void HandleChild(TranslationRun& run, XmlElement* child, Column column, int& value) {
    for (const ChildRow& row : childRows) {
        if (child->GetTagname() != row.name)
            continue;
        Act act = row.acts[column];
        if (act == Act::passOver)
            return;
        int result = row.rule(run, child);
        if (act == Act::value)
            value = result;
        return;
    }
}

// The element children of a container, in document order; comments, text
// and the other nodes are not among them.
std::vector<XmlElement*> Children(const XmlElement* element) { return element->FindElements(names::anyElement); }

std::string Attribute(const XmlElement* element, const char* name) { return element->GetAttributeValue(name, ""); }

bool CanOpen(const std::string& name) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(name.c_str(), "r"), std::fclose);
    return file != nullptr;
}

// The first definition of that name and keyword among the children of the
// profile document's root.
XmlElement* Definition(const TranslationRun& run, const char* tag, const std::string& keyword) {
    std::vector<XmlElement*> found = run.profile->FindElements(StepWithAttribute(tag, names::keyword, keyword));
    return found.empty() ? nullptr : found.front();
}

// The status system() gives when the shell cannot be run at all.
constexpr int shellNotStarted = 127 << 8;

}  // namespace

std::string StepWithAttribute(const char* tag, const char* attribute, const std::string& value) {
    return std::string(tag) + "[@" + attribute + "='" + xml::ConvertCharsToEntities(value) + "']";
}

void IterateElements(TranslationRun& run, XmlElement* element) {
    int ignored = 0;
    for (XmlElement* child : Children(element))
        HandleChild(run, child, iterateColumn, ignored);
}

int HandleCondition(TranslationRun& run, XmlElement* element) {
    int value = 1;
    for (XmlElement* child : Children(element)) {
        HandleChild(run, child, conditionColumn, value);
        // A condition acts once: a later pass finds its children empty.
        child->Clear();
    }
    return value;
}

int HandleANDCondition(TranslationRun& run, XmlElement* element) {
    int value = 1;
    std::vector<XmlElement*> children = Children(element);
    for (auto child = children.begin(); child != children.end() && value != 0; ++child)
        HandleChild(run, *child, andColumn, value);
    return value;
}

int HandleORCondition(TranslationRun& run, XmlElement* element) {
    int value = 0;
    bool done = false;
    std::vector<XmlElement*> children = Children(element);
    for (auto child = children.begin(); child != children.end() && !done; ++child) {
        HandleChild(run, *child, orColumn, value);
        done = value != 0;
    }
    return value;
}

int HandleLOOPCondition(TranslationRun& run, XmlElement* element) {
    int passes = AtoiValue(Attribute(element, names::value));
    for (int pass = 0; pass < passes; ++pass) {
        int ignored = 0;
        for (XmlElement* child : Children(element))
            HandleChild(run, child, loopColumn, ignored);
    }
    return 1;
}

int HandleEQUALCondition(TranslationRun& run, XmlElement* element) {
    std::string found = run.idResult->GetXpathValue(Attribute(element, names::option1), "");
    return !found.empty() && found == Attribute(element, names::option2) ? 1 : 0;
}

int HandleFILECondition(TranslationRun& run, XmlElement* element) {
    if (!CanOpen(Attribute(element, names::file)))
        return 0;
    if (Attribute(element, names::option1).empty() && Attribute(element, names::option2).empty())
        return 1;
    return HandleEQUALCondition(run, element);
}

// The profile is the factory's own script and shell syntax is part of it:
// the command text goes to the shell whole, as one argument, with nothing
// added to it; the value is the wait status, so success is false.
int HandleSPAWNCondition(TranslationRun&, XmlElement* element) {
    OutsideProgramLimits limits;  // no time-out: the profile's command is waited for
    OutsideProgramResult result = RunOutsideProgram({"/bin/sh", "-c", Attribute(element, names::executable)}, limits);
    return result.started ? result.waitStatus : shellNotStarted;
}

int HandleEXPRESSIONCondition(TranslationRun& run, XmlElement* element) {
    std::string keyword = Attribute(element, names::keyword);
    if (XmlElement* primary = Definition(run, names::primaryxpr, keyword))
        return HandlePRIMARYXPRCondition(run, primary);
    if (XmlElement* logical = Definition(run, names::logicalxpr, keyword))
        return HandleLOGICALXPR(run, logical);
    return 0;
}

int HandlePRIMARYXPRCondition(TranslationRun& run, XmlElement* element) {
    std::string variable = Attribute(element, names::variable);
    std::string wanted = Attribute(element, names::string);
    if (variable == names::fileExists)
        return CanOpen(wanted) ? 1 : 0;
    XmlElement* definition = Definition(run, names::variable, variable);
    if (!definition)
        return 0;
    // Read anew each time: the file may change between evaluations.
    std::unique_ptr<xml::XmlDocument> document(xml::ReadXmlFile(Attribute(definition, names::filename), false));
    if (!document)
        return 0;
    std::string section = Attribute(definition, names::section);
    std::string keyname = Attribute(definition, names::keyname);
    if (section.empty())
        return 0;
    std::string path;
    if (section.find('/') != std::string::npos)
        path = section;
    else if (!keyname.empty())
        path = std::string(names::category) + "/" + names::device + "/" +
               StepWithAttribute(names::property, names::name, keyname) + "/@" + names::value;
    else
        path = std::string(names::category) + "/" + StepWithAttribute(names::device, names::class_x, section) + "/@" +
               names::description;
    std::string found = document->GetXpathValue(path, "");
    std::string relation = Attribute(element, names::relation);
    if (relation == names::equalsExact)
        return !found.empty() && found == wanted ? 1 : 0;
    if (relation == names::containsExact)
        return !found.empty() && found.find(wanted) != std::string::npos ? 1 : 0;
    return 0;
}

int HandleLOGICALXPR(TranslationRun& run, XmlElement* element) {
    std::string gate = Attribute(element, names::gate);
    int r = 1;
    for (XmlElement* child : Children(element)) {
        r = HandleREFERENCEXPR(run, child);
        if (gate == names::gateNor && r != 0)
            return 0;
        if (gate == names::gateOr && r != 0)
            return 1;
        if (gate == names::gateAnd && r == 0)
            return 0;
        if (gate == names::gateNand) {
            if (r != 0)
                return 0;
            r = 1;
        }
    }
    return gate == names::gateNor ? 1 : r;
}

int HandleREFERENCEXPR(TranslationRun& run, XmlElement* element) {
    XmlElement* primary = Definition(run, names::primaryxpr, Attribute(element, names::keyword));
    return primary ? HandlePRIMARYXPRCondition(run, primary) : 0;
}

}  // namespace plancast
