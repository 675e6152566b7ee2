// The engine's side of a component's callback, for tests: records every
// message and answers as the engine does ("<ACK/>", and for a diagPrompt the
// answer set beforehand), each reply allocated with array new.
#pragma once

#include "xml/TextHelpers.h"
#include "xml/XmlObject.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CallbackRecorder {
public:
    static void Reset() {
        std::lock_guard<std::mutex> hold(State().lock);
        State().messages.clear();
        State().promptReply = "<PromptResponse value=\"0\"/>";
    }

    // The reply to every later diagPrompt.
    static void SetPromptReply(const std::string& reply) {
        std::lock_guard<std::mutex> hold(State().lock);
        State().promptReply = reply;
    }

    static char* Callback(const char* message) {
        XmlObject element{std::string(message)};
        std::string reply = "<ACK/>";
        {
            std::lock_guard<std::mutex> hold(State().lock);
            State().messages.push_back(element);
            if (element.GetTag() == "diagPrompt")
                reply = State().promptReply;
        }
        State().changed.notify_all();
        return stringdup(reply.c_str());
    }

    // The messages so far with this root tag (all with an empty tag).
    static std::vector<XmlObject> Messages(const std::string& tag = "") {
        std::lock_guard<std::mutex> hold(State().lock);
        std::vector<XmlObject> found;
        for (const XmlObject& message : State().messages)
            if (tag.empty() || message.GetTag() == tag)
                found.push_back(message);
        return found;
    }

    // Waits until a message satisfies `match`; false after `limit`.
    static bool WaitFor(const std::function<bool(const XmlObject&)>& match,
                        std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> hold(State().lock);
        return State().changed.wait_for(hold, limit, [&] {
            for (const XmlObject& message : State().messages)
                if (match(message))
                    return true;
            return false;
        });
    }

    // The diagEvent messages as "caption|description".
    static std::vector<std::string> Events() {
        std::vector<std::string> events;
        for (const XmlObject& event : Messages("diagEvent"))
            events.push_back(event.GetAttributeValue("caption", "") + "|" + event.GetAttributeValue("description", ""));
        return events;
    }

private:
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<XmlObject> messages;
        std::string promptReply = "<PromptResponse value=\"0\"/>";
    };
    static Shared& State() {
        static Shared shared;
        return shared;
    }
};
