/*
 * Carries out seven small tests whose outcome the attributes of the command decide. Control enters
 * at DoRun of the base, which counts the test as running and hands the command to the Check of the
 * concrete test; that returns true or false, or throws. The tests that can be held open share
 * Wait, which polls for a file and for cancellation. The running count is the one state shared
 * between tests, and the alone test reads it to see whether it has company. Separately, the
 * Parameters list of each concrete test feeds the XML that describes the test.
 */
#include "framework/tests/sample/SampleTests.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "framework/Mutex.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/tests/sample/SampleComponent.h"
#include "platform/jvrcommon/base/SystemException.h"
#include "xml/Translator.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

#include <atomic>
#include <cstdlib>
#include <stdexcept>

// One registrar for each concrete test. SampleTest has none: its Check is pure virtual, so no
// object of it can be created.
static ClassRegistrar<SamplePassTest> SamplePassTestClassRegistrar;
static ClassRegistrar<SampleFailTest> SampleFailTestClassRegistrar;
static ClassRegistrar<SampleRaiseTest> SampleRaiseTestClassRegistrar;
static ClassRegistrar<SampleLockTest> SampleLockTestClassRegistrar;
static ClassRegistrar<SamplePromptTest> SamplePromptTestClassRegistrar;
static ClassRegistrar<SampleLoopTest> SampleLoopTestClassRegistrar;
static ClassRegistrar<SampleAloneTest> SampleAloneTestClassRegistrar;

namespace {

// Atomic because tests on different threads change it without a lock. Only RunningMark changes it,
// which keeps the additions and subtractions paired.
std::atomic<int> runningTests{0};

// Counts one running test for as long as the object lives. The destructor also runs when Check
// throws, as the fail and raise tests do, so an error cannot leave the count too high. Copying is
// deleted because a copy would subtract one that was never added.
class RunningMark {
public:
    RunningMark() { ++runningTests; }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;
    ~RunningMark() { --runningTests; }
};

std::string Attribute(const XmlObject& command, const char* name) { return command.GetAttributeValue(name, ""); }

// A missing attribute arrives as empty text, which atoi turns into 0, so 0 also stands for "not
// given".
int Number(const XmlObject& command, const char* name) { return std::atoi(Attribute(command, name).c_str()); }

// Pause between two looks in Wait, hence roughly how late a new file or a cancellation is noticed.
const short pollMs = 10;

// An address that is not mapped, out of the optimiser's sight (noipa).
__attribute__((noipa)) volatile int* UnmappedAddress() { return reinterpret_cast<volatile int*>(16); }

}  // namespace

// ---- SampleTest ----

SampleTest::SampleTest(const std::string& name, Device* device, const std::string& caption) : Test(name, device) {
    SetCaption(caption);
    SetDescription("Sample test " + name);
}

// The mark is made before Check and outlives it, so inside Check the count already includes this
// test.
bool SampleTest::DoRun(const XmlObject& command) {
    RunningMark mark;
    return Check(command);
}

// Parses the XML of the base class, appends one element for each entry of the virtual Parameters,
// and writes it out again. The name doubles as the caption because ParameterInfo has no caption of
// its own.
std::string SampleTest::GetXmlString() const {
    XmlObject element(Test::GetXmlString());
    for (const ParameterInfo& info : Parameters()) {
        XmlObject parameter;
        parameter.SetTag(xmldef::parameter);
        parameter.AddAttribute(xmldef::name, info.name);
        parameter.AddAttribute(xmldef::caption, info.name);
        parameter.AddAttribute(xmldef::description, info.description);
        parameter.AddAttribute(xmldef::type, info.type);
        parameter.AddAttribute(xmldef::defaultValue, info.defaultValue);
        element.AddObject(parameter);
    }
    return element.GetXmlString();
}

// Null when the device is of another class, so a caller has to test the result.
SampleDevice* SampleTest::GetSampleDevice() { return dynamic_cast<SampleDevice*>(GetDevice()); }

int SampleTest::Running() { return runningTests.load(); }

