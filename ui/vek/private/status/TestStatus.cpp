// The status refresh (TestStatus): asks the engine for the job status and
// writes doUpdate(), which rewrites on the status page in the data frame
// only what changed since the last refresh and reloads the refresh page
// after the refresh period; rebuilds the Retest command, shows operator
// prompts, and saves the engine's logs at the end of a job. Texts from the
// engine are escaped for markup and for the script's strings.
#include "ui/vek/private/status/StatusPages.h"

#include "ui/vek/private/quicktest/JobLeftOut.h"

#include "xml/DateStrings.h"
#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/sentrid/extension/PageText.h"
#include "webserver/http/HttpText.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

using statuspage::ScriptHtml;
using statuspage::ScriptText;

namespace {

std::string Html(const std::string& text) { return HtmlEscape(text.c_str()); }

// Reads the leading decimal digits and drops what follows, so "40%" gives 40 and an empty or
// non-numeric text gives 0. Bad engine values therefore turn into zeros, not errors.
int Number(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }
int Number(const XmlObject& element, const char* name) { return Number(element.GetAttributeValue(name)); }

// Compares without regard to case, unlike the plain == that Job uses for the job's own state.
bool Is(const std::string& text, const char* word) { return compare_nocase(text, word) == 0; }

// One statement on an element of the status page; the value is already
// written for the inside of a double-quoted string.
void Set(std::ostream& out, const std::string& id, const char* property, const std::string& value) {
    // Nothing is escaped here: id and property go in as they are, and a value with engine text
    // must have passed through ScriptText or ScriptHtml first, or a quote in it would end the
    // string and break the whole script.
    out << "parent.dataFrame.document.getElementById('" << id << "')." << property << " = \"" << value << "\";\n";
}

// The job-level values of the job status.
struct Job {
    std::string caption;
    std::string state;
    int percent;
    // Counted from 0; the loop line shows it plus one.
    int loop;
    int testLoops;
    int totalTime;
    int elapsed;
    bool timeoutCancel;
    bool cancelled;
    // These pointers lead into the status object the constructor was given, so that object must
    // stay unchanged for as long as the Job is used.
    std::vector<XmlObject*> rows;
    std::vector<XmlObject*> results;
    // What the engine could not do for the job as a whole (a log it could
    // not write): caption and text.
    std::vector<XmlObject*> errors;
    // The devices the test page that started the job left out of it.
    std::size_t devicesLeftOut;

    explicit Job(const XmlObject& status)
        : caption(status.GetAttributeValue(xmldef::caption)),
          state(status.GetAttributeValue(xmldef::currentState)),
          percent(Number(status, xmldef::percentComplete)),
          loop(Number(status, xmldef::currentLoop)),
          testLoops(Number(status, xmldef::testLoops)),
          totalTime(Number(status, xmldef::totalTestTime)),
          elapsed(Number(status, xmldef::elapsedTime)),
          timeoutCancel(status.GetAttributeValue(xmldef::timeoutCancel) == "1"),
          cancelled(state == xmldef::canceled),
          rows(status.FindObjects(xmldef::diagUpdate)),
          results(status.FindObjects(xmldef::testResult)),
          errors(status.FindObjects(xmldef::error)),
          devicesLeftOut(DevicesLeftOut(status)) {
        // With caption "Quick Test" and product "X" the caption becomes "Quick Test - X" for
        // everything that reads it from here on.
        std::string product = status.GetAttributeValue(xmldef::product);
        if (!product.empty())
            caption += " - " + product;
    }

    bool Running() const { return state == xmldef::running; }
    // A job can count as ended while its state is still running: at 100 percent both Running() and
    // Ended() are true. An empty state below 100 percent is neither, so the refresh goes on.
    bool Ended() const { return percent > 99 || cancelled || state == xmldef::idle; }

