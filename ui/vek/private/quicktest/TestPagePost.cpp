// The form handler of the quick- and complete-test pages: the posted form
// becomes the remembered values and a diagRun command of the selected
// tests, which is submitted, or saved as the family's test script.
#include "ui/vek/private/quicktest/TestPageKind.h"

#include "ui/vek/private/quicktest/JobLeftOut.h"

#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/sentrid/extension/PageText.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "webserver/http/IsapiControlBlock.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <cstdlib>
#include <limits>

bool ConfiguredThreads(bool readFile, std::string& threads) {
    XmlObject fromFile;
    const XmlObject* configuration = &DiagVekServer::diagConfigObject;
    if (readFile) {
        try {
            if (!fromFile.LoadFromFile("diagconfig.xml"))
                return false;
        } catch (const std::exception&) {
            return false;  // not XML: as unreadable
        }
        configuration = &fromFile;
    }
    const XmlObject* run = configuration->FindFirstMatch(xmldef::diagRunConfig, "");
    if (!run)
        return false;
    threads = run->GetAttributeValue(xmldef::threads);
    return true;
}

void RememberRunSettings(const XmlObject& fields, RememberedTestValues& remembered) {
    remembered.totalTestTime = fields.GetAttributeValue(xmldef::totalTestTime);
    remembered.testLoops = fields.GetAttributeValue(xmldef::testLoops, "1");
    remembered.runMode = fields.GetAttributeValue("runMode", "loops");
    if (remembered.runMode == "loops")
        remembered.totalTestTime.clear();
    else if (remembered.runMode == "time")
        remembered.testLoops.clear();
}

bool IsRunCount(const std::string& text, long largest, long& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end != text.c_str() && *end == '\0' && value <= largest;
}

bool AcceptRunSettings(RememberedTestValues& remembered) {
    long value = 0;
    bool accepted = remembered.runMode == "time" ? IsRunCount(remembered.totalTestTime, largestTestMinutes, value)
                                                 : IsRunCount(remembered.testLoops, largestTestLoops, value);
    if (!accepted)
        remembered.refusal = Translate("Please only input numeric values");
    return accepted;
}

std::string TakeRefusalAlert(RememberedTestValues& remembered) {
    std::string refusal;
    refusal.swap(remembered.refusal);
    if (refusal.empty())
        return refusal;
    return "<script language=Javascript>\nalert(" + ScriptString(refusal) + ");\n</script>\n";
}

void RememberSavedScript(RememberedTestValues& remembered, bool saved, const char* file) {
    int cause = errno;
    remembered.savedScriptFailed = !saved;
    remembered.savedScript =
        Translate(saved ? "The tests were saved, not run, as the script" : "The script could not be saved:") + " " +
        file;
    if (!saved)
        remembered.savedScript += std::string(": ") + std::strerror(cause);
}

void SaveTestScript(RememberedTestValues& remembered, XmlObject& run, const char* file) {
    if (run.GetNumberOfObjects() > 0) {
        RememberSavedScript(remembered, run.SaveToFile(file), file);
        return;
    }
    remembered.savedScriptFailed = false;
    remembered.savedScript = Translate("Nothing was saved: no test was chosen. The script stays as it was:") + " " +
                             file;
}

void SetSavedScriptStatus(EXTENSION_CONTROL_BLOCK* ecb, const RememberedTestValues& remembered) {
    if (ecb && remembered.savedScriptFailed && !remembered.savedScript.empty())
        ecb->dwHttpStatusCode = 503;
}

std::string TakeSavedScriptLine(RememberedTestValues& remembered) {
    std::string line;
    line.swap(remembered.savedScript);
    remembered.savedScriptFailed = false;
    if (line.empty())
        return line;
    return "<p id='savedScript'><b>" + HtmlText(line) + "</b></p>\n";
}

long TestTimeSeconds(const std::string& minutes) {
    long value = std::strtol(minutes.c_str(), nullptr, 10);
    return std::clamp(value, 0L, largestTestMinutes) * 60;
}

XmlObject NewTestRun(bool threadsFromFile, const RememberedTestValues& remembered, const std::string& stopOnError) {
    XmlObject run;
    run.SetTag(xmldef::diagRun);
    std::string threads;
    if (ConfiguredThreads(threadsFromFile, threads))
        run.SetAttribute(xmldef::threads, threads);
    if (remembered.runMode == "time")
        run.SetAttribute(xmldef::totalTestTime, TestTimeSeconds(remembered.totalTestTime));
    else
        run.SetAttribute(xmldef::testLoops, std::max(1L, std::strtol(remembered.testLoops.c_str(), nullptr, 10)));
    if (stopOnError == "on")
        run.SetAttribute(xmldef::stopOnError, "1");
    return run;
}

