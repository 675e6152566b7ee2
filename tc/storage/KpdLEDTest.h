// The LED test: one class for the LED groups of the controller's enclosure.
// The operator is told what to watch, the diagnostic firmware drives the
// group's LEDs and reports in the first data byte of its reply whether it set
// them solid (0) or blinking (1), and the operator's answer (solid, blink or
// no activity) is held against that mode.
#pragma once

#include "tc/storage/KpdBaseTest.h"

class KpdLEDTest : public KpdBaseTest {
public:
    KpdLEDTest();
    KpdLEDTest(Device* device, unsigned short testId, const std::string& name, const std::string& caption,
               const std::string& description, const std::string& prompt, const std::string& question);
    KpdLEDTest(const KpdLEDTest& other);
    ~KpdLEDTest() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KpdLEDTest"; }
    Persistent* CreateCopy() const override { return new KpdLEDTest(*this); }

    std::vector<XmlObject> OwnParameters() const override;
    bool DoRun(const XmlObject& command) override;

    unsigned short GetTestId() const { return testId; }
    const std::string& GetPrompt() const { return prompt; }
    const std::string& GetQuestion() const { return question; }

    // The failure caption (English) for the operator's answer and the LED
    // mode the firmware reported; null when they agree.
    static const char* Disagreement(int answer, unsigned char mode);

private:
    unsigned short testId = 0xFFFF;
    std::string prompt;
    std::string question;
    unsigned short expectedReturnCode = 0;
};
