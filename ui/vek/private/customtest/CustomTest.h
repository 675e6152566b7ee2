// The custom-test page family: the parameter forms of single tests, the
// custom test's tree and controls, the script editor (project files and
// test definitions by device class) and the script loader. The tags and
// form handlers run while diagWEXOMutex is held. A form handler that
// refuses its input raises JvrError, which the request entry answers with
// its error page; nothing is then written or submitted.
#pragma once

#include "webserver/services/templates/PageTemplates.h"
#include "ui/vek/private/quicktest/TestPageKind.h"

#include <functional>
#include <string>

struct EXTENSION_CONTROL_BLOCK;

// Parameter forms: the form of the test named by the posted device (name,
// or class in the editor's variant) and test, and the handlers that store
// the posted values as the test's formData.
int BuildParameters(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int BuildScriptClassParameters(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
void ParametersPost(const std::string& form);
void TDefinitionParamPost(const std::string& form);

// The custom test: the test tree with its scripts, the loop, time and
// stop-on-error controls, and the post that runs or saves the chosen tests
// with their stored parameters.
int CustomTestContent(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int CustomButtons(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
void CustomTestPost(const std::string& form);
// The tests the custom-test page offers the client: those its tree lists
// and the only ones its post runs.
extern const TestOffer customTestOffer;
// The three values the custom-test page keeps for every browser.
RememberedTestValues& CustomTestValues();
// The runTest of a test of a device for a job: a copy of the stored
// values (when given), then component, device, Slot, test, description,
// interactive, disableUITime and singleThread; an interactive test sets
// DiagVekServer::interactive.
XmlObject CustomRunTest(const XmlObject& device, const XmlObject& test, const XmlObject* stored);
// The script function swap(objct, image) that opens or folds a block of a
// tree (empty under QUILLON).
std::string SwapScript();

// The script editor: the project editor's body and header form, the
// project file's post, the class tree and the test definition's post.
int Scripter(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ScripterHeader(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
void ScripterHeaderPost(const std::string& form);
int ScriptByClass(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
void TestDefinitionPost(const std::string& form);
// The picture file of a device in the project editor, by its name.
const char* DevicePicture(const std::string& deviceName);

// The script loader: the list of the program directory's scripts and the
// post that submits the chosen one.
int ScriptLoader(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
void ScriptLoadPost(const std::string& form);

// The test element of the identification result that the device (its
// name, or with byClass its class; the first such device) and the test
// name stand for, compared without case as attribute filters compare; null
// when either is missing. `device` receives the device element.
XmlObject* FindIdentifiedTest(const std::string& device, const std::string& test, bool byClass,
                              XmlObject** deviceElement = nullptr);
// Calls `chosen` with the device and test of each posted field, in form
// order, whose value is "on" and whose name is a device (or with byClass a
// class), "-" and a test name (cut at the first "-"), and that the
// identification result holds; the test is marked selected first.
void ForEachChosenTest(const XmlObject& fields, bool byClass,
                       const std::function<void(XmlObject& device, XmlObject& test)>& chosen);
// RequireAdministratorToKeepTest (DiagForms.h) for the test of every field
// that ForEachChosenTest could take, before any is marked: a post that keeps
// the chosen tests as a script checks it first.
void RequireAdministratorToKeepChosenTests(const XmlObject& fields);
// Refuses (RequireOfferedTest) a post that chooses a test, of those
// ForEachChosenTest would take (with byClass: of every identified device of
// the class), that the offer leaves out in the modes (those the post's
// fields would leave): nothing of it runs.
void RequireOfferedChosenTests(const TestOffer& offer, const XmlObject& fields, bool byClass,
                               const TestModes& modes);
