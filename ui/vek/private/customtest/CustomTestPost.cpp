// The custom test's post: the ticked tests (only those the page offers the
// client), each with its stored parameter values, as one diagRun command that is submitted, or saved as
// "customTest.src.xml" when saveScript is "1" (a script with a test only
// the administrator runs: only for the administrator).
#include "ui/vek/private/customtest/CustomTest.h"

#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

namespace {

const char* const customScriptFile = "customTest.src.xml";

// The attributes a custom test's runTest gets after its stored values.
const std::vector<const char*> customTestOrder = {xmldef::component,     xmldef::device,      xmldef::Slot,
                                                  xmldef::test,          xmldef::description, xmldef::interactive,
                                                  xmldef::disableUITime, xmldef::singleThread};

}  // namespace

// The runTest of a test of a device: a copy of its stored formData, then
// the custom test's attributes (shared with the test definition's submit).
XmlObject CustomRunTest(const XmlObject& device, const XmlObject& test, const XmlObject* stored) {
    XmlObject element;
    if (stored)
        element = *stored;
    element.RemoveAllObjects();
    element.SetTag(xmldef::runTest);
    AddRunTestAttributes(element, device, test, customTestOrder);
    if (test.GetAttributeValue(xmldef::interactive) == "1")
        DiagVekServer::interactive = true;
    return element;
}

void CustomTestPost(const std::string& form) {
    XmlObject fields = ReadFormData(form);
    bool save = fields.GetAttributeValue(xmldef::saveScript) == "1";
    // A script is checked again when it is loaded to run. A test the page
    // does not offer this client (in the modes the post asks for) starts
    // nothing, nor does any other field of the post act.
    if (save)
        RequireAdministratorToKeepChosenTests(fields);
    else
        RequireOfferedChosenTests(customTestOffer, fields, false, ModesAfterForm(form));
    ApplyFormFields(form);
    RememberedTestValues& remembered = CustomTestValues();
    RememberRunSettings(fields, remembered);
    if (!AcceptRunSettings(remembered))
        return;
    XmlObject run = NewTestRun(true, remembered, fields.GetAttributeValue(xmldef::stopOnError));

    ForEachChosenTest(fields, false, [&run](XmlObject& device, XmlObject& test) {
        run.AddObject(CustomRunTest(device, test, test.FindFirstMatch(xmldef::formData, "")));
    });
    run.SetAttribute(xmldef::caption, Translate("Custom Test"));

    remembered.savedScript.clear();
    if (save)
        SaveTestScript(remembered, run, customScriptFile);
    else if (run.GetNumberOfObjects() > 0)
        ExecuteDiagCommand(run.GetXmlString());
}
