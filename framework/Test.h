// One diagnostic test of one device. A component derives its tests from
// Test and supplies DoRun, the body of one try; Run carries out a whole run
// (tries, retries, results), and the prompt calls ask the operator through
// the engine.
#pragma once

#include "framework/Parameter.h"
#include "xml/Persistent.h"
#include "xml/XmlObject.h"

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

class Device;

class Test : public Persistent {
    friend class Device;  // re-points the tests of a copied device

public:
    Test();
    Test(const std::string& name, Device* device);
    // Copies every field but the output text and the parameters, which start
    // empty; the copy refers to the same device.
    Test(const Test& other);
    Test& operator=(const Test&) = delete;
    ~Test() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;

    // True for a test that must have its device to itself while it runs.
    virtual bool LocksDevice();
    // True when the test has a device and that device is busy.
    virtual bool IsBlocked() const;
    // The <test> element: identity, flags and the parameters it takes.
    virtual std::string GetXmlString() const;
    // The same element as a tree, for a device's identification element.
    // By default the text above read back; a class whose element is the
    // base one gives the tree without writing and reading it.
    virtual XmlObject GetXmlElement() const;
    virtual void DoSetup(const XmlObject& command);
    virtual void DoCleanup(const XmlObject& command);
    // One try; true when it passed.
    virtual bool DoRun(const XmlObject& command) = 0;

    // ---- identity and state ----
    const std::string& GetName() const { return name; }
    const std::string& GetCaption() const { return caption; }
    void SetCaption(const std::string& text) { caption = text; }
    const std::string& GetDescription() const { return description; }
    void SetDescription(const std::string& text) { description = text; }
    const std::string& GetStatus() const { return status; }
    void SetStatus(const std::string& text) { status = text; }
    const std::string& GetUnavailable() const { return unavailable; }
    void SetUnavailable(const std::string& text) { unavailable = text; }
    Device* GetDevice() { return device; }
    const Device* GetDevice() const { return device; }
    int GetLoop() const { return loop; }
    int GetRecordNum() const { return recordNum; }
    int GetCurrentTry() const { return currentTry; }
    int GetProgress() const { return progress; }
    int GetLastCPU() const { return lastCPU; }
    const std::string& GetOperationCaption() const { return operationCaption; }
    const std::string& GetPromptText() const { return promptText; }
    const std::vector<std::string>& GetPromptOptions() const { return promptOptions; }
    int GetPromptReply() const { return promptReply; }
    void SetPromptReply(int index) { promptReply = index; }
    bool IsCanceled() const { return canceled.load(); }
    // Asks the running try to stop; it sees the flag when it polls
    // IsCanceled, and no further try starts.
    void Cancel() { canceled.store(true); }
    int GetRetries() const { return retries; }
    // Clamped to 1..5.
    void SetRetries(int n);
    bool IsInteractive() const { return interactive; }

    void SetInteractive(bool on) { interactive = on; }
    void SetRequiresMedia(bool on) { requiresMedia = on; }
    void SetRequiresEquipment(bool on) { requiresEquipment = on; }
    void SetRequiresWindow(bool on) { requiresWindow = on; }
    void SetQuickMask(bool on) { quick = on; }
    void SetCompleteMask(bool on) { complete = on; }
    void SetRunLocalOnly(bool on) { localOnly = on; }
    void SetRunSingleThreadedOnly(bool on) { singleThread = on; }
    void SetFieldTest(bool on) { fieldtest = on; }

    void AddParameter(Parameter* parameter) { parameters.Insert(parameter); }

    bool operator==(const Test& other) const { return name == other.name; }
    bool operator<(const Test& other) const { return name < other.name; }

    // The translated prompt texts of the front-panel LED questions; built on
    // the first call, in the language current then.
    static std::vector<std::string> GetSuperLEDPrompts();

    // ---- running (TestRun.cpp) ----
    // Carries out one run for a runTest command and returns the testResult
    // element as text.
    std::string Run(const XmlObject& command);
    // The same run, returning the testResult element itself.
    XmlObject RunForResult(const XmlObject& command);
    // The testResult element; empties the output text.
    XmlObject GetTestResult();
    // The element of a progress event (and the base of the result).
    XmlObject CreateEventObject(const std::string& tag) const;
    // progress = done * 100 / total (100 when total is 0), then a diagUpdate.
    void SetProgress(unsigned done, unsigned total);
    void SetOperationCaption(const std::string& text);
    void ClearOutput();
    std::string GetOutputText() const { return output.str(); }
    void Begin();
    std::string Pass();
    std::string Fail();
    std::string Abort();
    std::string Block();

    // ---- operator prompts (TestPrompt.cpp) ----
    std::string PromptUserText(const std::string& prompt, std::vector<std::string>& options, const std::string& type,
                               const std::string& width, const std::string& height);
    int PromptUser(const std::string& prompt, std::vector<std::string>& options, const std::string& type,
                   const std::string& width, const std::string& height);
    // A button question: the first button always, then each of the others
    // that is not empty; returns the index of the chosen button.
    int PromptUser(const std::string& prompt, const std::string& button1, const std::string& button2,
                   const std::string& button3, const std::string& button4);

protected:
    // The base <test> element that GetXmlString writes.
    XmlObject TestElement() const;

    // The output text of the current try; DoRun writes to it.
    std::ostringstream output;

    bool interactive = false;
    bool requiresMedia = false;
    bool requiresEquipment = false;
    bool requiresWindow = false;
    bool quick = false;
    bool complete = false;
    bool localOnly = false;
    bool singleThread = false;
    bool fieldtest = false;
    bool destructive = false;
    int disableUITime = 0;

private:
    // The results of Pass, Fail, Abort and Block as elements.
    XmlObject PassResult();
    XmlObject FailResult();
    XmlObject AbortResult();
    XmlObject BlockResult();
    bool RunOneTry(const XmlObject& command);
    void RecordCPU();
    void SendUpdate();

    std::string name;
    Device* device = nullptr;
    int loop = 0;
    int recordNum = 0;
    std::atomic<bool> canceled{false};
    int retries = 1;
    int currentTry = 0;
    unsigned long startTime = 0;
    unsigned long endTime = 0;
    std::string caption;
    std::string description;
    std::string status;
    int progress = 0;
    XmlObject errorElement;
    std::string operationCaption;
    std::string promptText;
    std::string trySuffix;
    std::vector<std::string> promptOptions;
    int promptReply = 0;
    int lastCPU = 0;
    std::string unavailable;
    ParameterList parameters;
};
