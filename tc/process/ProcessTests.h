// The six tests of the process device, in the device's order:
//
//   CmosWriteTest             writes a value to one CMOS byte (CmosTests.cpp)
//   PromptTest                asks the operator; the first button passes
//   SpawnTest                 runs a command line without a shell
//   FileExistsTest            passes or fails on the presence of a file
//   PostByteTest              fails with the first error code the BIOS left
//                             in the CMOS POST area (PostByteTest.cpp)
//   CmosByteVerificationTest  compares one CMOS byte with an expected value
//
// Each reads its parameters from the attributes of the run's runTest
// element, without regard to letter case.
#pragma once

#include "framework/PersistentCopy.h"
#include "framework/Test.h"

#include <string>

class processDevice;

class CmosWriteTest : public Test {
public:
    CmosWriteTest() = default;
    explicit CmosWriteTest(processDevice* device);
    CmosWriteTest(const CmosWriteTest& other) = default;

    std::string GetXmlString() const override;
    // Writes the low 8 bits of the value at the flat index given by the low
    // 16 bits of the address; a text that holds no number refuses the run
    // before anything is written.
    bool DoRun(const XmlObject& runTest) override;
    processDevice* GetprocessDevice();

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "CmosWriteTest"; }
    Persistent* CreateCopy() const override { return new CmosWriteTest(*this); }
};

class CmosByteVerificationTest : public Test {
public:
    CmosByteVerificationTest() = default;
    explicit CmosByteVerificationTest(Device* device);
    CmosByteVerificationTest(const CmosByteVerificationTest& other) = default;

    bool LocksDevice() override { return true; }
    std::string GetXmlString() const override;
    // Reads the byte at the low 8 bits of the address; a mismatch fails
    // with "CMOS byte mismatch, <expected> != <read>".
    bool DoRun(const XmlObject& runTest) override;

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "CmosByteVerificationTest"; }
    Persistent* CreateCopy() const override { return new CmosByteVerificationTest(*this); }
};

class PostByteTest : public Test {
public:
    static constexpr unsigned postByteCount = 6;

    PostByteTest() = default;
    explicit PostByteTest(Device* device);
    PostByteTest(const PostByteTest& other) = default;

    // After the framework's fields: the count 6 (4 bytes), then the bytes. A
    // stream that holds more than six is refused.
    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    bool LocksDevice() override { return true; }
    std::string GetXmlString() const override;
    void DoSetup(const XmlObject& runTest) override;
    // The scan; a later try of the same run (the framework tries again after
    // an error) reports the first try's error again without a new scan, so
    // that an error cleared by the first try is never passed over.
    bool DoRun(const XmlObject& runTest) override;

    // The error bytes as the last run read them, in CMOS order; a 16 is
    // kept as 0.
    const unsigned char* GetPostBytes() const { return postBytes; }
    // The message key of an error code ("Undefined Post Error" for a code
    // without one of its own).
    static const char* MessageKey(unsigned char code);

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "PostByteTest"; }
    Persistent* CreateCopy() const override { return new PostByteTest(*this); }

private:
    // Steps 2 to 5 of a run: the error text, empty when the BIOS reported
    // none.
    std::string Scan(const XmlObject& runTest);

    unsigned char postBytes[postByteCount] = {};
    // The error text the current run reported; not streamed.
    std::string reportedError;
};

// The field that the prompt, spawn and file tests carry (nothing reads it).
class SomeParameter {
public:
    int GetSomeParameter() const { return someParameter; }
    // A negative value is stored as 0.
    void SetSomeParameter(int value) { someParameter = value < 0 ? 0 : value; }

protected:
    int someParameter = 0;
};

class PromptTest : public Test, public SomeParameter {
public:
    PromptTest() = default;
    explicit PromptTest(processDevice* device);
    PromptTest(const PromptTest& other) = default;

    // After the framework's fields: someParameter.
    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    std::string GetXmlString() const override;
    bool DoRun(const XmlObject& runTest) override;
    processDevice* GetprocessDevice();

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "PromptTest"; }
    Persistent* CreateCopy() const override { return new PromptTest(*this); }
};

class SpawnTest : public Test, public SomeParameter {
public:
    SpawnTest() = default;
    explicit SpawnTest(processDevice* device);
    SpawnTest(const SpawnTest& other) = default;

    // After the framework's fields: someParameter.
    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    std::string GetXmlString() const override;
    // Runs the `path` text split into arguments (OutsideProgram.h: no shell,
    // nothing expands), waits until it ends or the run is canceled, and
    // passes with the exit status in the output once it ran. A program that
    // cannot start fails the run.
    bool DoRun(const XmlObject& runTest) override;
    processDevice* GetprocessDevice();

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "SpawnTest"; }
    Persistent* CreateCopy() const override { return new SpawnTest(*this); }
};

class FileExistsTest : public Test, public SomeParameter {
public:
    FileExistsTest() = default;
    explicit FileExistsTest(processDevice* device);
    FileExistsTest(const FileExistsTest& other) = default;

    std::string GetXmlString() const override;
    // Under the condition "Fail" a found file fails and a missing one
    // passes; under any other condition a missing file fails.
    bool DoRun(const XmlObject& runTest) override;
    processDevice* GetprocessDevice();

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "FileExistsTest"; }
    Persistent* CreateCopy() const override { return new FileExistsTest(*this); }
};
