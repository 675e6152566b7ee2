// Test runs inside the test program: progress, retries, cancel, the busy
// flag of the device, and button questions.
#include "platform/jvrcommon/base/JvrError.h"
#include "framework/tests/ModelFixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A missing attribute reads as an empty string, so an expectation on its value fails rather than
// throws.
std::string Attr(const XmlObject& element, const char* name) { return element.GetAttributeValue(name, ""); }

// Returns the first direct child with the tag, or null if there is none. The pointer refers into
// the element, so the element must outlive it.
const XmlObject* Child(const XmlObject& element, const std::string& tag) {
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
        if (child->GetTag() == tag)
            return child;
    return nullptr;
}

// The attributes are pasted into the element as raw text, so they must already be well formed, as
// in retries='7'. With none given, the run uses its defaults.
XmlObject Command(const std::string& attributes = "") {
    return XmlObject("<runTest device='d' test='t' " + attributes + "/>");
}

class TestRun : public ::testing::Test {
protected:
    // The device is created through the installed component, so that member must stay declared
    // ahead of the device pointer: members are initialized in order of declaration.
    TestRun() : device(static_cast<ModelDevice*>(installed.component.Adopt(new ModelDevice("d", false)))) {}

    // Each call registers another test under the same name "t". Tests that loop over cases keep
    // the returned pointer and run that object directly, so the shared name does no harm.
    ScriptedTest* AddTest(ScriptedTest::Body body = nullptr) {
        ScriptedTest* test = new ScriptedTest("t", device, std::move(body));
        device->AddTest(test);
        return test;
    }

    InstalledComponent installed;
    ModelDevice* device;
};

}  // namespace

TEST_F(TestRun, ProgressIsAPercentageAndSendsAnUpdate) {
    ScriptedTest* test = AddTest();
    // The percentage is cut, not rounded (1 of 3 gives 33), a total of zero counts as complete,
    // and 3 of 2 is capped at 100. With 50000000 done, multiplying by 100 gives 5000000000, which
    // no longer fits in 32 bits.
    struct Case {
        unsigned done, total;
        int percent;
    } cases[] = {{1, 3, 33}, {5, 0, 100}, {0, 7, 0}, {50000000, 100000000, 50}, {3, 2, 100}};
    for (const Case& c : cases) {
        // Forgets the updates of earlier cases, so that the count of one below belongs to this
        // call alone.
        CallbackRecorder::Reset();
        test->SetProgress(c.done, c.total);
        EXPECT_EQ(test->GetProgress(), c.percent) << c.done << "/" << c.total;
        std::vector<XmlObject> updates = CallbackRecorder::Messages("diagUpdate");
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(Attr(updates[0], "percentComplete"), std::to_string(c.percent));
    }
}

TEST_F(TestRun, RetriesAttributeSetsTheNumberOfTries) {
    ScriptedTest* test = AddTest([](ScriptedTest&) { return false; });
    // The attribute counts the tries after the first, so 7 gives 8 tries and 0 gives 1. A missing
    // or unreadable count falls back to two retries, three tries in all.
    struct Case {
        const char* attributes;
        int tries;
    } cases[] = {{"", 3}, {"retries='x2'", 3}, {"retries='7'", 8}, {"retries='0'", 1}};
    for (const Case& c : cases) {
        // One test object serves all the cases, and its counter would otherwise add up over them.
        test->tries = 0;
        XmlObject result(test->Run(Command(c.attributes)));
        EXPECT_EQ(test->tries, c.tries) << c.attributes;
        EXPECT_EQ(Attr(result, "currentState"), "failed");
    }
}

