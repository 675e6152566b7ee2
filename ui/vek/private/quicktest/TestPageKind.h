// What tells the quick-test page family from the complete-test one: the
// test flag its filters ask for, the texts and names of its page, its
// script file, its runTest attribute orders and its remembered form
// values. One design serves both (TestPageContent.cpp, TestPagePost.cpp,
// UnattendedTest.cpp).
#pragma once

#include "ui/vek/private/quicktest/OfferedTests.h"
#include "xml/XmlObject.h"

#include <chrono>
#include <limits>
#include <string>
#include <vector>

struct EXTENSION_CONTROL_BLOCK;

// The three form values a page family keeps for every browser, from start to
// end of the program, and what the page says once after a post that found
// nothing to run.
struct RememberedTestValues {
    std::string runMode = "loops";
    std::string testLoops = "1";
    std::string totalTestTime;
    std::string nothingToRun;  // the selection's caption; empty: nothing to say
    // Why, when a browser at the server would have been offered tests
    // (equipment or someone needed there); empty: the test mode and
    // environment offer none.
    std::string nothingToRunAtServer;
    // What became of the test script a post saved (the line the page shows
    // once); empty: nothing was saved.
    std::string savedScript;
    // The script could not be written (a full disk): the page that says so
    // answers an error status.
    bool savedScriptFailed = false;
    // Why the last post started nothing; the page that answers it shows it
    // once.
    std::string refusal;
};

// The most the engine counts: loops, and minutes (as seconds in an int).
constexpr long largestTestLoops = std::numeric_limits<int>::max();
constexpr long largestTestMinutes = std::numeric_limits<int>::max() / 60;

struct TestPageKind {
    const char* testFlag;       // xmldef::quick or xmldef::complete
    const char* formName;       // "quickTestForm"
    const char* caption;        // catalog key of the heading and of the job's caption
    const char* scheduleLabel;  // catalog key of the schedule button
    const char* scheduleTask;   // the schedule page's task
    const char* helpDevice;     // catalog keys of the two help lines
    const char* helpAll;
    const char* scriptFile;                    // the saved test script
    bool validateOnChange;                     // the loops and minutes fields check themselves
    bool closesForm;                           // hidden saveScript 0 and "</FORM>" after the table
    bool destructiveNeedsAdvanced;             // destructive tests only in advanced mode (unattended: never)
    bool threadsFromFile;                      // diagconfig.xml read afresh, else the copy loaded at start
    std::vector<const char*> postOrder;        // runTest attributes of the form handler
    std::vector<const char*> unattendedOrder;  // runTest attributes of the unattended run
    RememberedTestValues* remembered;
};

extern const TestPageKind quickTestKind;
extern const TestPageKind completeTestKind;

// The tests the page offers the client of the request: the filter of the
// tests it lists devices for and of the tests its form handler runs, one
// and the same.
TestOffer PageTestOffer(const TestPageKind& kind);
std::string PageTestFilter(const TestPageKind& kind);
// The path with its filter that the unattended run selects tests with.
std::string UnattendedTestPath(const TestPageKind& kind);

// The runTest element of a test of a device, its attributes in the order
// given.
XmlObject RunTestElement(const XmlObject& device, const XmlObject& test, const std::vector<const char*>& order);
// Sets those attributes on an element (a set attribute keeps its place and
// takes the new value).
void AddRunTestAttributes(XmlObject& element, const XmlObject& device, const XmlObject& test,
                          const std::vector<const char*>& order);

