// The storage component run inside the test program as the engine runs it:
// runTest commands to its entry point on a machine with serial line 0, whose
// node is the slave of a simulated controller in the same process. The
// component's pauses go to the simulator (so that a delayed test-done
// packet arrives in a chosen poll) and take no time; prompts and events go to
// the callback recorder. The working directory is the machine's "work"
// directory, where the tests' files are looked for.
#pragma once

#include "framework/tests/CallbackRecorder.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "tc/storage/KpdFwOsi.h"
#include "tc/storage/KPDTestComponent.h"
#include "tc/storage/tests/SimulatedPort.h"
#include "tc/storage/tests/StorageMachine.h"
#include "framework/TestComponent.h"
#include "xml/Persistent.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace storagetest {

struct Outcome {
    std::string status;
    std::string caption;
    std::string details;
    std::string code;    // errorCode
    std::string repair;  // the repairAction child's text
};

// The serial driver's list of a machine with line 0, and of one with lines
// 0 and 1 (commPort0 on /dev/ttyS0, commPort1 on /dev/ttyS1).
const char* const oneLine = "serinfo:1.0 driver revision:\n0: uart:16550A port:000003F8 irq:4\n";
const char* const twoLines =
    "serinfo:1.0 driver revision:\n0: uart:16550A port:000003F8 irq:4\n1: uart:16550A port:000002F8 irq:3\n";

class FirmwareRun {
public:
    explicit FirmwareRun(const kpdsim::Options& options = kpdsim::Options(), const char* serialList = oneLine)
        : machine(std::string(serialList), std::nullopt), port(options) {
        CallbackRecorder::Reset();
        component.SetCallback(&CallbackRecorder::Callback);
        component.SetComponentName("checkbay");
        pTestComponent = &component;
        current = this;
        SetSleepHook(&Pause);
        component.ExecuteXMLCommand("<id/>");
    }
    ~FirmwareRun() {
        SetSleepHook(nullptr);
        current = nullptr;
        pTestComponent = nullptr;
    }
    FirmwareRun(const FirmwareRun&) = delete;
    FirmwareRun& operator=(const FirmwareRun&) = delete;

    // One try of the test on commPort0 with more attributes.
    Outcome Run(const std::string& test, const std::string& more = "") {
        runningTest = test;
        return RunOn("commPort0", test, more);
    }

    // One try of the test on the device with more attributes.
    Outcome RunOn(const std::string& device, const std::string& test, const std::string& more = "") {
        XmlObject reply(component.ExecuteXMLCommand("<runTest device='" + device + "' test='" + test +
                                                    "' retries='0' " + more + "/>"));
        Outcome outcome;
        outcome.status = reply.GetAttributeValue(xmldef::currentState, "");
        if (const XmlObject* error = reply.FindFirstMatch(xmldef::error, "")) {
            outcome.caption = error->GetAttributeValue(xmldef::caption, "");
            outcome.details = error->GetContent();
            outcome.code = error->GetAttributeValue(xmldef::errorCode, "");
            if (const XmlObject* repair = error->FindFirstMatch(xmldef::repairAction, ""))
                outcome.repair = repair->GetContent();
            std::string::size_type ran = outcome.details.find(" Ran on CPU");
            if (ran != std::string::npos)
                outcome.details.erase(ran);
        }
        return outcome;
    }

    // Cancels the running test at the component's pause number n (1 for the
    // first) of one second.
    void CancelAtSecondPause(int n) { cancelAt = n; }

    // The test's pauses of this length so far.
    size_t PausesOf(short ms) const {
        size_t count = 0;
        for (short pause : port.simulator.Pauses())
            count += pause == ms;
        return count;
    }

    // The progress percentages sent, in order.
    static std::vector<int> Progress() {
        std::vector<int> percents;
        for (const XmlObject& update : CallbackRecorder::Messages(xmldef::diagUpdate))
            percents.push_back(std::stoi(update.GetAttributeValue(xmldef::percentComplete, "-1")));
        return percents;
    }

    // The prompts' texts, in order.
    static std::vector<std::string> Prompts() {
        std::vector<std::string> texts;
        for (const XmlObject& prompt : CallbackRecorder::Messages(xmldef::diagPrompt))
            texts.push_back(prompt.GetContent());
        return texts;
    }

    // Bytes still waiting on the line for a new reader.
    unsigned int BytesLeft(const char* node = "/dev/ttyS0") {
        LinuxSerialDevice reader(std::string("reader0"));
        reader.SetDevName(node);
        reader.Open();
        unsigned char rest[1024];
        unsigned int count = 0;
        KpdFwOsi(&reader).RecvBytes(rest, &count, sizeof rest);
        reader.Close();
        return count;
    }

    std::string WorkFile(const std::string& name) { return machine.scratch.File("work/" + name); }

    StorageMachine machine;
    SimulatedPort port;
    KPDTestComponent component{std::string()};

private:
    static void Pause(short ms) {
        kpdsim::Simulator::SleepHook(ms);
        FirmwareRun* run = current.load();
        if (!run || ms != 1000 || run->cancelAt <= 0 || ++run->seconds != run->cancelAt)
            return;
        run->component.ExecuteXMLCommand("<cancelTest device='commPort0' test='" + run->runningTest + "'/>");
    }

    static inline std::atomic<FirmwareRun*> current{nullptr};
    std::string runningTest;
    int cancelAt = 0;
    int seconds = 0;
};

// The object written to a stream file and read back (null when nothing
// could be read).
template <class T>
std::unique_ptr<T> RoundTrip(const Persistent& object, const std::string& path) {
    {
        optstream out(path.c_str());
        out << &object;
    }
    iptstream in(path.c_str());
    T* loaded = nullptr;
    in >> loaded;
    return std::unique_ptr<T>(loaded);
}

// The simulated controller's default answer to the test id, its test-done
// packet arriving in the poll `replyPoll` (0 or 1: at once, -1: never).
inline kpdsim::Answer Answer(unsigned short testId, int replyPoll = 0) {
    kpdsim::Answer answer = kpdsim::DefaultAnswer(testId);
    answer.testDoneAfter = replyPoll > 0 ? replyPoll - 1 : replyPoll;
    return answer;
}

}  // namespace storagetest
