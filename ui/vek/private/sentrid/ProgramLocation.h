// Where the program lies. main changes into the program's directory before
// anything else, so every relative path of the program (the engine library,
// diagconfig.xml, catalogs, logs, the supported-systems file, output files)
// is relative to it.
#pragma once

#include <string>

// Fills the program's directory (absolute when it can be entered) and file
// name from argument 0 of main_argv, searching PATH when argument 0 holds no
// "/"; returns directory + "/" + name. The directory stays empty when
// neither argument 0 nor PATH gives one.
std::string GetProgramPath(std::string& directory, std::string& name);
std::string GetProgramFullPath();
std::string GetProgramDirectory();
std::string GetProgramName();
// Changes the working directory to the program's directory; the working
// directory stays where it is when no directory was found.
void ChangeToProgramDirectory();
