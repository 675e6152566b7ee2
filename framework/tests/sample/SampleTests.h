// The tests of the sample component "checksample", built only for the tests
// of the framework and the engine. Every device ("sample0", "sample1", class
// "sample") carries all of them. Behaviour is chosen by attributes of the
// runTest command, so a caller decides what happens and when:
//
//   pass      Passes. `operation`: an operation caption to report first;
//             `steps`: n > 1 reports progress 1/n .. (n-1)/n; `untilFile`:
//             waits (polling, canceled by cancelTest) until that file exists.
//             Output "sample test passed". quick, complete, fieldtest.
//   fail      Fails every try with the error "SAMPLE_FAIL" (cross-referenced
//             by the catalog to code 9001 with a repair action); each try
//             reports the operation caption "try N" and writes "try N" to
//             the output. `mode`="false" returns false instead (no error:
//             "Missing Error Description"); `passOnTry`=N passes on try N;
//             `cpu`=N pins the try to CPU N first. quick, complete, fieldtest.
//   raise     Raises from its try by `kind`: "jvr" (default: JvrError
//             "SAMPLE_RAISE", details "raised by the sample"), "warning"
//             (a JvrWarning), "std" (std::runtime_error "sample exception"),
//             "string", "cstr", "other" (an int), "prompt" (asks a question
//             though not interactive), "fault" (reads an unmapped address
//             and catches the fault itself: JvrError "SAMPLE_FAULT" with the
//             fault's description; on a thread that does not take faults as
//             exceptions the process dies of it); "setup" raises
//             std::runtime_error from the
//             setup, outside the tries, which the exported
//             ExecuteXMLCommand answers with its error element. complete.
//   lock      Locks its device while it runs: waits until canceled, or
//             passes once `untilFile` exists. Other tests of the device are
//             "blocked" meanwhile. complete.
//   prompt    Interactive. `kind`="button" (default) asks "SAMPLE_QUESTION"
//             with the buttons Yes and No: Yes (0) passes, No fails with
//             "SAMPLE_ANSWER_NO" (code 9002). `kind`="text" asks for text
//             without options and passes; the output is "answer: <text>".
//             complete.
//   loop      Loops until canceled (reports the operation caption
//             "looping" first); passes once `untilFile` exists. complete.
//   alone     Must run alone (singleThread): fails with "SAMPLE_NOT_ALONE"
//             (code 9003) when another sample test runs at its start or at
//             its end; `untilFile` holds it as in pass. quick, complete.
//
// Every test counts itself as running from the start to the end of its try,
// component-wide (what alone checks).
#pragma once

#include "framework/PersistentCopy.h"
#include "framework/Test.h"

#include <string>
#include <vector>

class SampleDevice;

// The common base: the running count, the wait on `untilFile`, and the
// description of the test's parameters in its XML.
class SampleTest : public Test {
public:
    struct ParameterInfo {
        const char* name;
        const char* type;
        const char* defaultValue;
        const char* description;
    };

    SampleTest() = default;
    SampleTest(const std::string& name, Device* device, const std::string& caption);
    SampleTest(const SampleTest& other) = default;

    bool DoRun(const XmlObject& command) override;
    std::string GetXmlString() const override;

    SampleDevice* GetSampleDevice();

    // Sample tests running in the library now.
    static int Running();

protected:
    virtual bool Check(const XmlObject& command) = 0;
    virtual std::vector<ParameterInfo> Parameters() const { return {}; }
    // Waits until `untilFile` exists (true) or the test is canceled (false);
    // without the attribute: true at once, or with `forever` until canceled.
    bool Wait(const XmlObject& command, bool forever);
};

// The persistence pattern of the concrete tests.
template <class Derived>
class SampleTestOf : public SampleTest {
public:
    using SampleTest::SampleTest;
    Persistent* CopyFromPointer(const Persistent* other) override {
        return CopyInPlace(static_cast<Derived*>(this), other);
    }
    Persistent* CreateCopy() const override { return new Derived(static_cast<const Derived&>(*this)); }
};

class SamplePassTest : public SampleTestOf<SamplePassTest> {
public:
    SamplePassTest() = default;
    explicit SamplePassTest(Device* device);
    const char* GetRealClassName() const override { return "SamplePassTest"; }

protected:
    bool Check(const XmlObject& command) override;
    std::vector<ParameterInfo> Parameters() const override;
};

class SampleFailTest : public SampleTestOf<SampleFailTest> {
public:
    SampleFailTest() = default;
    explicit SampleFailTest(Device* device);
    const char* GetRealClassName() const override { return "SampleFailTest"; }

protected:
    bool Check(const XmlObject& command) override;
    std::vector<ParameterInfo> Parameters() const override;
};

class SampleRaiseTest : public SampleTestOf<SampleRaiseTest> {
public:
    SampleRaiseTest() = default;
    explicit SampleRaiseTest(Device* device);
    const char* GetRealClassName() const override { return "SampleRaiseTest"; }
    void DoSetup(const XmlObject& command) override;

protected:
    bool Check(const XmlObject& command) override;
    std::vector<ParameterInfo> Parameters() const override;
};

class SampleLockTest : public SampleTestOf<SampleLockTest> {
public:
    SampleLockTest() = default;
    explicit SampleLockTest(Device* device);
    const char* GetRealClassName() const override { return "SampleLockTest"; }
    bool LocksDevice() override { return true; }

protected:
    bool Check(const XmlObject& command) override;
    std::vector<ParameterInfo> Parameters() const override;
};

class SamplePromptTest : public SampleTestOf<SamplePromptTest> {
public:
    SamplePromptTest() = default;
    explicit SamplePromptTest(Device* device);
    const char* GetRealClassName() const override { return "SamplePromptTest"; }

protected:
    bool Check(const XmlObject& command) override;
    std::vector<ParameterInfo> Parameters() const override;
};

class SampleLoopTest : public SampleTestOf<SampleLoopTest> {
public:
    SampleLoopTest() = default;
    explicit SampleLoopTest(Device* device);
    const char* GetRealClassName() const override { return "SampleLoopTest"; }

protected:
    bool Check(const XmlObject& command) override;
    std::vector<ParameterInfo> Parameters() const override;
};

class SampleAloneTest : public SampleTestOf<SampleAloneTest> {
public:
    SampleAloneTest() = default;
    explicit SampleAloneTest(Device* device);
    const char* GetRealClassName() const override { return "SampleAloneTest"; }

protected:
    bool Check(const XmlObject& command) override;
    std::vector<ParameterInfo> Parameters() const override;
};
