// The prompt test: asks the operator the run's question; the first button
// passes.
#include "tc/process/ProcessTests.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "tc/process/ParameterElement.h"
#include "xml/PersistentClassRegistry.h"
#include "tc/process/ProcessComponent.h"
#include "xml/Translator.h"
#include "tc/process/processxml.h"
#include "xml/xmldef.h"

// Asks the operator a question and turns the chosen button into the test result. GetXmlString
// offers the parameters, and DoRun reads the same names back from the run's element, so a name
// changed in one must be changed in the other. The constructor marks the test as interactive.
static ClassRegistrar<PromptTest> PromptTestClassRegistrar;

PromptTest::PromptTest(processDevice* device) : Test(processxml::promptTest, device) {
    SetCaption(Translate("Prompt Test"));
    SetDescription(Translate("This test displays a users defined prompt"));
    SetInteractive(true);
}

void PromptTest::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    // The framework's fields come first in both directions; moving them would make existing
    // streams unreadable.
    Test::ReadAndWrite(stream, dir, version);
    StreamField(stream, dir, someParameter);
}

std::string PromptTest::GetXmlString() const {
    return WithRetriesDefaultZero(
        Test::GetXmlString(),
        {ParameterElement({{xmldef::name, "prompt"},
                           {xmldef::caption, Translate("Displayed Prompt")},
                           {"Description", Translate("Enter your prompt message here")},
                           {"Type", xmldef::dword},
                           {"Min", "0"},
                           {"Max", "10"},
                           {"Default", "0"}}),
         ChoiceParameter("<parameter name='buttonType' type='ENUM' Default='YesNo' />", Translate("Type of Button"),
                         Translate("Select the type of buttons you want to be displayed"),
                         {{"YesNo", "YesNo"}, {"Ok", "OK"}}),
         ParameterElement({{xmldef::name, "errorDetail"},
                           {xmldef::caption, Translate("Error Detail")},
                           {"Description", Translate("Appends this string to the error details")},
                           {"Type", xmldef::dword}})});
}

bool PromptTest::DoRun(const XmlObject& runTest) {
    std::string prompt = runTest.GetAttributeValue("prompt", "0");
    std::string buttonType = runTest.GetAttributeValue("buttonType", "0");
    std::string errorDetail = runTest.GetAttributeValue("errorDetail", "");
    // Two buttons appear for exactly "YesNo"; any other value gives a single OK button. The empty
    // texts fill the places of unused buttons.
    int answer = buttonType == "YesNo" ? PromptUser(prompt, Translate("Yes"), Translate("No"), "", "")
                                       : PromptUser(prompt, Translate("OK"), "", "", "");
    // Answers count from 0, so Yes or OK passes and any other answer fails.
    if (answer == 0)
        return true;
    // With a detail text the failure is raised as an error that carries it; without one the test
    // simply returns false.
    if (!errorDetail.empty())
        throw JvrError("User answered NO to prompt", errorDetail);
    return false;
}

processDevice* PromptTest::GetprocessDevice() { return dynamic_cast<processDevice*>(GetDevice()); }