    // A failed result, or (in every state) a failed row.
    bool Failed() const {
        // Results and rows are both searched, because a row may report a failure for which no
        // result has arrived, and the other way round.
        for (const XmlObject* result : results)
            if (Is(result->GetAttributeValue(xmldef::currentState), xmldef::failed))
                return true;
        for (const XmlObject* row : rows)
            if (Is(row->GetAttributeValue(xmldef::currentState), xmldef::failed))
                return true;
        return false;
    }
};

// The verdict is left out when there are no rows, and also when nothing failed but the job itself
// has errors. Two passed rows and one job error give "Testing Completed! - " and the error's
// caption and content, without "All tests passed". The text is not escaped yet; RefreshScript does
// that.
std::string CompletedText(const Job& job) {
    std::string text = Translate("Testing Completed!");
    if (!job.rows.empty() && (job.Failed() || job.errors.empty()))
        text += " - " + Translate(job.Failed() ? "One or more tests failed" : "All tests passed");
    for (const XmlObject* error : job.errors)
        text += " - " + Translate(error->GetAttributeValue(xmldef::caption)) + " " + error->GetContent();
    if (job.devicesLeftOut)
        text += " - " + Translate("Devices the test page left out, not tested:") + " " +
                std::to_string(job.devicesLeftOut);
    return text;
}

// The order of the tests decides: a running job at 100 percent already reads as completed, while a
// cancelled one reads as aborted whatever its percentage. Any other state, idle included, is
// judged by the percentage alone.
std::string StatusText(const Job& job) {
    if (job.Running())
        return job.percent == 100 ? CompletedText(job) : Translate("Testing in Progress");
    if (job.state == xmldef::cancelling)
        return Translate("Attempting to abort all testing ... please wait");
    if (job.state == xmldef::canceled)
        return Translate("Testing aborted!");
    return job.percent == 100 ? CompletedText(job) : Translate("No tests running");
}

// The refresh period of a running job in milliseconds.
long RefreshPeriod(const Job& job) {
    // Zero stands for "not chosen yet". The sources are tried from weak to strong: the
    // elapsed-time steps at the end apply when neither the interactive flag, the caption nor the
    // configuration gave a period, and a configured rate replaces the first two. The caption is
    // searched, not compared, since a product name may follow it.
    long period = 0;
    if (DiagVekServer::interactive)
        period = 5000;
    else if (job.caption.find(Translate("Complete Test")) != std::string::npos)
        period = 10000;
    std::string rate =
        DiagVekServer::diagConfigObject.GetXpathValue(std::string(xmldef::refresh) + "/@" + xmldef::rate, "");
    if (!rate.empty())
        period = std::strtol(rate.c_str(), nullptr, 10);
    // A configured rate counts even when it reads as 0, so "0" is returned as it stands and does
    // not fall through to the elapsed-time steps.
    if (period != 0 || !rate.empty())
        return period;
    // The longer a job has run, the rarer the refresh. The largest limit must be tested first: an
    // elapsed value of 700 passes 60000 and 6000 and stops at 600, giving 20000, while exactly 60
    // still gives 3000.
    if (job.elapsed > 60000)
        return 300000;
    if (job.elapsed > 6000)
        return 60000;
    if (job.elapsed > 600)
        return 20000;
    if (job.elapsed > 60)
        return 5000;
    return 3000;
}

// Returns finished markup with a link, so the caller must append it after escaping the status
// text; escaping it again would show the tags as text. The division drops fractions: 5000 shows 5,
// and 1500 shows 1.
std::string RefreshText(long period) {
    std::ostringstream text;
    text << ", " << Html(Translate("Refresh Rate")) << ": " << period / 1000 << " " << Html(Translate("seconds"))
         << ", " << Html(Translate("Click")) << " <a href='teststatus.htm' target='invisibleFrame'>"
         << Html(Translate("HERE")) << "</a> " << Html(Translate("to update status now!"));
    return text.str();
}

// The label is translated and escaped, but the script is passed on as written, so it has to be a
// fixed text of the program.
std::string Button(const char* label, const char* script) { return BuildButton(Html(Translate(label)), script, ""); }

void WriteLoopLine(std::ostream& out, const Job& job) {
    statuspage::RefreshState& refresh = statuspage::refresh;
    // All four values feed the line, so a change in one of them rewrites it. The elapsed and total
    // times are not cleared by the page-load and job-end resets; firstRefresh forces the write in
    // those cases.
    bool changed = refresh.firstRefresh || job.loop != refresh.lastLoop || job.testLoops != refresh.lastTestLoops ||
                   job.elapsed != refresh.lastElapsed || job.totalTime != refresh.lastTotalTime;
    if (changed) {
        std::ostringstream line;
        bool expired = false;
        // A time limit wins over a loop count when the job has both; with neither, a blank keeps
        // the cell filled.
        if (job.totalTime > 0) {
            line << "<b>" << Html(Translate("Current Loop")) << ": " << job.loop + 1 << " &nbsp;&nbsp;&nbsp;"
                 << Html(Translate("Elapsed time")) << " " << Html(GetElapsedTimeString(job.elapsed)) << " "
                 << Html(Translate("of")) << " " << Html(GetElapsedTimeString(job.totalTime));
            if (job.timeoutCancel)
                line << "<br>"
                     << Html(Translate("Scheduled tests were canceled because the desired test time expired during "
                                       "this sequence."));
            line << "</b>";
            // On a factory station the expiry page waits for loop values above 1: loop 1, shown as
            // "Current Loop: 2", does not open it, but loop 2, shown as 3, does. Elsewhere the
            // first loop is enough.
            expired = job.elapsed > job.totalTime && job.Running() && (!IsFactoryMode() || job.loop > 1);
        } else if (job.testLoops > 0) {
            line << "<b>" << Html(Translate("Current Loop")) << ": " << job.loop + 1 << " " << Html(Translate("of"))
                 << " " << job.testLoops << " &nbsp;&nbsp;&nbsp;" << Html(GetElapsedTimeString(job.elapsed)) << "</b>";
        } else {
            line << "&nbsp;";
        }
        Set(out, "jobLoop", "innerHTML", ScriptText(line.str()));
        if (expired)
            out << "parent.frames.commandFrame.location.href = 'testtimeexpired.htm';\n";
    }
    refresh.lastLoop = job.loop;
    refresh.lastTestLoops = job.testLoops;
    refresh.lastElapsed = job.elapsed;
    refresh.lastTotalTime = job.totalTime;
}

// The row's testResult of the same loop and record.
const XmlObject* MatchingResult(const Job& job, const XmlObject& row) {
    // Both values are compared as text, so "1" and "01" would not match. The first match is taken,
    // and a row without a result yields null, which WriteRow answers by reading the row itself.
    std::string loop = row.GetAttributeValue(xmldef::loop);
    std::string record = row.GetAttributeValue(xmldef::recordNum);
    for (const XmlObject* result : job.results)
        if (result->GetAttributeValue(xmldef::loop) == loop && result->GetAttributeValue(xmldef::recordNum) == record)
            return result;
    return nullptr;
}

// The lines of a result's errors, warnings and own text.
std::string ResultLines(const XmlObject& result) {
    // The order matters to WriteRow, which shows just the first line as the tooltip: an error's
    // caption comes before any warning's, and the result's own text is used first only when there
    // are neither. A result with none of these gives an empty text.
    std::string lines;
    for (const char* kind : {xmldef::error, xmldef::warning})
        for (const XmlObject* entry : result.FindObjects(kind)) {
            lines += entry->GetAttributeValue(xmldef::caption) + "\n";
            if (!entry->GetContent().empty())
                lines += entry->GetContent() + "\n";
        }
    if (!result.GetContent().empty())
        lines += result.GetContent() + "\n";
    return lines;
}

// Writes `value` through `write` when it differs from the kept one (or on
// a first refresh), and keeps it.
template <class T, class Write>
void IfChanged(T& kept, const T& value, Write write) {
    // The write runs before the new value is stored. firstRefresh stays set until the end of
    // RefreshScript, so one first refresh writes all the elements that go through here, even those
    // whose value equals the kept default.
    if (statuspage::refresh.firstRefresh || kept != value)
        write();
    kept = value;
}

void WriteRow(std::ostream& out, const Job& job, const XmlObject& row, std::size_t i, const std::string& control,
              long& period, std::string& lastRowState) {
    statuspage::RefreshState& refresh = statuspage::refresh;
    std::string state = row.GetAttributeValue(xmldef::currentState);
    // Overwritten by each row in turn, so after the loop in RefreshScript it holds the state of
    // the last row, which the factory step needs.
    lastRowState = state;
    bool failed = Is(state, xmldef::failed);

    // Each row's test starts empty: nothing of one row reaches the next.
    XmlObject& test = statuspage::runTest;
    test = XmlObject();
    if (job.caption == "Quick Test")
        test.SetAttribute(xmldef::quick, "1");
    if (job.caption == "Complete Test")
        test.SetAttribute(xmldef::complete, "1");
    // A running test may set its own reload period. It reaches the timer written after the rows,
    // but not the rate in the status text, which is built before them; if several running rows set
    // one, the last wins.
    std::string disableTime = row.GetAttributeValue(xmldef::disableUITime);
    if (!disableTime.empty() && Is(state, xmldef::running))
        period = std::strtol(disableTime.c_str(), nullptr, 10);
    test.SetTag(xmldef::runTest);
    // The whole row is copied, so the Retest command carries the attributes the engine reported
    // for the test.
    for (const XmlAttribute* attribute = row.BeginAttributes(); attribute != row.EndAttributes(); ++attribute)
        test.SetAttribute(attribute->GetName(), attribute->GetValue());

    const XmlObject* result = MatchingResult(job, row);
    statuspage::WritePromptStep(out, row, job.loop, control);

    // Caption and percentage come from the result once there is one; the state, and with it the
    // image and the failed mark, comes from the row in either case.
    const XmlObject& source = result ? *result : row;
    std::string caption = source.GetAttributeValue(xmldef::TestCaption);
    int percent = Number(source, xmldef::percentComplete);
    std::string image = Is(state, xmldef::passed) ? "ok.gif" : failed ? "failed.gif" : "unknown.gif";
    std::string failure, testTime;
    if (result) {
        std::string lines = ResultLines(*result);
        // If there is no line break, find gives npos and substr returns the whole text, so an
        // empty result gives an empty tooltip.
        failure = lines.substr(0, lines.find('\n'));
        testTime = result->GetAttributeValue(xmldef::testTime);
    }
    std::string seeLog = failed ? ": " + Translate("See Error Log for more information") : "";
    std::string n = std::to_string(i);

    // The index is valid only because RefreshScript grows these lists to the number of rows before
    // calling this method.
    IfChanged(refresh.rowImage[i], image, [&] { Set(out, "gif" + n, "src", image); });
    IfChanged(refresh.rowCaption[i], caption, [&] {
        Set(out, "caption" + n, "innerHTML",
            ScriptText("&nbsp;<span title='" + Html(row.GetAttributeValue(xmldef::description) + seeLog) + "'>" +
                       Html(caption) + "</span>"));
    });
    IfChanged(refresh.rowTitle[i], failure, [&] { Set(out, "state" + n, "title", ScriptText(failure + seeLog)); });
    // A failed test gets a full bar: one that failed at 40 percent is shown as 100%.
    int shown = failed ? 100 : percent;
    IfChanged(refresh.rowProgress[i], shown, [&] {
        std::string id = "progress" + n;
        Set(out, id, "innerHTML", "<center><b>" + std::to_string(shown) + "%</b></center>");
        Set(out, id, "style.width", std::to_string(shown) + "%");
        if (percent > 0)
            out << "parent.dataFrame.document.getElementById('" << id << "').style.backgroundColor = '#3399CC';\n";
    });
    IfChanged(refresh.rowTestTime[i], testTime, [&] { Set(out, "testTime" + n, "innerHTML", ScriptHtml(testTime)); });

    std::string cell;
    if (failed)
        cell = "<b>" + Html(Translate("Failed")) + "</b>&nbsp;<img src='info.gif' height='12' width='12'>";
    else
        cell = "<b>" +
               Html(Translate(Is(state, xmldef::running)  ? "running"
                              : Is(state, xmldef::passed) ? "passed"
                                                          : state)) +
               ": " + Html(row.GetAttributeValue(xmldef::OperationCaption)) + "</b>";
    // Written on every refresh without a comparison, since the operation caption in it can change
    // while the state stays the same.
    Set(out, "state" + n, "innerHTML", ScriptText(cell));
    refresh.rowState[i] = state;

    statuspage::diagRun.AddObject(test);
}

template <class T>
void Grow(std::vector<T>& list, std::size_t size) {
    // Lists are never shortened, so kept values of existing rows survive. New entries start as
    // empty text or 0: growing from 3 to 5 leaves the first three as they were.
    if (list.size() < size)
        list.resize(size);
}

}  // namespace