// A count beyond an int still tries until a try passes: it is not read as
// a negative number that runs no try, nor does the try counter overflow.
TEST_F(TestRun, AHugeRetriesCountTriesUntilATryPasses) {
    // Read as a 32-bit int, 4294967295 would be -1; 2147483647 fits, but adding the first try to
    // it would overflow. The last value is 2 to the power 64 plus 1: wrapped to 1 it would allow
    // only two tries, and the third, which passes, would never come.
    for (const char* retries : {"4294967295", "99999999999", "2147483647", "18446744073709551617"}) {
        ScriptedTest* test = AddTest([](ScriptedTest& self) { return self.GetCurrentTry() == 3; });
        XmlObject result(test->Run(Command(std::string("retries='") + retries + "'")));
        EXPECT_EQ(test->tries, 3) << retries;
        EXPECT_EQ(Attr(result, "currentState"), "passed") << retries;
    }
}

// An error ends the run at once, whatever tries are left: only a try that
// answers false is tried again.
TEST_F(TestRun, AnErrorEndsTheRunWithoutFurtherTries) {
    struct Case {
        const char* attributes;
        int failFirst;  // tries that answer false before the error
        // With retries='4' five tries are allowed: two answer false, the third throws, and the
        // remaining two must not run.
        int tries;
    } cases[] = {{"retries='1'", 0, 1}, {"", 0, 1}, {"retries='4'", 2, 3}};
    for (const Case& c : cases) {
        ScriptedTest* test = AddTest([&c](ScriptedTest& self) -> bool {
            if (self.GetCurrentTry() <= c.failFirst)
                return false;
            throw JvrError("broken", "try " + std::to_string(self.GetCurrentTry()));
        });
        XmlObject result(test->Run(Command(c.attributes)));
        EXPECT_EQ(test->tries, c.tries) << c.attributes;
        // A run ended by an error does no cleanup, unlike the canceled run below, which does one.
        EXPECT_EQ(test->cleanups, 0);
        EXPECT_EQ(Attr(result, "currentState"), "failed");
        // Stops here if the element is missing, since the next check dereferences it.
        ASSERT_NE(Child(result, "error"), nullptr);
        // The run appends the CPU it ran on to the error's own text, so the expected text is built
        // from the test's last CPU.
        EXPECT_EQ(Child(result, "error")->GetContent(),
                  "try " + std::to_string(c.tries) + " Ran on CPU " + std::to_string(test->GetLastCPU()));
    }
}

TEST_F(TestRun, CancelBeforeTheNextTryEndsTheRunCanceled) {
    // The body cancels during its first try and answers false, which would normally lead to a
    // second of three tries. One counted try shows that the cancel is noticed before the next one
    // starts.
    ScriptedTest* test = AddTest([](ScriptedTest& self) {
        self.Cancel();
        return false;
    });
    XmlObject result(test->Run(Command()));
    EXPECT_EQ(test->tries, 1);
    EXPECT_EQ(test->cleanups, 1);
    EXPECT_EQ(Attr(result, "currentState"), "canceled");
    EXPECT_EQ(Child(result, "error"), nullptr);
}

// A failed result is sent as it reads back from its text (trailing white
// space of its texts dropped); other results keep their output as written.
TEST_F(TestRun, ResultTextsAsTheyAreSent) {
    struct Case {
        bool passes;
        const char* output;
        const char* written;  // the output element in the result text
    } cases[] = {
        {false, "line one\n  \n", "<output>line one</output>"},
        {false, " \n", "<output/>"},
        {true, "line one\n", "<output>line one\n</output>"},
    };
    for (const Case& c : cases) {
        ScriptedTest* test = AddTest([&c](ScriptedTest& self) {
            self.Output() << c.output;
            return c.passes;
        });
        // Without retries a failing body writes its output just once; by default it would run
        // three times.
        std::string text = test->Run(Command("retries='0'"));
        EXPECT_NE(text.find(c.written), std::string::npos) << text;
        XmlObject result(text);
        EXPECT_EQ(Child(result, "error") != nullptr, !c.passes) << text;
        if (!c.passes) {
            EXPECT_EQ(Attr(*Child(result, "error"), "caption"), "Missing Error Description");
            // Parsing the failed result and writing it again must change nothing, which shows that
            // the text was already in its read-back form.
            EXPECT_EQ(result.GetXmlString(), text);
        }
    }
}

