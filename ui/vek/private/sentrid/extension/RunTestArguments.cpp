// The allowed attributes of a runTest element a client writes: the
// framework's and the engine's names, and the parameters of its test.
#include "ui/vek/private/sentrid/extension/RunTestArguments.h"

#include "ai/JobAdmission.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/sentrid/extension/RequestOrigin.h"
#include "xml/TextHelpers.h"
#include "xml/xmldef.h"

#include <exception>

namespace {

// What the framework, the engine's scheduler and the test pages read or
// write on a runTest; the engine's own marks (state, record number, caption,
// progress) are written over whatever a client gave.
const char* const ownAttributes[] = {
    xmldef::component,       xmldef::device,           xmldef::test,          xmldef::retries,     xmldef::loop,
    xmldef::recordNum,       xmldef::class_x,          xmldef::interactive,   xmldef::Slot,        xmldef::quick,
    xmldef::singleThread,    xmldef::description,      xmldef::disableUITime, xmldef::TestCaption, xmldef::currentState,
    xmldef::percentComplete, xmldef::OperationCaption,
};

// A name the framework or the engine reads (compared without case, as
// attribute names are).
bool IsRunTestOwnAttribute(const std::string& name) {
    for (const char* own : ownAttributes)
        if (compare_nocase(name, own) == 0)
            return true;
    return false;
}

// The identified device of that name (compared without case); null when
// the identification result has none.
const XmlObject* IdentifiedDevice(const std::string& device) {
    for (const XmlObject* candidate :
         DiagVekServer::IDObject.Get().FindMatchingObjects(std::string(xmldef::category) + "/" + xmldef::device, ""))
        if (compare_nocase(candidate->GetAttributeValue(xmldef::name), device) == 0)
            return candidate;
    return nullptr;
}

// The device's test of that name (compared without case); null when it has
// none.
const XmlObject* TestOf(const XmlObject& device, const std::string& test) {
    for (const XmlObject* found : device.FindObjects(xmldef::test))
        if (compare_nocase(found->GetAttributeValue(xmldef::name), test) == 0)
            return found;
    return nullptr;
}

// Whether the identification result publishes the parameter for the
// device's test.
bool IsPublishedParameter(const std::string& device, const std::string& test, const std::string& name) {
    const XmlObject* identified = IdentifiedDevice(device);
    const XmlObject* found = identified ? TestOf(*identified, test) : nullptr;
    if (!found)
        return false;
    for (const XmlObject* parameter : found->FindObjects(xmldef::parameter))
        if (compare_nocase(parameter->GetAttributeValue(xmldef::name), name) == 0)
            return true;
    return false;
}

// The refusal names why the attribute cannot be one of the test's
// parameters: no such device among those identified (no loaded component
// found it), no such test of the device, or no such parameter of the test.
std::string Refusal(const XmlObject& runTest, const std::string& name) {
    std::string device = runTest.GetAttributeValue(xmldef::device);
    std::string test = runTest.GetAttributeValue(xmldef::test);
    const XmlObject* identified = IdentifiedDevice(device);
    if (!identified)
        return "Device \"" + device +
               "\" is not among the identified devices (no loaded component found it): its test \"" + test +
               "\" cannot run.";
    if (!TestOf(*identified, test))
        return "Device \"" + device + "\" has no test \"" + test + "\".";
    return "Test \"" + test + "\" of device \"" + device + "\" has no parameter \"" + name +
           "\": a runTest takes only the test's parameters and component, device, test and retries.";
}

}  // namespace

std::string ForeignRunTestAttribute(const XmlObject& command) {
    if (command.CompareTag(xmldef::runTest) == 0) {
        std::string device = command.GetAttributeValue(xmldef::device);
        std::string test = command.GetAttributeValue(xmldef::test);
        for (const XmlAttribute* attribute = command.BeginAttributes(); attribute != command.EndAttributes();
             ++attribute) {
            const std::string& name = attribute->GetName();
            if (!IsRunTestOwnAttribute(name) && !IsPublishedParameter(device, test, name))
                return Refusal(command, name);
        }
    }
    for (const XmlObject* child = command.BeginObjects(); child != command.EndObjects(); ++child) {
        std::string refusal = ForeignRunTestAttribute(*child);
        if (!refusal.empty())
            return refusal;
    }
    return "";
}

std::string ForeignRunTestAttribute(const std::string& command) {
    XmlObject element;
    try {
        element = XmlObject(command);
    } catch (const std::exception&) {
        return "";  // not an element: the engine refuses it itself
    }
    return ForeignRunTestAttribute(element);
}

std::string RefusedCommandReply(const std::string& refusal) {
    XmlObject reply;
    reply.SetTag(xmldef::diagOutput);
    reply.SetAttribute(xmldef::type, xmldef::exception);
    reply.SetContent(refusal);
    return reply.GetXmlString();
}