std::string statuspage::RefreshScript(const std::string& reply) {
    statuspage::RefreshState& refresh = statuspage::refresh;
    // The reply must be parsed into the kept object before the Job is built, as the Job's rows and
    // results point into it; replacing keptJobStatus later in this method would leave them
    // dangling.
    statuspage::keptJobStatus = XmlObject(reply);
    Job job(statuspage::keptJobStatus);

    std::ostringstream out;
    // Two blocks opened here, doUpdate and its test of lasttab, stay open until the closing text
    // at the end. Everything written in between, the reload timers included, runs only when both
    // guards let it. loadAgain tries again after 500 milliseconds if the reload throws.
    out << "<script language='JavaScript'>\n"
        << "function loadAgain(){\n  try {\n    " << ReloadByPath("") << ";\n  } catch (e) {\n"
        << "    setTimeout(\"loadAgain()\", 500);\n  }\n}\n"
        << "function doUpdate(){\n"
        // A tab switch between two refreshes leaves another page in the
        // data frame: nothing to update there.
        << "if (!parent.dataFrame || !parent.dataFrame.document.getElementById('jobStatus'))\n  return;\n"
        << "if (parent.frames.headerFrame.lasttab == '2'){\n";
    // A job with more rows than the page shows (one started elsewhere): the
    // page is loaded again, which builds its table for this job and starts
    // the refresh anew.
    if (!job.rows.empty())
        out << "if (!parent.dataFrame.document.getElementById('gif" << job.rows.size() - 1 << "')){\n"
            << "  parent.dataFrame.location = 'status.htm';\n  return;\n}\n";

    Set(out, "jobCaption", "innerHTML", ScriptText("<b>" + Html(job.caption) + "</b>"));

    // Escaped before the refresh text is added, because that part brings its own markup. The
    // period is part of the compared text, so a step from 3 to 5 seconds rewrites the status line.
    std::string text = Html(StatusText(job));
    long period = 3000;
    if (job.Running()) {
        didLastRefresh = false;
        period = RefreshPeriod(job);
        text += RefreshText(period);
    }
    IfChanged(refresh.lastStatusText, text,
              [&] { Set(out, "jobStatus", "innerHTML", ScriptText("<b>" + text + "</b>")); });

    IfChanged(refresh.lastPercent, job.percent, [&] {
        dbgprintf("****** jobPercent in TestStatus() is : %d\n", job.percent);
        std::string percent = std::to_string(job.percent) + "%";
        Set(out, "jobProgress", "innerHTML", "<center><b>" + percent + "</b></center>");
        Set(out, "jobProgress", "style.width", percent);
    });

    std::string control, retest;
    if (job.percent <= 99 && !job.cancelled && job.state != xmldef::idle && !job.state.empty()) {
        control = Button("Cancel Testing", "window.document.cancelTestingForm.submit()");
    } else {
        control = Button("New Tests", "reTest()");
        // A Retest of a job with a test the login does not run is refused:
        // no button for it.
        if (std::all_of(job.rows.begin(), job.rows.end(), [](const XmlObject* row) {
                // One refused test is enough to drop the button. A job without rows keeps it, as
                // all_of is true for an empty range.
                return RequestMayRunTest(row->GetAttributeValue(xmldef::test));
            }))
            retest = Button("Retest", "window.document.statusForm.submit();");
        // Written here without a comparison: the check below looks at the other button alone and
        // would miss a change of this one. While testing runs, retest is empty, so the switch to
        // "Cancel Testing" clears the cell.
        Set(out, "retest", "innerHTML", ScriptText(retest));
    }
    IfChanged(refresh.lastButton, control, [&] {
        Set(out, "cancelRetest", "innerHTML", ScriptText(control));
        Set(out, "retest", "innerHTML", ScriptText(retest));
    });

    WriteLoopLine(out, job);

    std::size_t rows = job.rows.size();
    Grow(refresh.rowImage, rows);
    Grow(refresh.rowCaption, rows);
    Grow(refresh.rowState, rows);
    Grow(refresh.rowTitle, rows);
    Grow(refresh.rowProgress, rows);
    Grow(refresh.rowTestTime, rows);

    XmlObject& run = statuspage::diagRun;
    // Emptied first, or the tests of earlier refreshes would pile up in the Retest command, to
    // which WriteRow adds one test per row.
    run = XmlObject();
    run.SetTag(xmldef::diagRun);
    run.SetAttribute(xmldef::caption, job.caption);
    run.SetAttribute(xmldef::testLoops, job.testLoops);
    run.SetAttribute(xmldef::totalTestTime, job.totalTime);
    std::string lastRowState;
    for (std::size_t i = 0; i < rows; ++i)
        WriteRow(out, job, *job.rows[i], i, control, period, lastRowState);
    // The page keeps the first running test in view (the status page's
    // showRunningRow decides whether the user lets it).
    for (std::size_t i = 0; i < rows; ++i)
        if (Is(job.rows[i]->GetAttributeValue(xmldef::currentState), xmldef::running)) {
            out << "if (parent.dataFrame.showRunningRow)\n  parent.dataFrame.showRunningRow(" << i << ");\n";
            break;
        }

    if (job.Ended()) {
        // Must follow the rows: it empties the lists WriteRow indexes. It also sets firstRefresh,
        // so the next refresh writes everything again. keptJobStatus is left alone, and the
        // factory step below still reads it.
        statuspage::ResetForJobEnd();
        if (testingWasStarted) {
            // TestStatus passes the engine's result buffer itself as the reply, and a further
            // command may fill that buffer anew, so reply must not be read from here on.
            ExecuteDiagCommand("<diagErrorLog action='save'/>");
            ExecuteDiagCommand("<diagTestLog action='save'/>");
        }
        // A running job clears the flag above, so one at 100 percent keeps reloading until its
        // state changes; after that a single reload follows.
        if (!didLastRefresh && !IsFactoryMode()) {
            out << "setTimeout(\"loadAgain()\", " << period << ");\n";
            didLastRefresh = true;
        }
    } else {
        // No reload while a question is open, since it would replace the frame that holds the
        // answer form.
        if (!DiagVekServer::currentlyPromptingUser && job.percent <= 99)
            out << "setTimeout(\"loadAgain()\", " << period << ");\n";
        refresh.firstRefresh = false;
    }

    // Narrower than Ended(): a job that is idle at 40 percent has ended but does not run the
    // factory step. The call must come before the closing braces, as its statements belong inside
    // doUpdate.
    if (std::getenv("FACTORY") && (job.percent > 99 || job.cancelled))
        statuspage::FactoryEndStep(out, job.cancelled, lastRowState);

    // The first brace ends the test of lasttab, so the buttons are made visible even when another
    // tab is current; the second ends doUpdate.
    out << "}\n"
        << "parent.dataFrame.document.getElementById('cancelRetest').style.visibility = 'visible';\n"
        << "}\n</script>\n"
        << "<form name='promptForm' method=POST>\n"
        << "<input type=hidden name='device' value=''>\n"
        << "<input type=hidden name='test' value=''>\n"
        << "<input type=hidden name='selection' value=''>\n"
        << "</form>\n";
    return out.str();
}

int TestStatus(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // Must come first: the command leaves its reply in XmlCommandResult, from which the script is
    // then built.
    ExecuteDiagCommand("<diagJobStatus/>");
    return WriteTagText(ecb, writer, statuspage::RefreshScript(DiagVekServer::XmlCommandResult));
}
