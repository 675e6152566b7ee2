// Where the program lies. main remembers the directory it was started in,
// then changes into the program's directory before anything else, so every
// relative path of the program (the engine library, diagconfig.xml,
// catalogs, logs, the supported-systems file, default output files) is
// relative to it; paths the caller typed are taken from the directory the
// program was started in.
#pragma once

#include <string>

// Remembers the working directory as the one the program was started in;
// main calls it before it changes directory.
void RememberStartDirectory();
// Tests: back to no remembered directory.
void ForgetStartDirectory();
// The directory remembered by RememberStartDirectory, or the working
// directory when none was remembered.
std::string GetStartDirectory();
// The path as the caller meant it: a relative path is taken from the start
// directory; an absolute or empty one is returned as it is.
std::string FromStartDirectory(const std::string& path);

// Fills the program's directory (absolute) and file name and returns
// directory + "/" + name. Argument 0 of main_argv, taken from the start
// directory when relative, or the first element of PATH that holds a file
// of its name when it holds no "/", gives them when it names the program's
// own file (/proc/self/exe, also through a link); otherwise the program's
// own file gives them. The directory stays empty only when neither does.
std::string GetProgramPath(std::string& directory, std::string& name);
std::string GetProgramFullPath();
std::string GetProgramDirectory();
std::string GetProgramName();
// Changes the working directory to the program's directory; the working
// directory stays where it is when no directory was found.
void ChangeToProgramDirectory();
