// The program's start-up, from its arguments to the exit code.
#include "ui/vek/private/sentrid/cli/ProgramEntry.h"

#include "ui/vek/private/sentrid/cli/Actions.h"
#include "ui/vek/private/sentrid/cli/CommandLine.h"
#include "ui/vek/private/sentrid/cli/HeapSettings.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ui/vek/private/sentrid/cli/Language.h"
#include "ui/vek/private/sentrid/cli/MemoryEnd.h"
#include "ui/vek/private/sentrid/cli/ProgramLocation.h"
#include "ui/vek/private/sentrid/daemon/SurveyOnlyDiscovery.h"

#include <exception>
#include <iostream>
#include <new>

namespace {

// Carries the program from its arguments to an exit code and turns the exceptions that reach
// RunProgram's handlers into text on standard error and exit code 1. The heap bound and the
// handler for uncaught memory exceptions are set up first; then the arguments are stored, since
// finding the program's directory reads them. From there control goes either to the discovery
// child or through language, options and system check to the action.
void WriteError(const JvrError& error) {
    if (!error.GetErrorCode().empty())
        std::cerr << "Error code " << error.GetErrorCode() << '\n';
    for (const std::string* text : {&error.GetCaption(), &error.GetDetails(), &error.GetRepairAction()})
        if (!text->empty())
            std::cerr << *text << '\n';
}

}  // namespace

int RunProgram(int argc, char** argv) {
    BoundHeapArenas();
    EndOnUncaughtMemoryException();
    main_argc = argc;
    main_argv = argv;
    try {
        // Must come before the directory change: a relative argument 0 or PATH element is resolved
        // against the directory remembered here.
        RememberStartDirectory();
        ChangeToProgramDirectory();
        // The daemon's survey-only discovery child (internal, no usage text).
        if (argc == 3 && std::string(argv[1]) == SurveyOnlyDiscoveryMode) {
            SetProgramLanguage(argv[2]);
            return RunSurveyOnlyDiscoveryChild(argv[2]);
        }
        SetProgramLanguage(ChooseLanguage("en"));
        commandLine = argc > 0 && argv[0] ? argv[0] : "";

        CommandLineOptions options;
        if (ReadArguments(argc, argv, options, std::cout) == ArgumentsRead::HelpShown)
            return 0;
        CheckSupportedSystem(options);
        return RunAction(options);
    } catch (const JvrError& error) {
        WriteError(error);
    } catch (const std::bad_alloc& error) {
        // Caught ahead of std::exception, its base class, whose handler would print the bare text
        // alone.
        TellMemoryEnd(error.what());
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
    } catch (...) {
        std::cerr << "Unexpected error\n";
    }
    return 1;
}
