// Questions to the operator: a diagPrompt through the engine's callback,
// which returns when the operator has answered.
#include "framework/Test.h"

#include "framework/Device.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "framework/TestComponent.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <cstdlib>

namespace {

// The caption is preferred for display; the name stands in when it is empty.
std::string Label(const std::string& caption, const std::string& name) { return caption.empty() ? name : caption; }

// The answer as an index of the offered options, when it is one.
bool OptionIndex(const std::string& answer, std::size_t optionCount, int& index) {
    // Only plain digits pass, so a sign or a space is refused. At most nine of them keeps the
    // value within 999999999, which fits an int and cannot overflow atol.
    if (answer.empty() || answer.size() > 9 || answer.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long value = std::atol(answer.c_str());
    // With three options "2" is accepted and "3" is refused; index is left untouched on refusal.
    if (value < 0 || static_cast<std::size_t>(value) >= optionCount)
        return false;
    index = static_cast<int>(value);
    return true;
}

}  // namespace

// Records the question in the test's fields, sends it and blocks until the callback returns, then
// gives back the raw answer text. Errors raised here during a run leave DoRun as JvrError, which
// ends the tries and fails the run.
std::string Test::PromptUserText(const std::string& prompt, std::vector<std::string>& options, const std::string& type,
                                 const std::string& width, const std::string& height) {
    if (!interactive)
        throw JvrError("Invalid Prompt: test is not interactive", "");
    if (!device)
        throw JvrError("Device not found", "");
    // The suffix is empty on the first try and, untranslated, " (try #2)" on the second, so the
    // operator can see that a question is repeated.
    promptText = prompt + trySuffix;
    promptOptions = options;
    status = xmldef::waitingForPrompt;

    XmlObject question;
    question.SetTag(xmldef::diagPrompt);
    question.AddAttribute(xmldef::test, name);
    question.AddAttribute(xmldef::device, device->GetName());
    question.AddAttribute(xmldef::type, type);
    question.AddAttribute("width", width);
    question.AddAttribute("height", height);
    question.AddAttribute(xmldef::loop, loop);
    question.AddAttribute(xmldef::recordNum, recordNum);
    question.SetContent(promptText);
    for (const std::string& option : options) {
        XmlObject child;
        child.SetTag(xmldef::option);
        // Only the caption sent to the operator is translated; promptOptions and the response
        // event keep the option's text as the caller gave it.
        child.AddAttribute(xmldef::caption, Translate(option));
        question.AddObject(child);
    }

    std::string labels = Label(device->GetCaption(), device->GetName()) + " - " + Label(caption, name);
    // This call raises an error when there is no component, so pTestComponent is known to be
    // non-null in the send that follows.
    WriteComponentEvent(Translate("Test Prompts User"), labels + ";" + promptText);

    std::string replyText = pTestComponent->SendEventNotification(question.GetXmlString());
    XmlObject reply;
    // An empty reply is not parsed; the answer then falls back to an empty string.
    if (!replyText.empty())
        reply = XmlObject(replyText);
    std::string answer = reply.GetAttributeValue(xmldef::value, "");

    if (!options.empty()) {
        // The event names the answer that came back: for a choice among the
        // options its index and the option's text, otherwise the answer.
        int index = 0;
        std::string response = answer;
        // A free-text answer fails this test and is logged as it came, leaving promptReply
        // unchanged. Answer "1" to the options Yes and No is logged as "1 = No".
        if (OptionIndex(answer, options.size(), index)) {
            SetPromptReply(index);
            response = std::to_string(index) + " = " + options[index];
        }
        WriteComponentEvent(Translate("Test Receives Response"), labels + ";" + response);
    }
    status = xmldef::running;
    return answer;
}

int Test::PromptUser(const std::string& prompt, std::vector<std::string>& options, const std::string& type,
                     const std::string& width, const std::string& height) {
    // An empty or non-numeric answer converts to 0, which is also the first option's index; a
    // caller that must tell them apart needs PromptUserText.
    return std::atoi(PromptUserText(prompt, options, type, width, height).c_str());
}

int Test::PromptUser(const std::string& prompt, const std::string& button1, const std::string& button2,
                     const std::string& button3, const std::string& button4) {
    // Empty buttons are left out and later ones move up, so the result counts offered buttons:
    // with button2 empty, choosing button3 returns 1.
    std::vector<std::string> options{button1};
    for (const std::string* button : {&button2, &button3, &button4})
        if (!button->empty())
            options.push_back(*button);
    return PromptUser(prompt, options, "button", "500", "200");
}