// Cancellation is looked at before the file in each round: a test already canceled returns false
// even if its file exists. With no file and `forever` set, cancellation is the only way out.
bool SampleTest::Wait(const XmlObject& command, bool forever) {
    std::string file = Attribute(command, "untilFile");
    if (file.empty() && !forever)
        return true;
    while (!IsCanceled()) {
        if (!file.empty() && FileExists(file))
            return true;
        SleepMS(pollMs);
    }
    return false;
}

// ---- pass ----

SamplePassTest::SamplePassTest(Device* device) : SampleTestOf("pass", device, "Pass") {
    SetQuickMask(true);
    SetCompleteMask(true);
    SetFieldTest(true);
}

std::vector<SampleTest::ParameterInfo> SamplePassTest::Parameters() const {
    // The strings are matched by position: name, type, default value, description. All four are
    // text, so swapping two still compiles.
    return {{"operation", "string", "", "Operation caption to report"},
            {"steps", "int", "0", "Number of progress steps"},
            {"untilFile", "string", "", "Pass once this file exists"}};
}

bool SamplePassTest::Check(const XmlObject& command) {
    std::string operation = Attribute(command, "operation");
    if (!operation.empty())
        SetOperationCaption(operation);
    int steps = Number(command, "steps");
    // With steps = 4 this reports 1/4, 2/4 and 3/4. For 0, 1 or a negative number the loop does
    // not run, so no negative value reaches the casts.
    for (int step = 1; step < steps; ++step)
        SetProgress(static_cast<unsigned>(step), static_cast<unsigned>(steps));
    if (!Wait(command, false))
        return false;
    output << "sample test passed";
    return true;
}

// ---- fail ----

SampleFailTest::SampleFailTest(Device* device) : SampleTestOf("fail", device, "Fail") {
    SetQuickMask(true);
    SetCompleteMask(true);
    SetFieldTest(true);
}

std::vector<SampleTest::ParameterInfo> SampleFailTest::Parameters() const {
    return {{"mode", "string", "error", "error: raise an error; false: fail without one"},
            {"passOnTry", "int", "0", "Try on which the test passes"},
            {"cpu", "int", "", "CPU to run the try on"}};
}

bool SampleFailTest::Check(const XmlObject& command) {
    std::string tryText = "try " + std::to_string(GetCurrentTry());
    SetOperationCaption(tryText);
    output << tryText;
    std::string cpuText = Attribute(command, "cpu");
    int cpu = std::atoi(cpuText.c_str());
    // The text is tested for emptiness because a missing attribute would otherwise read as CPU 0.
    // The range keeps the shift within a 32-bit mask: cpu = 3 gives the mask 8.
    if (!cpuText.empty() && cpu >= 0 && cpu < 32)
        qhxSetTaskAffinity(1u << cpu);
    // Compared only after the caption and output are written, so a passing try reports itself too.
    if (GetCurrentTry() == Number(command, "passOnTry"))
        return true;
    if (Attribute(command, "mode") == "false")
        return false;
    throw JvrError("SAMPLE_FAIL", "sample failure on " + GetDevice()->GetName());
}

// ---- raise ----

SampleRaiseTest::SampleRaiseTest(Device* device) : SampleTestOf("raise", device, "Raise") { SetCompleteMask(true); }

std::vector<SampleTest::ParameterInfo> SampleRaiseTest::Parameters() const {
    return {{"kind", "string", "jvr", "jvr, warning, std, string, cstr, other, prompt, fault or setup"}};
}

// Throws before Check is involved, so the test is not counted as running at that moment.
void SampleRaiseTest::DoSetup(const XmlObject& command) {
    if (Attribute(command, "kind") == "setup")
        throw std::runtime_error("sample setup exception");
}

