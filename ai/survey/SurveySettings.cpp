/*
 * Keeps the survey's directory and its component source in two process-wide variables behind one
 * mutex. Setters replace a value under the lock and getters hand out a copy, so callers hold no
 * reference into the shared state.
 */
#include "ai/survey/SurveySettings.h"

#include <mutex>

namespace {

std::mutex settingsLock;
std::string surveyDirectory = ".";
SurveyComponentSource componentSource;

}  // namespace

void SetSurveyDirectory(const std::string& directory) {
    std::lock_guard<std::mutex> guard(settingsLock);
    // An empty directory would turn SurveyPath("log.xml") into "/log.xml", in the root directory.
    surveyDirectory = directory.empty() ? "." : directory;
}

std::string GetSurveyDirectory() {
    std::lock_guard<std::mutex> guard(settingsLock);
    return surveyDirectory;
}

std::string SurveyPath(const std::string& name) { return GetSurveyDirectory() + "/" + name; }

void SetSurveyComponentSource(SurveyComponentSource source) {
    std::lock_guard<std::mutex> guard(settingsLock);
    componentSource = std::move(source);
}

std::vector<SurveyComponentFile> GetSurveyComponentFiles() {
    // The source is copied under the lock but called after its release: the mutex is not
    // recursive, so a source that asks for GetSurveyDirectory would otherwise deadlock.
    SurveyComponentSource source;
    {
        std::lock_guard<std::mutex> guard(settingsLock);
        source = componentSource;
    }
    return source ? source() : std::vector<SurveyComponentFile>();
}
