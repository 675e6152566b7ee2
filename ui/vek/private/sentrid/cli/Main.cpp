// sentrid: the command-line tool and web daemon of the diagnostics.
#include "ui/vek/private/sentrid/cli/ProgramEntry.h"

int main(int argc, char** argv) { return RunProgram(argc, argv); }
