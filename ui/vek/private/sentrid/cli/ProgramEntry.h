// The body of sentrid's main.
#pragma once

// Stores the arguments, changes into the program's directory, chooses the
// language, reads the command line, checks the system and runs the action.
// Errors are written to standard error ("Error code " and the code, the
// caption, the details, the repair action, one line each, empty ones left
// out; other exceptions by their text). Returns the exit code: 0 after a
// completed action or the usage text, 1 after an error.
int RunProgram(int argc, char** argv);
