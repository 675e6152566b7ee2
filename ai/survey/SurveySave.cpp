#include "ai/survey/SurveySave.h"

#include "xml/DebugOutput.h"
#include "framework/Mutex.h"
#include "ai/survey/SavedSurveyList.h"
#include "ai/survey/SurveySettings.h"
#include "xml/Translator.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const baselineName = "surveybase.xml";
const char* const surveyLogName = "surveylog.xml";
const char* const factoryConfigurationName = "act_cfg.xml";

// Saved surveys hold no tests, and no state of a running discovery.
void StripRunState(XmlObject& survey) {
    survey.DeleteAttribute(xmldef::percentComplete);
    survey.DeleteAttribute(xmldef::currentComponent);
    for (XmlObject* device : survey.FindMatchingObjects("category/device", ""))
        device->RemoveObjects(xmldef::test);
}

// A baseline that does not load (text that does not parse, or an empty
// file) is moved aside, so that this survey becomes the new baseline.
void SaveBaseline(XmlObject& survey) {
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
        survey.SaveToFile(baseline);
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

// Replaces the file with the text through a temporary file beside it.
bool ReplaceTextFile(const std::string& path, const std::string& text) {
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void WriteSurveyLog(const std::vector<std::string>& surveys) {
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
    if (!ReplaceTextFile(SurveyPath(surveyLogName), log))
        dbgprintf("survey: cannot write %s\n", surveyLogName);
}

}  // namespace

int idResultsSave(XmlObject& survey) {
    StripRunState(survey);
    SaveBaseline(survey);
    survey.SaveToFile(SurveyPath(DatedSurveyName(TimeStampOf(survey))));
    if (std::getenv("FACTORY"))
        survey.SaveToFile(SurveyPath(factoryConfigurationName));
    CreateLogXml(survey);
    WriteSurveyLog(RescannedSurveys());
    std::string page = BuildSurveyHtml(survey);
    return qhxSendSurveyHTMLtoVXO(page.c_str());
}
