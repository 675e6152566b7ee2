// The form and command helpers every diagnostics page uses: the form parser
// with its side effects, the sender of one engine command that keeps the
// reply, and the page-button HTML; and the two form handlers of the core
// pages. All run while diagWEXOMutex is held.
#pragma once

#include "xml/XmlObject.h"

#include <functional>
#include <string>

// Calls `field` with each name and decoded value of the form text, in
// order: CR and LF are dropped, pairs are split at '&' and names from
// values at '=' (runs of either are skipped, so "a=1&&b=2" has a and b,
// "=x" is the field x with an empty value and "a=b=c" gives a = "b").
void ForEachFormField(std::string text, const std::function<void(const std::string&, const std::string&)>& field);

// The element "formData" with one attribute per field (a repeated name
// overwrites), and nothing acts.
XmlObject ReadFormData(const std::string& text);
// What the form's fields do, field by field: xmlCommand empties
// XmlCommandResult and, when not empty, runs the command with
// ExecuteDiagCommand; testMode is copied into DiagVekServer::testMode;
// advancedMode, from the administrator's request only, turns advanced mode
// on for "1" and off for anything else (names compared exactly).
void ApplyFormFields(const std::string& text);
// ReadFormData, then ApplyFormFields. A post that may be refused reads its
// fields, decides its refusals (in ModesAfterForm) and only then applies
// them, so that a refused post changes nothing.
XmlObject ParseFormData(const std::string& text);

// The test mode and advanced mode the tests are offered in.
struct TestModes {
    std::string testMode;
    bool advancedMode;
};
// The server's modes now.
TestModes CurrentTestModes();
// The modes as ApplyFormFields would leave them after the form, nothing
// stored: what a post's refusals are decided in before its fields act.
TestModes ModesAfterForm(const std::string& text);

// '+' is a blank; "%" and at most two characters after it, read as a
// hexadecimal number, become that byte (a blank when nothing reads); a
// decoded character is never decoded again.
std::string DecodeFormValue(const std::string& text);

// Sends the command to the engine and keeps the reply in
// DiagVekServer::XmlCommandResult; a command or reply that is not
// well-formed XML then raises the XML library's parse error.
void ExecuteDiagCommand(const std::string& command);

// Whether the login of the request runs the test of that name: one only the
// administrator runs (IsAdministratorTest) is the administrator's alone, as
// the engine admits it in a job. The pages offer a login no other test and
// refuse the post of one with NotAdministrator{administratoronly::test}.
bool RequestMayRunTest(const std::string& testName);
// Whether the login of the request runs every test a runTest anywhere in
// the job names (RequestMayRunTest): a job's button is offered only then.
bool RequestMayRunJob(const XmlObject& job);

// A job or a test's parameters kept for later (a script, a test
// definition, stored values) run with the rights of whoever starts them
// then, so only the administrator keeps one that names a test only the
// administrator runs (IsAdministratorTest). For anyone else these raise
// NotAdministrator (RequestOrigin.h) before anything is kept: the test
// named so, or a runTest anywhere in the job that names such a test.
void RequireAdministratorToKeepTest(const std::string& testName);
void RequireAdministratorToKeepJob(const XmlObject& job);

// The HTML of a page button.
std::string BuildButton(const std::string& label, const std::string& onClick, const std::string& id);

// "/debugenable.htm": debug output on when debugEnableCheckbox is "on"
// (without case), off otherwise.
void DebugEnablePost(const std::string& form);
// "/passthru.htm": the form's side effects, chiefly its xmlCommand.
void PassThruPost(const std::string& form);
