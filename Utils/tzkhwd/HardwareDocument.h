// tzkhwd's run: identifies the server, reads the ROM's setup choices and
// writes the hardware description /root/tresko/kvhwd.xml (behind the root
// prefix) for the boot CD's later steps.
#pragma once

// Runs the tool on its arguments (argument 0 the program's name).
void RunTzkhwd(int argc, char** argv);

// The debug level a "--debug" argument's next character gives: '0' to '9'
// give 0 to 9, letters 10 to 35 (either case), anything else 0.
int sfAtoI(char c);