bool SampleRaiseTest::Check(const XmlObject& command) {
    std::string kind = Attribute(command, "kind");
    if (kind == "warning")
        throw JvrWarning("SAMPLE_RAISE", "raised by the sample");
    if (kind == "std")
        throw std::runtime_error("sample exception");
    // This and the next two kinds throw a std::string, a const char* and an int, none of which a
    // handler for std::exception catches.
    if (kind == "string")
        throw std::string("sample string");
    if (kind == "cstr")
        throw "sample text";
    if (kind == "other")
        throw 42;
    if (kind == "prompt")
        return PromptUser(Translate("SAMPLE_QUESTION"), "Yes", "", "No", "") == 0;
    if (kind == "fault") {
        // A read that faults, caught in this very frame as a test of a
        // device's memory would: the catch holds only when this code is built
        // so that the faulting instruction itself can throw.
        volatile int* address = UnmappedAddress();
        int value = 0;
        try {
            // The pointer is volatile so that the read is really made.
            value = *address;
        } catch (SystemException& fault) {
            throw JvrError("SAMPLE_FAULT", fault.GetDescription());
        }
        // Reached only when the read did not fault.
        return value == 0;
    }
    // Serves "jvr", a missing kind and any kind not matched above.
    throw JvrError("SAMPLE_RAISE", "raised by the sample");
}

// ---- lock ----

SampleLockTest::SampleLockTest(Device* device) : SampleTestOf("lock", device, "Lock") { SetCompleteMask(true); }

std::vector<SampleTest::ParameterInfo> SampleLockTest::Parameters() const {
    return {{"untilFile", "string", "", "Pass once this file exists"}};
}

// Passing `forever` means that a command without `untilFile` holds the device until the test is
// canceled.
bool SampleLockTest::Check(const XmlObject& command) {
    SetOperationCaption("holding the device");
    return Wait(command, true);
}

// ---- prompt ----

SamplePromptTest::SamplePromptTest(Device* device) : SampleTestOf("prompt", device, "Prompt") {
    SetInteractive(true);
    SetCompleteMask(true);
}

std::vector<SampleTest::ParameterInfo> SamplePromptTest::Parameters() const {
    return {{"kind", "string", "button", "button: Yes or No; text: a text answer"}};
}

bool SamplePromptTest::Check(const XmlObject& command) {
    if (Attribute(command, "kind") == "text") {
        std::vector<std::string> none;
        output << "answer: " << PromptUserText(Translate("SAMPLE_QUESTION"), none, "text", "500", "200");
        return true;
    }
    int answer = PromptUser(Translate("SAMPLE_QUESTION"), "Yes", "", "No", "");
    // Written before the answer is judged, so the output shows it for a No as well.
    output << "answer: " << answer;
    if (answer != 0)
        throw JvrError("SAMPLE_ANSWER_NO", "the operator answered No");
    return true;
}

// ---- loop ----

SampleLoopTest::SampleLoopTest(Device* device) : SampleTestOf("loop", device, "Loop") { SetCompleteMask(true); }

std::vector<SampleTest::ParameterInfo> SampleLoopTest::Parameters() const {
    return {{"untilFile", "string", "", "Pass once this file exists"}};
}

bool SampleLoopTest::Check(const XmlObject& command) {
    SetOperationCaption("looping");
    if (!Wait(command, true))
        return false;
    output << "loop ended";
    return true;
}

// ---- alone ----

SampleAloneTest::SampleAloneTest(Device* device) : SampleTestOf("alone", device, "Alone") {
    SetRunSingleThreadedOnly(true);
    SetQuickMask(true);
    SetCompleteMask(true);
}

std::vector<SampleTest::ParameterInfo> SampleAloneTest::Parameters() const {
    return {{"untilFile", "string", "", "Pass once this file exists"}};
}

bool SampleAloneTest::Check(const XmlObject& command) {
    // This test counts itself, so 1 means alone; a count of 3 is reported as 2 other tests.
    if (Running() != 1)
        throw JvrError("SAMPLE_NOT_ALONE", std::to_string(Running() - 1) + " other tests running at the start");
    if (!Wait(command, false))
        return false;
    // Looked at again because another test may have started during the wait. A canceled wait has
    // already returned.
    if (Running() != 1)
        throw JvrError("SAMPLE_NOT_ALONE", std::to_string(Running() - 1) + " other tests running at the end");
    output << "ran alone";
    return true;
}
