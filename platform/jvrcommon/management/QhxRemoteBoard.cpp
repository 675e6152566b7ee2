// The remote-management board as the hardware-access layer sees it: the
// survey page it is handed is kept as a file of the machine's state.
#include "platform/jvrcommon/qhx.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/machine/MachineState.h"

namespace {
const char* const surveyPageFile = "vxo-survey.html";
}

int qhxSendSurveyHTMLtoVXO(const char* html) {
    if (!html)
        return -1;
    if (!WriteMachineStateFile(surveyPageFile, html)) {
        dbgprintf("remote-management board: cannot write %s/%s\n", MachineStateDirectory().c_str(), surveyPageFile);
        return -1;
    }
    return 0;
}
