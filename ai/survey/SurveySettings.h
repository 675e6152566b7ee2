// What the survey takes from its host: the directory it reads program files
// from and writes survey files into, and the component libraries the engine
// has loaded.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One loaded component library: its file name as found in the program's
// directory ("libcheckgfx.so") and its modification date as the engine
// shows it ("%d/%d/%d", month/day/year, or the translated "Date
// Unavailable").
struct SurveyComponentFile {
    std::string fileName;
    std::string fileDate;
};

using SurveyComponentSource = std::function<std::vector<SurveyComponentFile>()>;

// The program's directory; "." (the working directory) until set. Survey
// files, logs and the version list of program files hang on it.
void SetSurveyDirectory(const std::string& directory);
std::string GetSurveyDirectory();
// `name` inside the survey directory.
std::string SurveyPath(const std::string& name);

// Asked at every category build for the loaded components, in load order;
// none until set. The engine points it at its component list.
void SetSurveyComponentSource(SurveyComponentSource source);
std::vector<SurveyComponentFile> GetSurveyComponentFiles();
