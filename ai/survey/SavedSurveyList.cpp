#include "ai/survey/SavedSurveyList.h"

#include "xml/DebugOutput.h"
#include "framework/Mutex.h"
#include "ai/survey/SurveySettings.h"
#include "xml/XmlObject.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <exception>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const unsigned long keptSurveys = 10;
const unsigned lockTries = 9999;

Mutex surveyListMutex;
std::set<FileWithTimeStamp> surveyList;
std::set<FileWithTimeStamp>::const_iterator cursor = surveyList.end();

// What a survey file held when it was last read, by its name, for as long
// as the file stays the same (same file, size and change time): a rescan
// reads only the files written since. The clock of file times ticks
// coarsely, so a file changed just before it was read may change again
// without a new time: it is read again until it has settled.
struct ReadSurvey {
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec changed;
    struct timespec readAt;  // the clock before the file was looked at
    bool dated;              // it parsed and carries a time stamp and its caption
    unsigned long timeStamp;
    std::string caption;
};
std::string readDirectory;
std::map<std::string, ReadSurvey> readSurveys;

// How long before a read a change must be for any later write to give the
// file another time, where file times carry fractions of a second: the
// coarse clock that stamps them ticks every few milliseconds.
constexpr long long fineSettleNanoseconds = 100 * 1000 * 1000;

long long Nanoseconds(const struct timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1000 * 1000 * 1000 + time.tv_nsec;
}

// Whether no write after the read can leave the file's change time as it
// was. Times without a fraction come from a file system that keeps whole
// seconds: the change must be a second before the second of the read. A
// survey page rescans on every view; a survey just written is read again
// only for a moment where the times are fine.
bool Settled(const struct timespec& changed, const struct timespec& readAt) {
    if (changed.tv_nsec == 0)
        return changed.tv_sec + 1 < readAt.tv_sec;
    return Nanoseconds(changed) + fineSettleNanoseconds < Nanoseconds(readAt);
}

bool SameFile(const ReadSurvey& known, const struct stat& information) {
    return known.device == information.st_dev && known.inode == information.st_ino &&
           known.size == information.st_size && known.changed.tv_sec == information.st_mtim.tv_sec &&
           known.changed.tv_nsec == information.st_mtim.tv_nsec && Settled(known.changed, known.readAt);
}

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

// Reads the survey file's time stamp and caption, unless the file is the
// one read before.
const ReadSurvey& ReadSurveyFile(const std::string& directory, const std::string& name) {
    std::string path = directory + "/" + name;
    struct timespec lookedAt = {};
    clock_gettime(CLOCK_REALTIME, &lookedAt);
    struct stat information = {};
    bool present = stat(path.c_str(), &information) == 0;
    auto known = readSurveys.find(name);
    if (present && known != readSurveys.end() && SameFile(known->second, information))
        return known->second;
    ReadSurvey survey = {
        information.st_dev, information.st_ino, information.st_size, information.st_mtim, lookedAt, false, 0,
        std::string()};
    XmlObject documents;
    try {
        documents.LoadFromFile(path, false, true, -1);
        survey.timeStamp = LeadingNumber(documents.GetXpathValue("diagOutput/@timeStamp", ""));
        survey.caption = documents.GetXpathValue("diagOutput/@timeStampCaption", "");
        survey.dated = survey.timeStamp != 0 && !survey.caption.empty();
    } catch (const std::exception& error) {
        dbgprintf("saved surveys: %s left out: %s\n", name.c_str(), error.what());
    }
    // A file that could not be looked at is read again next time.
    if (!present)
        survey.readAt = {};
    return readSurveys[name] = survey;
}

}  // namespace

void ReadSurveyFiles() {
    MutexLock lock(surveyListMutex, lockTries, __LINE__);
    surveyList.clear();
    std::string directory = GetSurveyDirectory();
    if (directory != readDirectory) {
        readSurveys.clear();
        readDirectory = directory;
    }
    std::set<std::string> present;
    for (const std::string& name : DirectoryEntries(directory)) {
        if (!IsSurveyFileName(name))
            continue;
        present.insert(name);
        const ReadSurvey& survey = ReadSurveyFile(directory, name);
        if (survey.dated)
            surveyList.insert(FileWithTimeStamp(name, survey.timeStamp, survey.caption));
    }
    for (auto known = readSurveys.begin(); known != readSurveys.end();)
        known = present.count(known->first) ? std::next(known) : readSurveys.erase(known);
    // The oldest entries go with every file of their moment: a survey of the
    // same discovery kept beside the listed one (the command line's next to
    // the engine's own copy) is never listed, so it would stay for good.
    while (surveyList.size() > keptSurveys) {
        unsigned long moment = surveyList.begin()->GetTimeStamp();
        for (auto known = readSurveys.begin(); known != readSurveys.end();) {
            if (!known->second.dated || known->second.timeStamp != moment) {
                ++known;
                continue;
            }
            std::string oldest = directory + "/" + known->first;
            if (unlink(oldest.c_str()) != 0)
                dbgprintf("saved surveys: cannot delete %s\n", oldest.c_str());
            known = readSurveys.erase(known);
        }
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