// The thread count of the configuration: the threads of its first DiagRun
// element, also when empty; false without such an element. With readFile
// "diagconfig.xml" is read now (unreadable: false), else the copy loaded at
// start is used.
bool ConfiguredThreads(bool readFile, std::string& threads);
// The posted runMode, testLoops and totalTestTime (defaults "loops", "1",
// empty) as the remembered values; the run mode "loops" empties the
// minutes, "time" the loops.
void RememberRunSettings(const XmlObject& fields, RememberedTestValues& remembered);
// Whether the text of a loops or minutes field is a count the engine takes:
// wholly a decimal number (white space before it and a sign, as strtol
// reads them) of at most `largest`, put into `value`. A number of 0 or less
// is a count (it runs one loop, or no time); any other text is not.
bool IsRunCount(const std::string& text, long largest, long& value);
// Whether the run mode's field (loops, or minutes in run mode "time") is
// wholly a whole number of at most largestTestLoops or largestTestMinutes;
// a number of 0 or less is taken (it runs one loop). Any other text starts
// nothing: false, with the refusal remembered for the page to show
// (TakeRefusalAlert).
bool AcceptRunSettings(RememberedTestValues& remembered);
// The script that shows the remembered refusal once: the alert, and the
// refusal forgotten; empty when there is none.
std::string TakeRefusalAlert(RememberedTestValues& remembered);
// Remembers what became of the test script a post saved (its file name,
// or that it could not be written, with errno's cause) for the page to say
// once.
void RememberSavedScript(RememberedTestValues& remembered, bool saved, const char* file);
// Saves the run as the test script in the file and remembers what became
// of it (RememberSavedScript); a run without a test writes nothing, and
// the page says that nothing was saved.
void SaveTestScript(RememberedTestValues& remembered, XmlObject& run, const char* file);
// The status of the page that says it: 503 in the control block (when
// there is one) while a script that could not be written is still to be
// said, so that the page answers an error; else the block stays as it is.
void SetSavedScriptStatus(EXTENSION_CONTROL_BLOCK* ecb, const RememberedTestValues& remembered);
// The line that says it once: the paragraph "savedScript", and the saving
// forgotten; empty when nothing was saved.
std::string TakeSavedScriptLine(RememberedTestValues& remembered);
// The pages ask for the test time in minutes; the engine's totalTestTime
// counts seconds. The seconds of a minutes text (not a number or negative:
// 0; more than the engine's counter holds: its largest value).
long TestTimeSeconds(const std::string& minutes);
// Gives each named parameter of the test that `values` does not hold yet
// the default the test publishes for it (`defaultValue`), in the test's
// order; one that publishes none is left out, or given the empty value
// when `emptyWhenUnpublished`.
void AddPublishedDefaults(XmlObject& values, const XmlObject& test, bool emptyWhenUnpublished);
// A diagRun with the configured threads, the remembered minutes (run mode
// "time", as seconds; not a number: 0) or loops (at least 1), and
// stopOnError "1" when the posted field is "on".
XmlObject NewTestRun(bool threadsFromFile, const RememberedTestValues& remembered, const std::string& stopOnError);

// The page body, the form handler and the unattended run of a family.
std::string TestPageBody(const TestPageKind& kind);
void TestPagePost(const TestPageKind& kind, const std::string& form);

struct UnattendedWaits {
    std::chrono::milliseconds poll{3000};                      // the sleep after each poll
    std::chrono::milliseconds identification{30 * 60 * 1000};  // the identification wait's limit
};
// The waits of the program: 3 s polls, the identification limit from
// SENTRID_ID_WAIT_MINUTES (whole minutes from 1 to a week; default 30). A
// value outside them is told on the standard error once, with the limit
// used in its place.
UnattendedWaits ProgramWaits();
// The error reply of a wait for the identification that reached its limit.
std::string IdentificationWaitEnded(const UnattendedWaits& waits);
// How long an identification may show the same percentage at the same
// component before its wait ends: a component that identifies nothing for
// that long has stopped (a thread of its own that never came, a device that
// never answers).
constexpr std::chrono::minutes IdentificationProgressLimit{5};
// The end of a wait for the identification: the limit of the waits after
// the wait began, on the steady clock, so that the time the polls take
// counts as well as the pauses between them; or an identification that has
// made no progress for IdentificationProgressLimit.
class IdentificationDeadline {
public:
    explicit IdentificationDeadline(const UnattendedWaits& waits = ProgramWaits());
    // Notes what a poll of the identification showed (its percentage and
    // its current component); a change counts as progress.
    void Saw(const XmlObject& identification);
    // Whether the limit has passed since the wait began, or no progress was
    // seen for the progress limit.
    bool Passed() const;
    // The error reply of the wait that reached its end: the wait's limit
    // (IdentificationWaitEnded), or the identification that made no
    // progress, with the component it stopped at.
    std::string Ended() const;

private:
    UnattendedWaits waits;
    std::chrono::steady_clock::time_point end;
    std::chrono::steady_clock::time_point lastProgress;
    std::string progress;  // the percentage and component seen last
    std::string component;
};
// A stand-in for the clock of those deadlines that tests install (beside a
// sleep hook that moves it, so that a wait takes no time); none in
// production. Null removes it.
using DeadlineClock = std::chrono::steady_clock::time_point (*)();
void SetDeadlineClock(DeadlineClock clock);
std::string RunUnattendedTest(const TestPageKind& kind, const UnattendedWaits& waits);

// The blocked reply of an unattended run called while a job runs.
extern const char* const BlockedJobReply;
