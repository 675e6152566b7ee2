// The script editor's test definition by device class: the class tree of
// the engine's catalog with one check box per test, and the post that saves
// the ticked tests as "testdefinition.xml" (naming their devices by class)
// or runs them on every identified device of their class (only tests the
// script pages offer the client). The tree lists no test only the
// administrator runs to anyone else, and only the administrator saves a
// definition with one.
#include "ui/vek/private/customtest/CustomTest.h"

#include "ai/SchedulerNames.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/EngineBridge.h"
#include "ui/vek/private/sentrid/extension/PageText.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "xml/XmlEscape.h"
#include "xml/xmldef.h"

#include <cerrno>
#include <cstring>
#include <sstream>

namespace {

// The custom test definition the page saves, in the program's directory.
const char* const testDefinitionFile = "testdefinition.xml";

std::string ClassTree() {
    std::ostringstream out;
    out << "<SCRIPT language='JavaScript'>\n" << SwapScript() << "</SCRIPT>\n";
    XmlObject catalog(EngineExecute("<diagCatalog/>"));
    int i = 0;
    for (const XmlObject* device :
         catalog.FindMatchingObjects(std::string(xmldef::catResult) + "/" + xmldef::device, "")) {
        std::string deviceClass = device->GetAttributeValue(xmldef::class_x);
        // Destructive tests only when the script pages offer them, and only
        // the tests the login runs (the catalog carries no sign of what
        // needs someone at the server: the run by class refuses those for a
        // browser elsewhere).
        std::vector<XmlObject*> tests;
        for (XmlObject* test : device->FindObjects(xmldef::test))
            if ((OffersDestructive(jobTestOffer) || test->GetAttributeValue(xmldef::destructive) != "1") &&
                RequestMayRunTest(test->GetAttributeValue(xmldef::name)))
                tests.push_back(test);
        out << "<span title='" << HtmlText(deviceClass) << "' onclick=swap('menu" << i << "','image" << i << "')>"
            << "<img SRC='littlex.gif' name='image" << i << "'>&nbsp;" << HtmlText(deviceClass) << "</span><br>\n"
            << "<div id='menu" << i << "' style='Visibility:hidden; display:none;'>\n";
        if (tests.empty())
            out << "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;No tests available<br>\n";
        for (const XmlObject* test : tests) {
            std::string name = test->GetAttributeValue(xmldef::name);
            out << "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<span title='"
                << HtmlText(test->GetAttributeValue(xmldef::description)) << "' onclick=getParameters('"
                << ScriptTextInAttribute(deviceClass) << "','" << ScriptTextInAttribute(name) << "')>"
                << "<input type=checkbox name='" << HtmlText(deviceClass + "-" + name) << "'>"
                << HtmlText(test->GetAttributeValue(xmldef::caption)) << "</span><br>\n";
        }
        out << "</div><br>\n";
        ++i;
    }
    out << "<input type=hidden name='modeLevel' value='" << HtmlText(DiagVekServer::testMode) << "'>\n"
        << "</td></tr>\n</table>\n";
    return out.str();
}

// The saved form of a ticked test: its class's stored values, then the
// device named by a class filter.
XmlObject ClassRunTest(const XmlObject& device, const XmlObject& test) {
    XmlObject element;
    if (const XmlObject* stored = test.FindFirstMatch(xmldef::formData, ""))
        element = *stored;
    element.RemoveAllObjects();
    element.SetTag(xmldef::runTest);
    AddRunTestAttributes(element, device, test, {xmldef::component});
    element.SetAttribute(xmldef::device, std::string(xmldef::device) + "[@" + xmldef::class_x + "='" +
                                             XmlEscaped(device.GetAttributeValue(xmldef::class_x)) + "']");
    AddRunTestAttributes(element, device, test, {xmldef::Slot, xmldef::test, xmldef::description});
    return element;
}

// The runTests of a ticked test for a job: one per identified device of
// the class that has the test, each with the class's stored values.
void AddDeviceRunTests(XmlObject& run, const XmlObject& classDevice, const XmlObject& classTest) {
    const XmlObject* stored = classTest.FindFirstMatch(xmldef::formData, "");
    std::string deviceClass = classDevice.GetAttributeValue(xmldef::class_x);
    std::string testName = classTest.GetAttributeValue(xmldef::name);
    for (XmlObject* device :
         DiagVekServer::IDObject.Edit().FindMatchingObjects(std::string(xmldef::category) + "/" + xmldef::device, "")) {
        if (compare_nocase(device->GetAttributeValue(xmldef::class_x), deviceClass) != 0)
            continue;
        for (XmlObject* test : device->FindObjects(xmldef::test))
            if (compare_nocase(test->GetAttributeValue(xmldef::name), testName) == 0) {
                test->SetAttribute(xmldef::selected, "1");
                run.AddObject(CustomRunTest(*device, *test, stored));
                break;
            }
    }
}

}  // namespace

int ScriptByClass(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return WriteTagText(ecb, writer, ClassTree());
}

void TestDefinitionPost(const std::string& form) {
    XmlObject fields = ReadFormData(form);
    bool save = fields.GetAttributeValue(xmldef::saveScript) == "1";
    // Refused before any field of the post acts.
    if (save)
        RequireAdministratorToKeepChosenTests(fields);
    else
        RequireOfferedChosenTests(jobTestOffer, fields, true, ModesAfterForm(form));
    ApplyFormFields(form);
    XmlObject run;
    run.SetTag(xmldef::diagRun);
    ForEachChosenTest(fields, true, [&run, save](XmlObject& device, XmlObject& test) {
        if (save)
            run.AddObject(ClassRunTest(device, test));
        else
            AddDeviceRunTests(run, device, test);
    });
    run.SetAttribute(xmldef::caption, Translate("Custom Test"));
    if (save && run.GetNumberOfObjects() == 0) {
        // Nothing chosen: the definition stays as it was, and the page says so.
        throw JvrError(Translate("Nothing was saved: no test was chosen."), testDefinitionFile);
    } else if (save) {
        // A definition that could not be written (a full disk) is told on
        // the error page; the file stays as it was.
        if (!run.SaveToFile(testDefinitionFile))
            throw JvrError(schedname::logWriteFailure, std::string(testDefinitionFile) + ": " + std::strerror(errno));
    } else
        ExecuteDiagCommand(run.GetXmlString());
}
