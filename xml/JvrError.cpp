/*
 * Turns warnings and errors into XML text through one shared element builder, and raises the
 * common error for unreadable machine data.
 */
#include "xml/JvrError.h"

#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <cerrno>
#include <cstring>

namespace {

XmlObject ErrorElement(const std::string& caption, const std::string& details, const std::string& errorCode) {
    XmlObject element;
    element.SetTag(xmldef::error);
    element.AddAttribute(xmldef::errorCode, errorCode);
    element.AddAttribute(xmldef::key, caption);
    element.AddAttribute(xmldef::caption, caption);
    element.SetContent(details);
    element.ClearXmlDeclaration();  // one element, to be parsed into a reply
    return element;
}

}  // namespace

JvrWarning::JvrWarning(const std::string& captionText, const std::string& detailsText)
    : caption(captionText), details(detailsText) {}

std::string JvrWarning::GetXml() const { return ErrorElement(caption, details, "").GetXmlString(); }

JvrError::JvrError(const std::string& captionText, const std::string& detailsText)
    : JvrWarning(captionText, detailsText) {}

// Hides JvrWarning::GetXml without overriding it, so a call through a JvrWarning reference gives
// the element with an empty code and no repair action.
std::string JvrError::GetXml() const {
    XmlObject element = ErrorElement(caption, details, errorCode);
    // An empty repair action adds no child element, while an empty error code still appears as an
    // attribute.
    if (!repairAction.empty()) {
        XmlObject repair;
        repair.SetTag(xmldef::repairAction);
        repair.SetContent(repairAction);
        element.AddObject(repair);
    }
    return element.GetXmlString();
}

void JvrError::CrossReference(const std::string& deviceClass, const std::string& testName) {
    JvrErrorCrossRef(*this, deviceClass, testName);
}

// The caller passes the errno value in, so later calls cannot change it. With "/dev/sda" and
// ENOENT the details read "/dev/sda: No such file or directory".
void ThrowMachineDataUnreadable(const std::string& what, int error) {
    throw JvrError(MachineDataUnreadable, what + ": " + std::strerror(error));
}

bool IsOwnShortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }
