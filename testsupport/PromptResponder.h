// The operator of a component's prompts, for tests: the engine callback of a
// component run inside the test program. Each diagPrompt gets the next
// scripted answer (a button's index or a text; "0", the first button, once
// the script is used up) and is recorded with it; every other message gets
// "<ACK/>". Replies are allocated with array new, as the engine's are.
#pragma once

#include "xml/TextHelpers.h"
#include "xml/XmlObject.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

class PromptResponder {
public:
    struct Prompt {
        XmlObject question;
        std::string answer;
    };

    // Forgets the script and the record.
    static void Reset() {
        std::lock_guard<std::mutex> hold(State().lock);
        State().script.clear();
        State().prompts.clear();
    }
    // Appends answers to the script, in order.
    static void Script(const std::vector<std::string>& answers) {
        std::lock_guard<std::mutex> hold(State().lock);
        State().script.insert(State().script.end(), answers.begin(), answers.end());
    }
    static std::vector<Prompt> Prompts() {
        std::lock_guard<std::mutex> hold(State().lock);
        return State().prompts;
    }

    static char* Callback(const char* message) {
        XmlObject element{std::string(message)};
        if (element.GetTag() != "diagPrompt")
            return stringdup("<ACK/>");
        std::string answer = "0";
        {
            std::lock_guard<std::mutex> hold(State().lock);
            if (!State().script.empty()) {
                answer = State().script.front();
                State().script.pop_front();
            }
            State().prompts.push_back({element, answer});
        }
        XmlObject reply;
        reply.SetTag("PromptResponse");
        reply.AddAttribute("value", answer);
        return stringdup(reply.GetXmlString().c_str());
    }

private:
    struct Shared {
        std::mutex lock;
        std::deque<std::string> script;
        std::vector<Prompt> prompts;
    };
    static Shared& State() {
        static Shared shared;
        return shared;
    }
};