TEST_F(TestRun, BusyDeviceBlocksWithoutSetup) {
    ScriptedTest* test = AddTest();
    // The flag is set before the run, as if something else held the device. The run must then
    // report blocked without reaching setup or a try.
    device->SetBusyFlag(true);
    XmlObject result(test->Run(Command()));
    EXPECT_EQ(Attr(result, "currentState"), "blocked");
    EXPECT_EQ(Attr(result, "percentComplete"), "0");
    EXPECT_EQ(test->setups, 0);
    EXPECT_EQ(test->tries, 0);
}

TEST_F(TestRun, LockingRunNeverLeavesItsDeviceBusy) {
    bool busyDuringTry = false;
    // The flag is sampled inside the try, because after the run it is expected to be clear again.
    ScriptedTest* test = AddTest([&](ScriptedTest&) {
        busyDuringTry = device->IsBusy();
        return true;
    });
    test->locks = true;
    EXPECT_EQ(Attr(XmlObject(test->Run(Command())), "currentState"), "passed");
    EXPECT_TRUE(busyDuringTry);
    EXPECT_FALSE(device->IsBusy());

    // An error of another kind from the setup leaves the run...
    test->setup = [] { throw std::runtime_error("setup broke"); };
    // Unlike a JvrError thrown by a try, which becomes a failed result, this exception passes
    // through Run to the caller. The lock must be released on that way out too.
    EXPECT_THROW(test->Run(Command()), std::runtime_error);
    EXPECT_FALSE(device->IsBusy());
    // ...and so does the first event without a callback.
    test->setup = nullptr;
    installed.component.SetCallback(nullptr);
    EXPECT_THROW(test->Run(Command()), JvrError);
    EXPECT_FALSE(device->IsBusy());
}

TEST_F(TestRun, RunWithoutDeviceRaises) {
    ScriptedTest orphan("t", nullptr);
    try {
        orphan.Run(Command());
        // Without this line a run that raises nothing would let the test pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const JvrError& error) {
        EXPECT_EQ(error.GetCaption(), "Device not found");
    }
}

TEST_F(TestRun, ButtonQuestionsOfferTheFirstButtonAlways) {
    // Empty labels are left out of the options, except the first, which is kept even when empty:
    // "", "OK", "", "Cancel" becomes three options.
    struct Case {
        const char* buttons[4];
        std::vector<std::string> options;
    } cases[] = {
        {{"Yes", "", "No", ""}, {"Yes", "No"}},
        {{"", "OK", "", "Cancel"}, {"", "OK", "Cancel"}},
    };
    for (const Case& c : cases) {
        // Starts at a value the scripted reply does not give, so a body that never ran is noticed.
        int answer = -1;
        ScriptedTest* test = AddTest([&](ScriptedTest& self) {
            answer = self.PromptUser("Lit?", c.buttons[0], c.buttons[1], c.buttons[2], c.buttons[3]);
            return true;
        });
        test->MakeInteractive();
        CallbackRecorder::Reset();
        CallbackRecorder::SetPromptReply("<PromptResponse value='1'/>");
        test->Run(Command());
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(test->GetPromptOptions(), c.options);
        EXPECT_EQ(test->GetPromptReply(), 1);
        ASSERT_EQ(CallbackRecorder::Messages("diagPrompt").size(), 1u);
        // The prompt message carries one child object for each option offered.
        EXPECT_EQ(CallbackRecorder::Messages("diagPrompt")[0].GetNumberOfObjects(), c.options.size());
    }
    // A reply without a value reads as the first button.
    ScriptedTest* test = AddTest([](ScriptedTest& self) { return self.PromptUser("Lit?", "Yes", "No", "", "") == 0; });
    test->MakeInteractive();
    CallbackRecorder::SetPromptReply("<PromptResponse/>");
    // The body passes only if the answer was 0, so the state of the result tells which button was
    // read.
    EXPECT_EQ(Attr(XmlObject(test->Run(Command())), "currentState"), "passed");
}
