// A test run: the tries with their retries, the status words and the
// testResult element, and the progress events sent while a test runs.
#include "framework/Test.h"

#include "xml/DateStrings.h"
#include "xml/DebugOutput.h"
#include "framework/Device.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "framework/TestComponent.h"
#include "xml/Translator.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>

namespace {

// Clears a device's busy flag on every way out of the run that set it.
class BusyMark {
public:
    BusyMark() = default;
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;
    ~BusyMark() {
        if (device)
            device->SetBusyFlag(false);
    }
    void Hold(Device* marked) { device = marked; }

private:
    Device* device = nullptr;
};

// The texts of an element as its text would read back: trailing white
// space dropped, white space alone read as no text. The failed result has
// always been read back from its text once before it was sent.
void TrimTexts(XmlObject& element) {
    std::string& content = element.GetContent();
    std::string::size_type end = content.size();
    while (end > 0 && IsSpaceCharacter(content[end - 1]))
        --end;
    content.erase(end);
    for (XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
        TrimTexts(*child);
}

// The leading decimal digits of the retries text, or 2 when it does not
// start with one. No bound of the published parameter applies; a count
// beyond an int stops one short of its largest value, so that the try
// counter never passes it.
int RetriesOf(const XmlObject& command) {
    std::string text = command.GetAttributeValue(xmldef::retries, "2");
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return 2;
    const long highest = INT_MAX - 1;
    long count = 0;
    for (std::size_t i = 0; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        count = count * 10 + (text[i] - '0');
        if (count > highest)
            return static_cast<int>(highest);
    }
    return static_cast<int>(count);
}

}  // namespace

XmlObject Test::CreateEventObject(const std::string& tag) const {
    XmlObject element;
    element.SetTag(tag);
    if (device)
        element.AddAttribute(xmldef::device, device->GetName());
    element.AddAttribute(xmldef::test, name);
    element.AddAttribute(xmldef::percentComplete, progress);
    element.AddAttribute(xmldef::currentState, status);
    element.AddAttribute(xmldef::loop, loop);
    element.AddAttribute(xmldef::recordNum, recordNum);
    element.AddAttribute(xmldef::OperationCaption, operationCaption);
    return element;
}

XmlObject Test::GetTestResult() {
    XmlObject result = CreateEventObject(xmldef::testResult);
    XmlObject outputElement;
    outputElement.SetTag(xmldef::output);
    outputElement.SetContent(output.str());
    result.AddObject(outputElement);
    ClearOutput();
    result.AddAttribute(xmldef::testTime, GetElapsedTimeString(endTime - startTime));
    if (errorElement.GetTag() == xmldef::error)
        result.AddObject(errorElement);
    return result;
}

void Test::SendUpdate() {
    if (pTestComponent)
        pTestComponent->SendEventNotification(CreateEventObject(xmldef::diagUpdate).GetXmlString());
}

void Test::SetProgress(unsigned done, unsigned total) {
    // In 64 bits, so that large counts do not wrap; never above 100.
    std::uint64_t percent = total == 0 ? 100 : static_cast<std::uint64_t>(done) * 100 / total;
    progress = static_cast<int>(percent > 100 ? 100 : percent);
    SendUpdate();
}

void Test::SetOperationCaption(const std::string& text) {
    operationCaption = text;
    SendUpdate();
}

void Test::ClearOutput() {
    output.str(std::string());
    output.clear();
}

void Test::Begin() {
    status = xmldef::running;
    SetProgress(0, 100);
}

XmlObject Test::PassResult() {
    status = xmldef::passed;
    SetProgress(100, 100);
    return GetTestResult();
}

XmlObject Test::AbortResult() {
    status = xmldef::canceled;
    return GetTestResult();
}

XmlObject Test::BlockResult() {
    status = xmldef::blocked;
    SetProgress(0, 100);
    ClearOutput();
    return GetTestResult();
}

// Every failed result holds an error element.
XmlObject Test::FailResult() {
    status = xmldef::failed;
    SetProgress(100, 100);
    XmlObject result = GetTestResult();
    TrimTexts(result);
    if (result.FindObjects(xmldef::error).empty())
        result.AddObject(XmlObject(JvrError("Missing Error Description", "").GetXml()));
    return result;
}

std::string Test::Pass() { return PassResult().GetXmlString(); }

std::string Test::Abort() { return AbortResult().GetXmlString(); }

std::string Test::Block() { return BlockResult().GetXmlString(); }

std::string Test::Fail() { return FailResult().GetXmlString(); }

void Test::RecordCPU() {
    lastCPU = qhxGetCurrentCPU();
    dbgprintf("current test running on CPU %d\n", lastCPU);
    // Lifts any pinning that DoRun set up on this thread.
    qhxSetTaskAffinity(qhxGetCpuAvailMask());
}

// One try. Every error leaves as JvrError; errors of other kinds are
// described in one.
bool Test::RunOneTry(const XmlObject& command) {
    bool passed = false;
    try {
        passed = DoRun(command);
    } catch (JvrError&) {
        RecordCPU();
        throw;
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must unwind
    } catch (const char* text) {
        throw JvrError(std::string("Internal char* error: ") + (text ? text : ""), "");
    } catch (const std::string& text) {
        throw JvrError("Internal string error: " + text, "");
    } catch (const std::exception& error) {
        throw JvrError(std::string("Internal exception error: ") + error.what(), "");
    } catch (...) {
        throw JvrError("Unknown internal error", "");
    }
    RecordCPU();
    return passed;
}

std::string Test::Run(const XmlObject& command) { return RunForResult(command).GetXmlString(); }

XmlObject Test::RunForResult(const XmlObject& command) {
    operationCaption.clear();
    errorElement = XmlObject();
    if (!device)
        throw JvrError("Device not found", "");
    if (IsBlocked())
        return BlockResult();

    BusyMark busyMark;
    if (LocksDevice()) {
        // Checked and set in one step, so two runs cannot both take it.
        if (!device->TryMarkBusy())
            return BlockResult();
        busyMark.Hold(device);
    }

    loop = std::atoi(command.GetAttributeValue(xmldef::loop, "").c_str());
    recordNum = std::atoi(command.GetAttributeValue(xmldef::recordNum, "").c_str());
    canceled.store(false);
    Begin();

    XmlObject result;
    try {
        retries = RetriesOf(command);
        startTime = endTime = GetClockTime();
        DoSetup(command);
        parameters.Parse(command);

        bool passed = false;
        for (int i = 0; i <= retries && !passed; ++i) {
            currentTry = i + 1;
            trySuffix = currentTry == 1 ? std::string() : strprintf(" (%s #%d)", Translate("try").c_str(), currentTry);
            ClearOutput();
            if (canceled.load())
                break;
            // An error ends the tries at once: only a try that returns false
            // is tried again.
            passed = RunOneTry(command);
        }

        DoCleanup(command);
        endTime = GetClockTime();
        if (canceled.load())
            result = AbortResult();
        else if (passed)
            result = PassResult();
        else
            result = FailResult();
    } catch (JvrError& error) {
        if (device)
            error.CrossReference(device->GetClassName(), name);
        errorElement = XmlObject(error.GetXml());
        errorElement.GetContent() += " " + Translate("Ran on CPU ") + std::to_string(lastCPU);
        result = FailResult();
    }
    return result;
}
