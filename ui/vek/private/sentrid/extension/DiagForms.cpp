// Form data, engine commands and page buttons of the diagnostics pages.
#include "ui/vek/private/sentrid/extension/DiagForms.h"

#include "ai/JobAdmission.h"
#include "framework/AdministratorTests.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/sentrid/extension/RequestOrigin.h"
#include "ui/vek/private/sentrid/extension/RunTestArguments.h"
#include "ui/vek/EngineBridge.h"
#include "xml/TextHelpers.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <cstdio>

void ForEachFormField(std::string text, const std::function<void(const std::string&, const std::string&)>& field) {
    // Only literal line breaks go here, so one after the last field does not end up in its value.
    // Breaks encoded as %0D%0A are decoded later and stay in the value.
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    for (;;) {
        // The loop ends only because StringToken takes each pair off the front of the text. The
        // text is a by-value copy, so the caller's string is untouched.
        std::string pair = StringToken(text, "&", "");
        if (pair.empty())
            return;
        std::string name = StringToken(pair, "=", "");
        std::string value = StringToken(pair, "=", "");
        // Decoding comes after the splitting, so an encoded separator stays data:
        // "xmlCommand=a%3Db%26c" gives the value "a=b&c". The name is passed on undecoded and must
        // be posted literally to match.
        field(name, DecodeFormValue(value));
    }
}

XmlObject ReadFormData(const std::string& text) {
    XmlObject form;
    form.SetTag(xmldef::formData);
    ForEachFormField(text,
                     [&form](const std::string& name, const std::string& value) { form.SetAttribute(name, value); });
    return form;
}

namespace {

// Takes a field that sets a mode into `modes`; false for any other field.
bool TakeModeField(const std::string& name, const std::string& value, TestModes& modes) {
    if (name == "testMode") {
        modes.testMode = value;
        return true;
    }
    if (name == "advancedMode" && DiagVekServer::administratorRequest) {
        // Destructive tests are the administrator's to offer: the field
        // from any other login changes nothing.
        modes.advancedMode = value == "1";
        return true;
    }
    return false;
}

}  // namespace

// The result is a copy, so ModesAfterForm can change it without touching the server's modes.
TestModes CurrentTestModes() { return {DiagVekServer::testMode, DiagVekServer::advancedMode}; }

// Starts from the current modes, so a mode the form does not name keeps its value, and the last of
// several equal fields wins. Sharing TakeModeField with ApplyFormFields keeps the forecast equal
// to what is applied.
TestModes ModesAfterForm(const std::string& text) {
    TestModes modes = CurrentTestModes();
    ForEachFormField(text, [&modes](const std::string& name, const std::string& value) {
        TakeModeField(name, value, modes);
    });
    return modes;
}

// Fields act in posted order. When a command throws, the modes set by earlier fields stay and
// later fields are not applied.
void ApplyFormFields(const std::string& text) {
    ForEachFormField(text, [](const std::string& name, const std::string& value) {
        // Read anew for each field because both modes are written back below, and the one this
        // field does not set must keep its present value.
        TestModes modes = CurrentTestModes();
        if (name == "xmlCommand") {
            // Cleared first, so an empty command does not leave the previous reply on show.
            DiagVekServer::XmlCommandResult.clear();
            std::string refusal = ForeignRunTestAttribute(value);
            if (!refusal.empty())
                DiagVekServer::XmlCommandResult = RefusedCommandReply(refusal);
            else if (!value.empty())
                ExecuteDiagCommand(value);
        } else if (TakeModeField(name, value, modes)) {
            DiagVekServer::testMode = modes.testMode;
            DiagVekServer::advancedMode = modes.advancedMode;
        }
    });
}

XmlObject ParseFormData(const std::string& text) {
    XmlObject form = ReadFormData(text);
    ApplyFormFields(text);
    return form;
}

std::string DecodeFormValue(const std::string& text) {
    std::string out = text;
    // Must run before the percent decoding, or a real plus sign sent as "%2B" would turn into a
    // blank.
    std::replace(out.begin(), out.end(), '+', ' ');
    // The search resumes after the decoded character: "a%2541" becomes "a%41" and stays so.
    for (std::string::size_type at = out.find('%'); at != std::string::npos; at = out.find('%', at + 1)) {
        std::string digits = out.substr(at + 1, 2);
        unsigned byte = 0;
        // "%4G" reads as byte 4 and the G is consumed with it; a '%' at the very end has no digits
        // and becomes a blank.
        char decoded = std::sscanf(digits.c_str(), "%X", &byte) == 1 ? static_cast<char>(byte) : ' ';
        out.replace(at, 1 + digits.size(), 1, decoded);
    }
    return out;
}

void ExecuteDiagCommand(const std::string& command) {
    // The reply is stored before anything is parsed, so it is still there to show when a step
    // below throws.
    DiagVekServer::XmlCommandResult = DiagVekServer::administratorRequest ? EngineExecuteForAdministrator(command)
                                                                          : EngineExecute(command);
    XmlObject commandObject(command);
    XmlObject reply(DiagVekServer::XmlCommandResult);
    // A job the engine refused (a test only the administrator runs, a value
    // outside its bounds) is told on the error page: nothing of it started.
    if (compare_nocase(reply.GetAttributeValue(xmldef::type), RefusedJobType) == 0) {
        const XmlObject* error = reply.FindFirstMatch(xmldef::error, "");
        // Thrown even when the reply has no error element; caption and content are then empty.
        throw JvrError(error ? error->GetAttributeValue(xmldef::caption) : std::string(),
                       error ? error->GetContent() : std::string());
    }
}

bool RequestMayRunTest(const std::string& testName) {
    return DiagVekServer::administratorRequest || !IsAdministratorTest(testName);
}

// Checks the element itself, then its children recursively, stopping at the first test this login
// may not run. A job without any runTest passes.
bool RequestMayRunJob(const XmlObject& job) {
    if (job.CompareTag(xmldef::runTest) == 0 && !RequestMayRunTest(job.GetAttributeValue(xmldef::test)))
        return false;
    for (const XmlObject* child = job.BeginObjects(); child != job.EndObjects(); ++child)
        if (!RequestMayRunJob(*child))
            return false;
    return true;
}

void RequireAdministratorToKeepTest(const std::string& testName) {
    if (!RequestMayRunTest(testName))
        throw NotAdministrator{administratoronly::test};
}

void RequireAdministratorToKeepJob(const XmlObject& job) {
    if (!RequestMayRunJob(job))
        throw NotAdministrator{administratoronly::test};
}

// The three texts are inserted as they stand. onClick and id sit inside single quotes, so an
// apostrophe in either would end the attribute early.
std::string BuildButton(const std::string& label, const std::string& onClick, const std::string& id) {
    return "<table height=22px border=0 cellspacing=0 cellpadding=0 nowrap='true' onClick='" + onClick +
           "'><tr><td class='button_left'>&nbsp;</td><td class='button' nowrap='true'><a class='button' id='" + id +
           "' href='#'>" + label + "</a></td><td class = 'button_right'>&nbsp;</td></tr></table>";
}

void DebugEnablePost(const std::string& form) {
    // The form's fields act first; if its command throws, the debug setting stays as it was.
    XmlObject fields = ParseFormData(form);
    EnableDebugOutput(compare_nocase(fields.GetAttributeValue("debugEnableCheckbox"), "on") == 0);
}

void PassThruPost(const std::string& form) { ParseFormData(form); }
