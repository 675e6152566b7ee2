// The factory station's end step of the status refresh: closes the
// diagnostics window or opens the verdict window, moves "factory.xml" on
// to the next station after a job that passed, and leaves the diagnostics
// when the station just finished asks for it.
#include "ui/vek/private/status/StatusPages.h"

#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/factory/FactoryPages.h"
#include "xml/TextHelpers.h"
#include "xml/xmldef.h"

#include <ostream>

namespace {

bool IsState(const std::string& state, const char* word) { return compare_nocase(state, word) == 0; }

// A failed row or result anywhere in the job.
bool AnyFailed(const XmlObject& job) {
    for (const char* kind : {xmldef::diagUpdate, xmldef::testResult})
        for (const XmlObject* entry : job.FindObjects(kind))
            if (IsState(entry->GetAttributeValue(xmldef::currentState), xmldef::failed))
                return true;
    return false;
}

void WriteVerdictWindow(std::ostream& script, const XmlObject& configuration, bool cancelled) {
    std::string width = "800", height = "600";
    if (const XmlObject* screen = FactorySetting(configuration, xmldef::screen)) {
        width = screen->GetAttributeValue(xmldef::width);
        height = screen->GetAttributeValue(xmldef::height);
    }
    script << "window.open('" << (cancelled ? "canceled.htm" : "redfail.htm")
           << "', 'factoryWindow', 'height=" << statuspage::ScriptText(height)
           << ",width=" << statuspage::ScriptText(width)
           << ",directories=no,hotkeys=no,location=no,menubar=no,resizable=no,status=no,toolbar=no,alwaysRaised');\n";
}

}  // namespace

void statuspage::FactoryEndStep(std::ostream& script, bool cancelled, const std::string& lastRowState) {
    const XmlObject& configuration = DiagVekServer::diagConfigObject;
    if (FactorySetting(configuration, xmldef::autoCloseAfterFinish))
        script << "parent.opener=self;\nparent.close();\n";
    else if (!FactorySetting(configuration, xmldef::NoErrorScreen))
        WriteVerdictWindow(script, configuration, cancelled);

    // Only a station whose job ran to its end with no failure moves on: the
    // last row alone passes a board that failed an earlier test, or whose job
    // the operator cancelled, on to the next station as if it were good.
    bool passed = !cancelled && IsState(lastRowState, xmldef::passed) && !AnyFailed(statuspage::keptJobStatus);
    if (passed && !nextStation && AdvanceFactoryStation())
        nextStation = true;

    if (FinishedStationExits())
        script << "parent.frames.invisibleFrame.location='exit.htm?killDiags=1';\n";
}
