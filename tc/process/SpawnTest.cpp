// The spawn test: runs the command line of its `path` parameter as an
// argument vector, without a shell, and waits for it.
#include "tc/process/ProcessTests.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "platform/outside/OutsideProgram.h"
#include "tc/process/ParameterElement.h"
#include "xml/PersistentClassRegistry.h"
#include "tc/process/ProcessComponent.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <vector>

// Runs an outside program and reports how it ended. DoRun splits the path parameter into
// arguments, starts the program with a cancel check and then sorts the outcome: not started,
// canceled, exited or ended by a signal. The first raises an error, cancellation returns false,
// and the other two pass.
static ClassRegistrar<SpawnTest> SpawnTestClassRegistrar;

SpawnTest::SpawnTest(processDevice* device) : Test("SpawnTest", device) {
    SetCaption(Translate("Spawn Test"));
    SetDescription(Translate("Spawn outside executable"));
}

void SpawnTest::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    // Same order for reading and writing, with the framework's fields ahead of this test's own.
    Test::ReadAndWrite(stream, dir, version);
    StreamField(stream, dir, someParameter);
}

std::string SpawnTest::GetXmlString() const {
    return WithRetriesDefaultZero(Test::GetXmlString(),
                                  {ParameterElement({{xmldef::name, "path"},
                                                     {xmldef::caption, Translate("Path")},
                                                     {"Description", Translate("Path and file name of executable")},
                                                     {"Type", xmldef::dword},
                                                     {"Min", "0"},
                                                     {"Max", "10"},
                                                     {"Default", "0"}})});
}

bool SpawnTest::DoRun(const XmlObject& runTest) {
    std::string commandLine = runTest.GetAttributeValue("path", "0");
    std::vector<std::string> arguments;
    // An empty argument list is refused too, since its first entry is needed as the program to
    // run.
    if (!SplitCommandLine(commandLine, arguments) || arguments.empty())
        throw JvrError("Invalid command line", commandLine);
    OutsideProgramLimits limits;
    // Lets a cancel of this test end the wait. The callback holds this object's pointer, so the
    // test must outlive the call that uses it.
    limits.stopRequested = [this] { return IsCanceled(); };
    OutsideProgramResult result = RunOutsideProgram(arguments, limits);
    // Checked before the other fields, which describe a program that did run.
    if (!result.started)
        throw JvrError("Program could not be started", commandLine);
    if (result.stopped) {
        output << "Canceled: " << commandLine;
        return false;
    }
    // A negative code marks an end without an exit status. The status is reported but not judged:
    // a program that exits with 3 gives "Exit status 3" and still passes.
    if (result.exitCode >= 0)
        output << "Exit status " << result.exitCode;
    else
        output << "Ended by a signal";
    return true;
}

processDevice* SpawnTest::GetprocessDevice() { return dynamic_cast<processDevice*>(GetDevice()); }
