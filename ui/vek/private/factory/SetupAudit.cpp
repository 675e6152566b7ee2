// The configuration check page's tag SetupAudit: hands the identification
// result to the verification program as "actual.xml", runs the program
// and reads its verdict from "staudoutput.xml": on "passed" the page moves
// on to the diagnostics start page, otherwise it lists what did not match
// on a red page. The files of an earlier run are removed first, so that
// only this run's verdict can pass a machine. When "actual.xml" cannot be
// written (a full disk) nothing is checked, and the page says so with the
// file and its cause rather than failing the machine.
#include "ui/vek/private/factory/FactoryPages.h"

#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "webserver/core/EnvironmentSettings.h"
#include "platform/outside/OutsideProgram.h"
#include "ui/vek/private/sentrid/extension/PageText.h"
#include "xml/xmldef.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

const char* const actualFile = "actual.xml";
const char* const resultFile = "staudoutput.xml";
const char* const auditScript = "setupaudit.pl";
const char* const timeoutVariable = "SENTRID_SETUPAUDIT_TIMEOUT";
const long defaultTimeoutSeconds = 120;

int TimeoutMilliseconds() {
    long seconds = PositiveEnvironmentNumber(timeoutVariable, 24 * 60 * 60);
    return static_cast<int>((seconds > 0 ? seconds : defaultTimeoutSeconds) * 1000);
}

// "perl setupaudit.pl" when the script is there, else the program beside
// sentrid naming its output file.
std::vector<std::string> AuditCommand() {
    if (std::ifstream(auditScript).good())
        return {"perl", auditScript};
    return {"./setupaudit", "-o", resultFile};
}

// What a check ran into: the program's result (an empty tree when nothing
// could be run or nothing readable was written), or, when "actual.xml"
// could not be written, that file and its cause: then nothing was checked.
struct AuditRun {
    XmlObject result;
    std::string unwritten;  // "<path>: <cause>", empty when the input was written
};

// Runs the program on a fresh "actual.xml" and loads its result.
AuditRun RunAudit() {
    std::remove(actualFile);
    std::remove(resultFile);
    AuditRun run;
    // A copy: the result itself is read only, and saving is no change of it.
    if (!XmlObject(DiagVekServer::IDObject.Get()).SaveToFile(actualFile)) {
        std::error_code ignored;
        run.unwritten = std::filesystem::absolute(actualFile, ignored).string() + ": " + std::strerror(errno);
        dbgprintf("configuration check: %s could not be written\n", run.unwritten.c_str());
        return run;
    }
    OutsideProgramResult program = RunOutsideProgram(AuditCommand(), TimeoutMilliseconds());
    // A program that was ended at its time-out or by a signal may have
    // written its file half-way, or a verdict it did not live to stand by:
    // the file is no answer then (a normal end counts, whatever its status).
    if (program.timedOut || program.exitCode < 0) {
        dbgprintf("configuration check: the verification program %s\n", OutsideProgramFailure(program).c_str());
        return run;
    }
    try {
        run.result.LoadFromFile(resultFile);
    } catch (const std::exception& error) {
        dbgprintf("configuration check: %s unreadable: %s\n", resultFile, error.what());
        run.result = XmlObject();
    }
    return run;
}

void Line(std::ostream& out, const std::string& text) { out << text << "\n"; }

void Cell(std::ostream& out, const std::string& value) {
    Line(out, "<td><font size=2>");
    Line(out, HtmlText(value));
    Line(out, "</font></td>");
}

void PropertyHeadings(std::ostream& out) {
    Line(out, "<tr bgcolor=#CC0000>");
    for (const char* heading : {"Name", "Expected Value", "Actual Value", "Failure Result"})
        Line(out, std::string("<th>") + heading + "</th>");
    Line(out, "</tr>");
}

void PropertyRow(std::ostream& out, const XmlObject& property) {
    std::string name = property.GetAttributeValue(xmldef::caption);
    if (name.empty())
        name = property.GetAttributeValue(xmldef::name);
    Line(out, "<tr>");
    Cell(out, name);
    Cell(out, property.GetAttributeValue(xmldef::value));
    Cell(out, property.GetAttributeValue(xmldef::actual));
    Cell(out, property.GetAttributeValue(xmldef::verifyResult));
    Line(out, "</tr>");
}

void ContinueButton(std::ostream& out) {
    Line(out, "<center>");
    Line(out, "<input type=button value='Continue To Diags' onclick=\"location.replace('default.htm');\">");
    Line(out, "</center>");
}

// The first non-empty of the device's description, caption, name and class.
std::string DeviceName(const XmlObject& device) {
    for (const char* attribute : {xmldef::description, xmldef::caption, xmldef::name, xmldef::class_x}) {
        std::string text = device.GetAttributeValue(attribute);
        if (!text.empty())
            return text;
    }
    return "";
}

std::string FailurePage(const XmlObject& result) {
    std::ostringstream out;
    Line(out, "<BODY bgcolor=red>");
    Line(out, "<h1><b><font size=6><center>Configuration Verification <blink>FAILED</blink></center></font></b></h1>");

    Line(out, "<table width=100% border=1>");
    Line(out, "<tr><th colspan=4 bgcolor=#990000>System Properties</th></tr>");
    PropertyHeadings(out);
    for (const XmlObject* property : result.FindObjects(xmldef::property))
        PropertyRow(out, *property);
    Line(out, "</table>");
    Line(out, "<br>");

    Line(out, "<table width=100% border=1>");
    Line(out, "<tr><th colspan=4 bgcolor=#990000>System Device Failures</th></tr>");
    Line(out, "<tr bgcolor=#CC0000>");
    Line(out, "<th>Name</th>");
    Line(out, "<th>Failure Result</th>");
    Line(out, "</tr>");
    for (const XmlObject* device : result.FindObjects(xmldef::device)) {
        Line(out, "<tr>");
        Cell(out, DeviceName(*device));
        Cell(out, device->GetAttributeValue(xmldef::verifyResult));
        Line(out, "</tr>");
        std::vector<XmlObject*> properties = device->FindObjects(xmldef::property);
        if (properties.empty())
            continue;
        Line(out, "<tr><td colspan=2>");
        Line(out, "<table width=100% border=1>");
        PropertyHeadings(out);
        for (const XmlObject* property : properties)
            PropertyRow(out, *property);
        Line(out, "</table>");
        Line(out, "</td></tr>");
    }
    Line(out, "</table>");
    ContinueButton(out);
    return out.str();
}

// The page of a check that could not run: the program's input could not be
// written, so no verdict exists and none is shown.
std::string UncheckedPage(const std::string& unwritten) {
    std::ostringstream out;
    Line(out, "<BODY>");
    Line(out, "<h1><b><font size=6><center>Configuration Verification could not run</center></font></b></h1>");
    Line(out, "<p>");
    Line(out, "The configuration was not checked: the file for the verification program could not be written.");
    Line(out, "<br>");
    Line(out, HtmlText(unwritten));
    Line(out, "</p>");
    ContinueButton(out);
    return out.str();
}

}  // namespace

int SetupAudit(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    AuditRun run = RunAudit();
    std::string page;
    if (!run.unwritten.empty())
        page = UncheckedPage(run.unwritten);
    else if (run.result.GetAttributeValue(xmldef::verifyResult) == "passed")
        page = "<script language='javascript'> \nlocation.replace('default.htm');\n</script>\n";
    else
        page = FailurePage(run.result);
    writer(ecb, "%s", page.c_str());
    return 0;
}
