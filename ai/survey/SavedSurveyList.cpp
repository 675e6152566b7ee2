#include "ai/survey/SavedSurveyList.h"

#include "xml/DebugOutput.h"
#include "framework/Mutex.h"
#include "ai/survey/SurveySettings.h"
#include "xml/XmlObject.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <exception>
#include <set>
#include <string>
#include <vector>

namespace {

const unsigned long keptSurveys = 10;
const unsigned lockTries = 9999;

Mutex surveyListMutex;
std::set<FileWithTimeStamp> surveyList;
std::set<FileWithTimeStamp>::const_iterator cursor = surveyList.end();

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsSurveyFileName(const std::string& name) {
    return name.compare(0, 6, "survey") == 0 && EndsWith(name, ".xml") && name != "surveybase.xml" &&
           name != "surveylog.xml";
}

// The leading decimal digits of the text; 0 when there are none or the
// number does not fit.
unsigned long LeadingNumber(const std::string& text) {
    unsigned long number = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        unsigned digit = static_cast<unsigned>(c - '0');
        if (number > (static_cast<unsigned long>(-1) - digit) / 10)
            return 0;
        number = number * 10 + digit;
    }
    return number;
}

std::vector<std::string> DirectoryEntries(const std::string& directory) {
    std::vector<std::string> names;
    DIR* listing = opendir(directory.c_str());
    if (!listing)
        return names;
    while (const dirent* entry = readdir(listing))
        names.push_back(entry->d_name);
    closedir(listing);
    return names;
}

void ListSurvey(const std::string& directory, const std::string& name) {
    XmlObject documents;
    try {
        documents.LoadFromFile(directory + "/" + name, false, true, -1);
    } catch (const std::exception& error) {
        dbgprintf("saved surveys: %s left out: %s\n", name.c_str(), error.what());
        return;
    }
    unsigned long timeStamp = LeadingNumber(documents.GetXpathValue("diagOutput/@timeStamp", ""));
    std::string caption = documents.GetXpathValue("diagOutput/@timeStampCaption", "");
    if (timeStamp != 0 && !caption.empty())
        surveyList.insert(FileWithTimeStamp(name, timeStamp, caption));
}

}  // namespace

void ReadSurveyFiles() {
    MutexLock lock(surveyListMutex, lockTries, __LINE__);
    surveyList.clear();
    std::string directory = GetSurveyDirectory();
    for (const std::string& name : DirectoryEntries(directory))
        if (IsSurveyFileName(name))
            ListSurvey(directory, name);
    while (surveyList.size() > keptSurveys) {
        std::string oldest = directory + "/" + surveyList.begin()->GetFileName();
        if (unlink(oldest.c_str()) != 0)
            dbgprintf("saved surveys: cannot delete %s\n", oldest.c_str());
        surveyList.erase(surveyList.begin());
    }
    cursor = surveyList.begin();
}

const FileWithTimeStamp* GetFirstSurveyFile() {
    MutexLock lock(surveyListMutex, lockTries, __LINE__);
    cursor = surveyList.begin();
    return cursor == surveyList.end() ? nullptr : &*cursor;
}

const FileWithTimeStamp* GetNextSurveyFile() {
    MutexLock lock(surveyListMutex, lockTries, __LINE__);
    if (cursor == surveyList.end())
        return nullptr;
    ++cursor;
    return cursor == surveyList.end() ? nullptr : &*cursor;
}

int GetNumberOfSurveyFiles() {
    MutexLock lock(surveyListMutex, lockTries, __LINE__);
    return static_cast<int>(surveyList.size());
}
