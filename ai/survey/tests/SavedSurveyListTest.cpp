// The saved-survey list through the functions the engine library exports,
// looked up by name as the main program does. Runs against the library that
// takes the survey in the engine's way and, once it is built, the engine
// library itself.
#include "ai/survey/SavedSurveyList.h"

#include "testsupport/ScratchDir.h"
#include "testsupport/WorkingDirectory.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

struct SurveyListFunctions {
    ReadSurveyFilesFunction read = nullptr;
    GetSurveyFileFunction first = nullptr;
    GetSurveyFileFunction next = nullptr;
    GetNumberOfSurveyFilesFunction count = nullptr;
};

class SavedSurveyListTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        char current[PATH_MAX];
        ASSERT_NE(nullptr, getcwd(current, sizeof current));
        std::string library = std::string(current) + "/" + GetParam();
        if (access(library.c_str(), F_OK) != 0)
            GTEST_SKIP() << library << " is not built";
        handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, handle) << dlerror();
        functions.read = reinterpret_cast<ReadSurveyFilesFunction>(dlsym(handle, "ReadSurveyFiles"));
        functions.first = reinterpret_cast<GetSurveyFileFunction>(dlsym(handle, "GetFirstSurveyFile"));
        functions.next = reinterpret_cast<GetSurveyFileFunction>(dlsym(handle, "GetNextSurveyFile"));
        functions.count = reinterpret_cast<GetNumberOfSurveyFilesFunction>(dlsym(handle, "GetNumberOfSurveyFiles"));
        ASSERT_TRUE(functions.read && functions.first && functions.next && functions.count);
        inside.emplace(dir.path);
    }
    void TearDown() override {
        inside.reset();
        if (handle)
            dlclose(handle);
    }

    void WriteSurvey(const std::string& name, unsigned long timeStamp, const std::string& caption) {
        std::ofstream(dir.File(name))
            << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<diagOutput type=\"idResult\" "
            << "timeStamp=\"" << timeStamp << "\" timeStampCaption=\"" << caption
            << "\">\n  <category name=\"overview\"/>\n</diagOutput>\n";
    }

    std::vector<std::string> Walk() {
        std::vector<std::string> names;
        for (const FileWithTimeStamp* entry = functions.first(); entry; entry = functions.next())
            names.push_back(entry->GetFileName() + "@" + std::to_string(entry->GetTimeStamp()) + ":" +
                            entry->GetCaption());
        return names;
    }

    bool Exists(const std::string& name) { return access(dir.File(name).c_str(), F_OK) == 0; }

    ScratchDir dir;
    void* handle = nullptr;
    SurveyListFunctions functions;
    std::optional<WorkingDirectory> inside;
};

TEST_P(SavedSurveyListTest, KeepsTheTenNewestOldestFirst) {
    // Written newest first, so that the directory order is not the answer.
    for (int i = 12; i >= 1; --i)
        WriteSurvey("survey" + std::to_string(i) + ".xml", 1700000000UL + 60 * i, "caption " + std::to_string(i));
    functions.read();

    EXPECT_EQ(10, functions.count());
    std::vector<std::string> expected;
    for (int i = 3; i <= 12; ++i)
        expected.push_back("survey" + std::to_string(i) + ".xml@" + std::to_string(1700000000UL + 60 * i) +
                           ":caption " + std::to_string(i));
    EXPECT_EQ(expected, Walk());
    EXPECT_FALSE(Exists("survey1.xml"));
    EXPECT_FALSE(Exists("survey2.xml"));
    EXPECT_TRUE(Exists("survey3.xml"));

    // A survey of the same moment as a listed one goes with it, whichever
    // of the two was listed.
    WriteSurvey("survey3-twin.xml", 1700000000UL + 60 * 3, "twin");
    WriteSurvey("survey4-twin.xml", 1700000000UL + 60 * 4, "twin");
    WriteSurvey("survey13.xml", 1700000000UL + 60 * 13, "caption 13");
    functions.read();
    EXPECT_EQ(10, functions.count());
    EXPECT_FALSE(Exists("survey3.xml"));
    EXPECT_FALSE(Exists("survey3-twin.xml"));
    EXPECT_TRUE(Exists("survey4.xml"));
    EXPECT_TRUE(Exists("survey4-twin.xml"));
}

TEST_P(SavedSurveyListTest, ListsOnlyDatedSurveysWithStampAndCaption) {
    WriteSurvey("survey2023-11-14-23-13-20.xml", 1700000000, "11/14/2023");
    WriteSurvey("surveybase.xml", 1600000000, "base");
    WriteSurvey("surveylog.xml", 1600000001, "log");
    WriteSurvey("survey2023.xml.bak", 1600000002, "backup");
    WriteSurvey("Survey2023.xml", 1600000003, "capital");
    WriteSurvey("SURVEY2023.xml", 1600000004, "capitals");
    WriteSurvey("survey-zero.xml", 0, "zero");
    WriteSurvey("survey-nocaption.xml", 1600000005, "");
    std::ofstream(dir.File("survey-empty.xml")).flush();
    std::ofstream(dir.File("survey-broken.xml")) << "<diagOutput timeStamp='1600000006' timeStampCaption='x'><cat";
    functions.read();

    EXPECT_EQ((std::vector<std::string>{"survey2023-11-14-23-13-20.xml@1700000000:11/14/2023"}), Walk());
    for (const char* kept : {"survey-zero.xml", "survey-nocaption.xml", "survey-empty.xml", "survey-broken.xml"})
        EXPECT_TRUE(Exists(kept)) << kept;
}