namespace {

// The device of the selection, compared by name; null for none.
XmlObject* SelectedDevice(const std::string& deviceSelection) {
    std::string devices = std::string(xmldef::category) + "/" + xmldef::device;
    for (XmlObject* device : DiagVekServer::IDObject.Edit().FindMatchingObjects(devices, ""))
        if (compare_nocase(device->GetAttributeValue(xmldef::name), deviceSelection) == 0)
            return device;
    return nullptr;
}

// The tests of one device (compared by name, so that no posted text can
// change the filter), or of every device.
std::vector<XmlObject*> SelectTests(const std::string& deviceSelection, const std::string& filter) {
    if (deviceSelection == "allDevices")
        return FindOfferedTests(DiagVekServer::IDObject.Edit(),
                                std::string(xmldef::category) + "/" + xmldef::device + "/" + xmldef::test, filter);
    XmlObject* device = SelectedDevice(deviceSelection);
    return device ? FindOfferedTests(*device, xmldef::test, filter) : std::vector<XmlObject*>();
}

// What the page calls the selection: "All Devices", its device's caption, or
// the name posted for a device there is none of (never empty).
std::string SelectionCaption(const std::string& deviceSelection) {
    if (deviceSelection == "allDevices")
        return Translate("All Devices");
    const XmlObject* device = SelectedDevice(deviceSelection);
    std::string caption = device ? device->GetAttributeValue(xmldef::caption) : deviceSelection;
    return caption.empty() ? Translate("the selected device") : caption;
}

}  // namespace

void AddPublishedDefaults(XmlObject& values, const XmlObject& test, bool emptyWhenUnpublished) {
    for (const XmlObject* parameter : test.FindObjects(xmldef::parameter)) {
        std::string name = parameter->GetAttributeValue(xmldef::name);
        const XmlAttribute* published = parameter->FindAttribute(xmldef::defaultValue);
        if (name.empty() || values.FindAttribute(name) || (!published && !emptyWhenUnpublished))
            continue;
        values.SetAttribute(name, published ? published->GetValue() : std::string());
    }
}

void TestPagePost(const TestPageKind& kind, const std::string& form) {
    XmlObject fields = ParseFormData(form);
    std::string deviceSelection = fields.GetAttributeValue("deviceSelection");
    std::string stopOnError = fields.GetAttributeValue(xmldef::stopOnError);
    RememberRunSettings(fields, *kind.remembered);
    // Loops or minutes that are no number, or more than the engine counts,
    // start nothing: the page that follows says so.
    if (!AcceptRunSettings(*kind.remembered))
        return;

    std::vector<XmlObject*> tests = SelectTests(deviceSelection, PageTestFilter(kind));

    XmlObject run = NewTestRun(kind.threadsFromFile, *kind.remembered, stopOnError);
    for (XmlObject* test : tests) {
        const XmlObject* device = test->GetParentObject();
        if (!device)
            continue;
        if (test->GetAttributeValue(xmldef::interactive) == "1")
            DiagVekServer::interactive = true;
        XmlObject runTest = RunTestElement(*device, *test, kind.postOrder);
        // Every parameter with the default the test publishes for it, as
        // the custom-test page offers it: a test that reads a parameter it
        // is not sent (an expected revision, a file name) would otherwise
        // fail on a healthy machine.
        AddPublishedDefaults(runTest, *test, false);
        run.AddObject(runTest);
    }
    run.SetAttribute(xmldef::caption, Translate(kind.caption));

    kind.remembered->nothingToRun.clear();
    kind.remembered->savedScript.clear();
    if (fields.GetAttributeValue(xmldef::saveScript) == "1") {
        RequireAdministratorToKeepJob(run);  // the script runs later, as whoever loads it
        SaveTestScript(*kind.remembered, run, kind.scriptFile);
    } else if (run.GetNumberOfObjects() > 0) {
        // "All Devices" leaves out the devices the page runs nothing of: the
        // status of this job says so.
        RememberDevicesLeftOut(run, deviceSelection == "allDevices" ? LeftOutDevices(PageTestOffer(kind)).size() : 0);
        ExecuteDiagCommand(run.GetXmlString());
    } else {
        kind.remembered->nothingToRun = SelectionCaption(deviceSelection);
        std::vector<std::string> reasons =
            WhyNotOffered(PageTestOffer(kind),
                          SelectTests(deviceSelection, OfferedTestFilter(PageTestOffer(kind), true)), false);
        kind.remembered->nothingToRunAtServer.clear();
        for (const std::string& reason : reasons)
            kind.remembered->nothingToRunAtServer += (kind.remembered->nothingToRunAtServer.empty() ? "" : "; ") +
                                                     reason;
    }
}
