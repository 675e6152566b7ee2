#include "ai/survey/SurveySave.h"

#include "xml/DebugOutput.h"
#include "framework/Mutex.h"
#include "ai/survey/SavedSurveyList.h"
#include "ai/survey/SurveySettings.h"
#include "xml/Translator.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

#include "xml/FileLock.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const baselineName = "surveybase.xml";
const char* const surveyLogName = "surveylog.xml";
const char* const factoryConfigurationName = "act_cfg.xml";

// Adds the file that could not be written, with errno's cause, to
// `unwritten`.
void NoteUnwritten(const std::string& path, std::vector<UnwrittenFile>& unwritten) {
    unwritten.push_back({path, std::strerror(errno)});
    dbgprintf("survey: cannot write %s: %s\n", path.c_str(), unwritten.back().cause.c_str());
}

// Saved surveys hold no tests, and no state of a running discovery.
void StripRunState(XmlObject& survey) {
    survey.DeleteAttribute(xmldef::percentComplete);
    survey.DeleteAttribute(xmldef::currentComponent);
    for (XmlObject* device : survey.FindMatchingObjects("category/device", ""))
        device->RemoveObjects(xmldef::test);
}

// A baseline that does not load (text that does not parse, or an empty
// file) is moved aside, so that this survey becomes the new baseline.
void SaveBaseline(XmlObject& survey, std::vector<UnwrittenFile>& unwritten) {
    std::string baseline = SurveyPath(baselineName);
    if (FileExists(baseline)) {
        bool loaded = false;
        try {
            XmlObject scratch;
            loaded = scratch.LoadFromFile(baseline, false, false, -1);
        } catch (const std::exception&) {
            loaded = false;
        }
        if (!loaded) {
            std::string aside = baseline + ".bad";
            std::remove(aside.c_str());
            if (std::rename(baseline.c_str(), aside.c_str()) != 0)
                dbgprintf("survey: cannot move the unreadable baseline aside\n");
        }
    }
    if (!FileExists(baseline))
        SaveSurveyFile(survey, baselineName, unwritten);
}

// The leading decimal digits of the text; 0 when there are none.
std::time_t TimeStampOf(const XmlObject& survey) {
    std::string text = survey.GetAttributeValue(xmldef::timeStamp, "");
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno != 0 || value < 0)
        return 0;
    return static_cast<std::time_t>(value);
}

std::string DatedSurveyName(std::time_t timeStamp) {
    struct tm local;
    char name[64];
    if (!localtime_r(&timeStamp, &local) ||
        std::strftime(name, sizeof name, "survey%Y-%m-%d-%H-%M-%S.xml", &local) == 0)
        return "survey.xml";
    return name;
}

// How many seconds past its time stamp a survey's name may move when
// other surveys hold the names before.
const int datedNameTries = 60;

// Writes the survey under the name of its time stamp. A file of that name
// that holds another survey (two discoveries in one second, a clock set
// back, the hour repeated when summer time ends, a survey the command line
// wrote) is another saved survey and stays: this one takes the next
// second's free name. A repeated save of the same result finds its own
// file and writes it again.
void SaveDatedSurvey(const XmlObject& survey, std::vector<UnwrittenFile>& unwritten) {
    std::time_t stamp = TimeStampOf(survey);
    auto pathAt = [stamp](int n) { return SurveyPath(DatedSurveyName(stamp + n)); };
    std::string own = pathAt(0);
    if (WriteUnderFreeName(pathAt, datedNameTries, survey.GetXmlString()).empty())
        NoteUnwritten(own, unwritten);
}

// The saved surveys' file names, oldest first, after a rescan.
std::vector<std::string> RescannedSurveys() {
    ReadSurveyFiles();
    std::vector<std::string> names;
    for (const FileWithTimeStamp* entry = GetFirstSurveyFile(); entry; entry = GetNextSurveyFile())
        names.push_back(entry->GetFileName());
    return names;
}

// The file's text without its XML declaration lines; false when the file
// cannot be read.
bool SurveyBody(const std::string& path, std::string& body) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        bool complete = !in.eof();
        if (line.find("<?xml") != std::string::npos)
            continue;
        body += line;
        if (complete)
            body += '\n';
    }
    return !in.bad();
}

void WriteSurveyLog(const std::vector<std::string>& surveys, std::vector<UnwrittenFile>& unwritten) {
    std::string log = GetTranslatorLanguageCode() == "ja" ? "<?xml version=\"1.0\" encoding=\"x-sjis\"?>\n"
                                                          : "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    log += "<surveyLog>\n";
    for (const std::string& name : surveys) {
        std::string body;
        if (SurveyBody(SurveyPath(name), body))
            log += body;
    }
    log += "</surveyLog>\n";
    // Through a temporary file: a failed write never leaves half a log.
    std::string path = SurveyPath(surveyLogName);
    if (!ReplaceWholeFile(path, log))
        NoteUnwritten(path, unwritten);
}

}  // namespace

void SaveSurveyFile(XmlObject& document, const std::string& name, std::vector<UnwrittenFile>& unwritten) {
    std::string path = SurveyPath(name);
    if (!document.SaveToFile(path))
        NoteUnwritten(path, unwritten);
}

int idResultsSave(XmlObject& survey, std::vector<UnwrittenFile>& unwritten) {
    StripRunState(survey);
    SaveBaseline(survey, unwritten);
    SaveDatedSurvey(survey, unwritten);
    if (std::getenv("FACTORY"))
        SaveSurveyFile(survey, factoryConfigurationName, unwritten);
    CreateLogXml(survey, unwritten);
    WriteSurveyLog(RescannedSurveys(), unwritten);
    std::string page = BuildSurveyHtml(survey);
    return qhxSendSurveyHTMLtoVXO(page.c_str());
}