TEST_P(SavedSurveyListTest, SameTimeStampIsListedOnceAndNotCountedTwice) {
    for (int i = 1; i <= 10; ++i)
        WriteSurvey("survey" + std::to_string(i) + ".xml", 1700000000UL + i, "c");
    WriteSurvey("survey-twin.xml", 1700000005, "twin");
    // The directory's own order decides which twin is listed.
    std::string firstTwin;
    DIR* listing = opendir(dir.path.c_str());
    while (const dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (firstTwin.empty() && (name == "survey5.xml" || name == "survey-twin.xml"))
            firstTwin = name;
    }
    closedir(listing);
    functions.read();

    EXPECT_EQ(10, functions.count());
    std::vector<std::string> walk = Walk();
    ASSERT_EQ(10u, walk.size());
    EXPECT_EQ(0u, walk[4].find(firstTwin + "@1700000005"));
    EXPECT_TRUE(Exists("survey1.xml"));
    EXPECT_TRUE(Exists("survey-twin.xml"));
}

// A rescan reads again only what changed, but sees every change: a survey
// rewritten in place (same name and size), one added and one removed.
TEST_P(SavedSurveyListTest, ARescanSeesSurveysWrittenRemovedOrRewrittenSince) {
    WriteSurvey("survey1.xml", 1700000001, "first");
    WriteSurvey("survey2.xml", 1700000002, "second");
    // Settled an hour ago: the second scan takes them from the first.
    struct timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const char* name : {"survey1.xml", "survey2.xml"})
        ASSERT_EQ(0, utimensat(AT_FDCWD, dir.File(name).c_str(), hourAgo, 0));
    for (int scan = 0; scan < 2; ++scan) {
        functions.read();
        ASSERT_EQ((std::vector<std::string>{"survey1.xml@1700000001:first", "survey2.xml@1700000002:second"}), Walk());
    }

    WriteSurvey("survey1.xml", 1700000009, "FIRST");
    unlink(dir.File("survey2.xml").c_str());
    WriteSurvey("survey3.xml", 1700000003, "third");
    functions.read();
    EXPECT_EQ((std::vector<std::string>{"survey3.xml@1700000003:third", "survey1.xml@1700000009:FIRST"}), Walk());
    functions.read();
    EXPECT_EQ(2, functions.count());
}

// A survey rewritten in place that keeps its size and change time (a
// write in the same tick of the file clock) is read again while its time
// is near the last read: with fine file times for a moment, with whole
// seconds until a second has passed. Once settled, it is taken from what
// was read. A change time ahead of the clock stands for one just before
// the read, however slowly the test runs.
TEST_P(SavedSurveyListTest, ASurveyIsReadAgainUntilItsChangeTimeHasSettled) {
    struct Case {
        const char* name;
        time_t seconds;  // of the change time, from the clock's second
        long fraction;   // nanoseconds of the change time
        bool readAgain;
    };
    const Case cases[] = {
        {"fine times, just written", 60, 123456789, true},
        {"fine times, settled", -1, 123456789, false},
        {"whole seconds, just written", 60, 0, true},
        {"whole seconds, settled", -3, 0, false},
    };
    for (const Case& c : cases) {
        const struct timespec changed = {time(nullptr) + c.seconds, c.fraction};
        const struct timespec times[2] = {changed, changed};
        WriteSurvey("survey1.xml", 1700000001, "first");
        ASSERT_EQ(0, utimensat(AT_FDCWD, dir.File("survey1.xml").c_str(), times, 0));
        functions.read();
        ASSERT_EQ(std::vector<std::string>{"survey1.xml@1700000001:first"}, Walk()) << c.name;
        WriteSurvey("survey1.xml", 1700000001, "FIRST");
        ASSERT_EQ(0, utimensat(AT_FDCWD, dir.File("survey1.xml").c_str(), times, 0));
        functions.read();
        EXPECT_EQ(std::vector<std::string>{std::string("survey1.xml@1700000001:") + (c.readAgain ? "FIRST" : "first")},
                  Walk())
            << c.name;
        unlink(dir.File("survey1.xml").c_str());
        functions.read();
    }
}

TEST_P(SavedSurveyListTest, CursorStaysPastTheEndUntilSetAgain) {
    functions.read();
    EXPECT_EQ(0, functions.count());
    EXPECT_EQ(nullptr, functions.first());
    EXPECT_EQ(nullptr, functions.next());

    WriteSurvey("surveyA.xml", 1700000001, "a");
    WriteSurvey("surveyB.xml", 1700000002, "b");
    functions.read();
    const FileWithTimeStamp* first = functions.first();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("surveyA.xml", first->GetFileName());
    ASSERT_NE(nullptr, functions.next());
    EXPECT_EQ(nullptr, functions.next());
    EXPECT_EQ(nullptr, functions.next());
    EXPECT_EQ(nullptr, functions.next());
    ASSERT_NE(nullptr, functions.first());
    EXPECT_EQ("surveyB.xml", functions.next()->GetFileName());
    // A rescan puts the cursor back on the first entry.
    EXPECT_EQ(nullptr, functions.next());
    functions.read();
    EXPECT_EQ("surveyB.xml", functions.next()->GetFileName());
}

INSTANTIATE_TEST_SUITE_P(Libraries, SavedSurveyListTest, ::testing::Values("libsurvey_exports_probe.so", "libjvri.so"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? std::string("SurveyProbe") : std::string("EngineLibrary");
                         });

}  // namespace
