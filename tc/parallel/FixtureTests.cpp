// The lines and modes tests: the test fixture "KAV 901" on the port, its
// status lines, and its transfers in the modes the Super-I/O controller
// switches the port to.
#include "tc/parallel/ParallelTests.h"

#include "tc/parallel/IOController.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "tc/parallel/Kav901.h"
#include "tc/parallel/ParallelComponent.h"
#include "xml/PersistentClassRegistry.h"
#include "xml/Translator.h"
#include "tc/parallel/parxml.h"
#include "xml/xmldef.h"

namespace {

ClassRegistrar<LinesTest> linesRegistrar;
ClassRegistrar<ModesTest> modesRegistrar;

const char* const selected = "1";

// The failed status line's message; busy for any other value.
struct LineMessage {
    unsigned short line;
    const char* message;
};
const LineMessage lineMessages[] = {
    {0x08, "Invalid data on error line"},
    {0x10, "Invalid data on select line"},
    {0x20, "Invalid data on PE line"},
    {0x40, "Invalid data on ack line"},
};
const char* const otherLineMessage = "Invalid data on busy line";

const char* LineMessageOf(unsigned short line) {
    for (const LineMessage& row : lineMessages)
        if (row.line == line)
            return row.message;
    return otherLineMessage;
}

// The modes in the order an attempt runs them: the parameter that selects
// the mode, its caption, the controller's mode number, the fixture's
// transfer, the failed-mode number it records and that mode's message. The
// parameter names and messages cross over: "extended" runs EPP, whose
// failure reads "Enhanced Mode", and "enhanced" runs ECP.
struct ModeRow {
    const char* const* parameter;
    const char* captionKey;
    int controllerMode;
    int (Kav901::*transfer)();
    int failedMode;
    const char* message;
};
const ModeRow modeRows[] = {
    {&parxml::standard, "Standard Mode", 0, &Kav901::Kav901SppTest, 1, "Standard Mode: Data Invalid"},
    {&parxml::extended, "Extended Mode", 1, &Kav901::Kav901EppTest, 2, "Enhanced Mode: Data Invalid"},
    {&parxml::enhanced, "Enhanced Mode", 2, &Kav901::Kav901EcpTest, 3, "Extended Mode: Data Invalid"},
};
const int attempts = 2;

// The message for a device that holds no controller (read back from a
// stream without one): there is no chip to switch the modes with.
const char* const noController = "No Super-I/O controller known for the port";

unsigned short BaseOf(ParallelDevice* device) {
    return static_cast<unsigned short>(device ? device->GetBaseAddress() : 0);
}

// The fixture prompt, one OK button; the answer is not used.
void AskForFixture(Test& test) {
    const Device* device = test.GetDevice();
    test.PromptUser(Translate("Attach a KAV 901 to :") + Translate(device ? device->GetCaption() : std::string()),
                    Translate("OK"), "", "", "");
}

void AddBoolParameter(XmlObject& test, const std::string& name, const std::string& caption) {
    XmlObject parameter;
    parameter.SetTag(xmldef::parameter);
    parameter.SetAttribute(xmldef::name, name);
    parameter.SetAttribute(xmldef::caption, Translate(caption));
    parameter.SetAttribute(xmldef::description, Translate(caption));
    parameter.SetAttribute(xmldef::type, xmldef::bool_x);
    parameter.SetAttribute(xmldef::defaultValue, selected);
    test.AddObject(parameter);
}

// The flags both tests share: an operator attaches the fixture.
void SetFixtureFlags(Test& test) { test.SetInteractive(true); }

}  // namespace

// ---- LinesTest ----

LinesTest::LinesTest(ParallelDevice* device) : Test(parxml::linesTest, device) {
    SetCaption(Translate("Lines Test"));
    SetDescription(Translate("R/W/C algorithm on all non-reserved lines of status data and control registers"));
    SetFixtureFlags(*this);
}

ParallelDevice* LinesTest::GetParallelDevice() { return dynamic_cast<ParallelDevice*>(GetDevice()); }

std::string LinesTest::GetXmlString() const { return Test::GetXmlString(); }

void LinesTest::AddBool(XmlObject& test, const std::string& name, const std::string& caption) const {
    AddBoolParameter(test, name, caption);
}

bool LinesTest::DoRun(const XmlObject&) {
    Kav901 fixture(BaseOf(GetParallelDevice()));
    unsigned short failedLine = 0;
    if (fixture.Kav901StatusLinesTest(&failedLine) == 0) {
        AskForFixture(*this);
        if (fixture.Kav901StatusLinesTest(&failedLine) == 0)
            throw JvrError(LineMessageOf(failedLine), "");
    }
    return true;
}

// ---- ModesTest ----

ModesTest::ModesTest(ParallelDevice* device) : Test(parxml::modesTest, device) {
    SetCaption(Translate("Modes Test"));
    SetDescription(Translate("Tests the EPP ECP and standard modes"));
    SetFixtureFlags(*this);
}

ParallelDevice* ModesTest::GetParallelDevice() { return dynamic_cast<ParallelDevice*>(GetDevice()); }

void ModesTest::AddBool(XmlObject& test, const std::string& name, const std::string& caption) const {
    AddBoolParameter(test, name, caption);
}

std::string ModesTest::GetXmlString() const {
    XmlObject element(Test::GetXmlString());
    for (const ModeRow& row : modeRows)
        AddBool(element, *row.parameter, row.captionKey);
    return element.GetXmlString();
}

bool ModesTest::DoRun(const XmlObject& runTest) {
    ParallelDevice* device = GetParallelDevice();
    IOController* controller = device ? device->GetIOController() : nullptr;
    if (!controller)
        throw JvrError(noController, "");
    controller->SaveRegisters();
    Kav901 fixture(BaseOf(device));
    int failedMode = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            AskForFixture(*this);
        bool ran = false, passed = true;
        controller->SetParallelPortMode(0);
        for (const ModeRow& row : modeRows) {
            if (runTest.GetAttributeValue(*row.parameter, selected) != selected)
                continue;
            if (row.controllerMode != 0)
                controller->SetParallelPortMode(row.controllerMode);
            int result = (fixture.*row.transfer)();
            controller->SetParallelPortMode(0);
            ran = true;
            if (result == 0) {
                passed = false;
                failedMode = row.failedMode;
            }
        }
        controller->RestoreRegisters();
        if (ran && passed)
            return true;
    }
    for (const ModeRow& row : modeRows)
        if (row.failedMode == failedMode)
            throw JvrError(row.message, "");
    return false;
}
