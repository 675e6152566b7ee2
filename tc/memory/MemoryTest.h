// The base of every memory test: the address range, block steps and skip of
// a run, their parameters and checks, the run through the memory-test driver
// (passes, polls, progress, cancel, corrected-memory checks around the ECC
// threshold) and the error that a failed run throws.
#pragma once

#include "platform/ovqhxkd/QhxMemData.h"
#include "framework/Test.h"
#include "xml/XmlObject.h"

#include <cstdint>
#include <string>

class MemoryDevice;
struct CORRECTED_MEMORY_INFO;

// The error numbers of a run (errorCode); each has its caption in
// CheckForErrors and its entry in the component's error catalog.
enum MemoryErrorCode : uint32_t {
    memNoError = 0,
    memCompareMismatch = 1,
    memLedsNotFunctional = 52,
    memCorrectedError = 89,
    memDriverNotLoaded = 90,
    memAllocation = 91,
    memNotProcessed = 92,
    memDriverBusy = 93,
    memDriverRefused = 94,
    memInvalidParameters = 95,
};

class MemoryTest : public Test {
public:
    MemoryTest();
    MemoryTest(const std::string& name, MemoryDevice* device);
    MemoryTest(const MemoryTest& other) = default;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "MemoryTest"; }
    Persistent* CreateCopy() const override { return new MemoryTest(*this); }
    bool LocksDevice() override { return true; }
    std::string GetXmlString() const override;
    bool DoRun(const XmlObject& run) override;

    // Throws the error of errorCode; returns when it is 0.
    virtual void CheckForErrors();
    virtual void SetAddressParmsXml(XmlObject& element) const;
    virtual void SetStepParmXml(XmlObject& element) const;
    virtual void SetUniqueParmsXml(XmlObject& element) const;
    virtual void SetStep(const XmlObject& run);
    virtual void SetUniqueParms(const XmlObject& run);
    virtual bool IsStepOk();
    virtual bool AreUniqueParmsOk();
    virtual bool DoErrorDemo();
    virtual void SetUniqueMemDataParms(qhxMemData* request);
    // One run through the driver with the current field values.
    virtual void DoTest();

    // The device under test (the test's device); not owned.
    MemoryDevice* GetMemoryDevice();
    const MemoryDevice* GetMemoryDevice() const;

    uint32_t startAddress = 0;  // K
    uint32_t endAddress = 0;    // K
    uint32_t stepStart = 0;     // bytes
    uint32_t stepEnd = 0;       // bytes
    uint32_t skip = 0;          // bytes
    uint16_t testCode = 0;
    uint16_t reserved = 0;
    uint32_t errorCode = 0;
    uint32_t failedAddress = 0;
    uint32_t expectedData = 0;
    uint32_t actualData = 0;
    int32_t errorSlot = 255;
    int32_t errorModule = 0;
    // The driver's own result when it was neither passed nor a mismatch
    // (memDriverRefused); not streamed.
    uint32_t driverResult = 0;

protected:
    // Sets the test code, the translated caption and description, and the
    // flags every memory test shares.
    void SetIdentity(uint16_t code, bool quick, const char* caption, const char* description);
    // The parameter element of the catalog.
    static XmlObject Parameter(const char* name, const char* caption, const char* description, const char* type,
                               const char* range, const char* min, const char* max, const char* defaultValue);
    // Progress in percent, sent only when it changed since the last report.
    void ReportProgress(unsigned percent);
    // The machine holds too little memory to test: records why in the
    // output and answers true.
    bool TooLittleMemory();
    // Asks for a corrected memory error on the device's modules (any module
    // of the total-memory device); true with the record of the match.
    bool LookForCorrections(CORRECTED_MEMORY_INFO& found) const;
    // Records a corrected error found during a run.
    void SetCorrectedError(const CORRECTED_MEMORY_INFO& found);
    // Sends one poll; false with errorCode set when the driver did not take
    // it (not processed, busy, out of memory).
    bool Poll(int descriptor, qhxMemData& request);
    // Asks the driver to end the run (cancel 1); what it answers is not
    // examined.
    static void SendStop(int descriptor, qhxMemData& request);
    // Records a driver result other than passed (0): a mismatch with its
    // details, any other value as the driver's refusal.
    void TakeDriverResult(const qhxMemData& request);
    // Records the status of a parameter's conversion: one that did not
    // convert makes the run's parameters invalid.
    void TakeStatus(int status);
    // A parameter of the current run did not convert; not streamed.
    bool parmsUnconverted = false;

private:
    unsigned lastProgress = ~0u;
};

// Throws the sample error of this kind (error demonstration); never returns.
[[noreturn]] void CreateTestError(uint16_t kind);

// The ECC correction threshold at 1 for as long as the object lives, so that
// every corrected error is logged; the old value comes back on every way
// out. A threshold that cannot be read is left alone.
class EccThresholdHold {
public:
    EccThresholdHold();
    ~EccThresholdHold();
    EccThresholdHold(const EccThresholdHold&) = delete;
    EccThresholdHold& operator=(const EccThresholdHold&) = delete;

private:
    bool held = false;
    unsigned previous = 0;
};
