// The survey renderers, byte for byte: one tree as property rows (levels,
// hidden elements, hex data, the filter, labels, separators, escaping, the
// colours kept across calls, compare marks) and two compared trees side by
// side in both modes of the compare view.
#include "ui/vek/private/sentrid/pages/SurveyPages.h"
#include "ui/vek/private/sentrid/pages/SurveyTables.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// The tests feed small XML trees to WritePropertyTable and WriteCompareTable and compare the HTML
// they stream with strings built by hand, so a changed blank or attribute order in a row fails
// them. Both renderers follow surveyPageState, which each test sets before rendering: surveyLevel
// chooses the detail shown, changesOnlyFlag the mode of the compare view. The property table also
// carries its alternating row colour from one call to the next, so the order of Render calls
// within a test is part of what it expects. The fixture resets the state around each test and
// parses the main tree anew.
const char survey[] =
    "<diagOutput>"
    "<category name='system' caption='System'>"
    "<structure name='board' caption='Board &lt;A&gt;' value=' v1 &amp; v2'>"
    "<property name='speed' caption='Speed' value='100'/>"
    "<property name='note' caption='' description=' desc'/>"
    "<property name='tech' caption='Tech' value='t' techDetail='1'>"
    "<property name='under' caption='Under' value='u'/>"
    "</property>"
    "<property name='dump' caption='Dump' value='00 11' hexData='1'/>"
    "<property name='secret' caption='Secret' value='s' testOnly='1'/>"
    "<test name='t1' caption='A test'/>"
    "</structure>"
    "<structure name='blank'/>"
    "</category>"
    "</diagOutput>";

// A row at the top depth is one cell over both columns. The category has neither value nor
// description, so only the blank separator follows its caption.
const std::string systemRow =
    "  <tr bgcolor='#006699'>\n<td class='subhead' colspan=2 nowrap><font color=white> System &nbsp; "
    "</font></td></tr>\n";
// The entities of the source are decoded by the parser and must be escaped again on output, for
// caption and value alike. The value's leading blank, which HTML would collapse, becomes "&nbsp;
// ". The colour is fixed here because this row directly follows a top row wherever it is expected.
const std::string boardRow =
    "  <tr bgcolor='#eeeeee'>\n<td class='subhead' colspan=1 nowrap><font color=black> &nbsp;&nbsp;&nbsp; Board "
    "&lt;A&gt; </font></td><td nowrap><font color=black> &nbsp; v1 &amp; v2 </font></td></tr>\n";
// Indentation counts the levels below the top depth, one group of blanks for each. With the
// category at depth 1 as the top, a property of the board is at depth 3 and gets 3 - 1 = 2 groups.
const std::string level3 = "&nbsp;&nbsp;&nbsp; &nbsp;&nbsp;&nbsp; ";

// Builds the row expected two or more levels below the top depth, where the class is "normal"; one
// level below, it is "subhead". The indent goes in front of the caption only. Caption and value
// are inserted as given, so callers pass them already escaped.
std::string NormalRow(const std::string& colour, const std::string& indent, const std::string& caption,
                      const std::string& value) {
    return "  <tr bgcolor='" + colour + "'>\n<td class='normal' colspan=1 nowrap><font color=black> " + indent +
           caption + " </font></td><td nowrap><font color=black> " + value + " </font></td></tr>\n";
}

// Each call has a stream of its own, so the result holds the rows of that call alone, while their
// first colour may depend on the call before. topDepth is the depth in the whole document that
// counts as the top, not a depth relative to the element passed.
std::string Render(const XmlObject& element, int topDepth, const std::string& filter = "") {
    std::ostringstream out;
    WritePropertyTable(out, &element, topDepth, filter);
    return out.str();
}

class SurveyTables : public ::testing::Test {
protected:
    // The page state is a global that outlives the fixture. Resetting it before a test removes
    // what earlier code left there, and resetting it afterwards keeps a level or mode set here
    // from reaching later tests of the same process.
    void SetUp() override { surveyPageState = SurveyPageState(); }
    void TearDown() override { surveyPageState = SurveyPageState(); }
    XmlObject document{survey};
    // The reference points into the fixture's document, so it must not be kept beyond the test.
    const XmlObject& Category() const { return *document.GetObjectAt(0); }
};

TEST_F(SurveyTables, ThePropertyTableAtEachLevel) {
    surveyPageState.surveyLevel = "Advanced";
    // Colours alternate over the rows really drawn: Board "#eeeeee", Speed "", the note "#eeeeee",
    // Tech "", Under "#eeeeee", Dump "" and the blank structure "#eeeeee". The test-only property
    // and the test use up no colour. The note's empty caption stays empty and its description
    // fills the value cell, whereas the structure without a caption attribute reads "Undefined".
    // The hex dump puts caption and data into one cell over both columns.
    std::string expected =
        systemRow + boardRow + NormalRow("", level3, "Speed", "100") + NormalRow("#eeeeee", level3, "", "&nbsp; desc") +
        NormalRow("", level3, "Tech", "t") + NormalRow("#eeeeee", level3 + "&nbsp;&nbsp;&nbsp; ", "Under", "u") +
        "  <tr bgcolor=''>\n<td class='hexdata' colspan=2 nowrap><font color=black> " + level3 +
        "Dump &nbsp; 00 11 </font></td></tr>\n" +
        "  <tr bgcolor='#eeeeee'>\n<td class='subhead' colspan=1 nowrap><font color=black> &nbsp;&nbsp;&nbsp; "
        "Undefined </font></td><td nowrap><font color=black>  &nbsp; </font></td></tr>\n";
    EXPECT_EQ(Render(Category(), 1), expected);
    // Any level but "Summary" shows the technical rows.
    surveyPageState.surveyLevel = "";
    EXPECT_EQ(Render(Category(), 1), expected);

    // "Summary" hides the technical element with all below it and the hex
    // dump; the test-only element and the test are never drawn.
    surveyPageState.surveyLevel = "Summary";
    // With Tech, Under and Dump gone, the blank structure is the fourth row below the top instead
    // of the seventh, so its colour turns from "#eeeeee" to empty.
    EXPECT_EQ(Render(Category(), 1),
              systemRow + boardRow + NormalRow("", level3, "Speed", "100") +
                  NormalRow("#eeeeee", level3, "", "&nbsp; desc") +
                  "  <tr bgcolor=''>\n<td class='subhead' colspan=1 nowrap><font color=black> &nbsp;&nbsp;&nbsp; "
                  "Undefined </font></td><td nowrap><font color=black>  &nbsp; </font></td></tr>\n");
}

TEST_F(SurveyTables, TheColourCarriesAcrossCallsAndATopRowResetsIt) {
    surveyPageState.surveyLevel = "Advanced";
    const XmlObject& board = *Category().GetObjectAt(0);
    // The output is dropped; the call is made only for the colour it leaves behind.
    Render(Category(), 1);  // ends on "#eeeeee"
    // A call without a top-depth row goes on from where the last one ended.
    EXPECT_EQ(Render(*board.GetObjectAt(0), 1), NormalRow("", level3, "Speed", "100"));
    EXPECT_EQ(Render(*board.GetObjectAt(0), 1), NormalRow("#eeeeee", level3, "Speed", "100"));
    // A top-depth row starts the pattern again: "#eeeeee" comes next.
    std::string fromBoard = Render(board, 2);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // output begins with the board as a top row.
    EXPECT_EQ(fromBoard.rfind("  <tr bgcolor='#006699'>\n<td class='subhead' colspan=2 nowrap><font color=white> Board",
                              0),
              0u);
    // Against a top depth of 2 the same property is 3 - 2 = 1 level down: it gets one group of
    // blanks and the "subhead" class, where the renderings above gave it two groups and "normal".
    EXPECT_NE(fromBoard.find("</tr>\n  <tr bgcolor='#eeeeee'>\n<td class='subhead' colspan=1 nowrap><font color=black> "
                             "&nbsp;&nbsp;&nbsp; Speed"),
              std::string::npos);
}

TEST_F(SurveyTables, AParentFailingTheFilterStillShowsItsMatchingChildren) {
    surveyPageState.surveyLevel = "Advanced";
    Render(Category(), 1);
    Render(*Category().GetObjectAt(0)->GetObjectAt(0), 1);  // leaves the colour empty
    // Neither the category nor the board matches, so no row of theirs appears, yet Speed keeps the
    // indentation of its real depth. As the previous call ended on the empty colour, this single
    // row takes "#eeeeee".
    EXPECT_EQ(Render(Category(), 1, "@name='speed'"), NormalRow("#eeeeee", level3, "Speed", "100"));
}

// One top row: the attributes put on a category and the text expected between the opening font tag
// and the closing " </font>".
struct TopRowCase {
    const char* name;
    const char* attributes;
    const char* middleAndValue;
};

TEST_F(SurveyTables, TopRowSeparatorsAndLeadingBlanks) {
    // A description not contained in the caption brings the " - " separator; otherwise "&nbsp;"
    // separates. "Intel" already occurs in "Intel CPU", so it is not repeated. When both are
    // present the value is shown and the description only decides the separator: value " 2  GHz"
    // with description "x" gives "CPU - &nbsp; 2  GHz". Only the leading blank is replaced, the
    // inner ones stay. The last element has no caption attribute at all.
    const TopRowCase cases[] = {
        {"caption alone", "caption='CPU'", "CPU &nbsp;"},
        {"description not in the caption", "caption='CPU' description='Intel &amp; co'", "CPU - Intel &amp; co"},
        {"description in the caption", "caption='Intel CPU' description='Intel'", "Intel CPU &nbsp; "},
        {"value without description", "caption='CPU' value='2'", "CPU &nbsp; 2"},
        {"value beside a description", "caption='CPU' value=' 2  GHz' description='x'", "CPU - &nbsp; 2  GHz"},
        {"leading blank of a description", "caption='CPU' description=' fast'", "CPU - &nbsp; fast"},
        {"empty caption", "description='d'", "Undefined - d"},
    };
    for (const TopRowCase& c : cases) {
        XmlObject element(std::string("<diagOutput><category ") + c.attributes + "/></diagOutput>");
        EXPECT_EQ(Render(*element.GetObjectAt(0), 1),
                  std::string("  <tr bgcolor='#006699'>\n<td class='subhead' colspan=2 nowrap><font color=white> ") +
                      c.middleAndValue + " </font></td></tr>\n")
            << c.name;
    }
}

TEST_F(SurveyTables, CompareMarksOnThePropertyTable) {
    XmlObject element(
        "<diagOutput><category caption='C'>"
        "<property caption='a' value='1' compareResult='changed'/>"
        "<property caption='b' value='1' compareResult='nestedChanges'/>"
        "<property caption='c' value='1' compareResult='same'/>"
        "<property caption='d' value='1' compareResult='added'/>"
        "</category></diagOutput>");
    std::string rows = Render(*element.GetObjectAt(0), 1);
    // Each fragment runs from the caption's font tag to the value, so one search proves that both
    // cells have the same colour. "changed" and "added" are red; "nestedChanges" and "same" stay
    // black, since the element itself did not change.
    for (const char* red : {"> &nbsp;&nbsp;&nbsp; a </font></td><td nowrap><font color=#ff3333> 1",
                            "> &nbsp;&nbsp;&nbsp; d </font></td><td nowrap><font color=#ff3333> 1"})
        EXPECT_NE(rows.find(std::string("<font color=#ff3333") + red), std::string::npos) << red;
    for (const char* black : {"> &nbsp;&nbsp;&nbsp; b </font></td><td nowrap><font color=black> 1",
                              "> &nbsp;&nbsp;&nbsp; c </font></td><td nowrap><font color=black> 1"})
        EXPECT_NE(rows.find(std::string("<font color=black") + black), std::string::npos) << black;
}

// A compared pair: the category, then three properties of which the right
// side has only two.
const char olderTree[] =
    "<diagOutput><category name='c' caption='Cat'>"
    "<property caption='Name' value=' old'/>"
    "<property caption='Gone' description='d'/>"
    "<property caption='Extra' value='x'/>"
    "</category></diagOutput>";

// Both sides share one table row. The cells passed in bring their own line ends.
std::string CompareRow(const std::string& colour, const std::string& left, const std::string& right) {
    return "  <tr bgcolor='" + colour + "'>\n" + left + right + "</tr>\n";
}

TEST_F(SurveyTables, TheCompareTableInBothModes) {
    const std::string cell = "<td width=25% class='subhead' colspan=1>";
    const std::string top = "<td width=25% class='subhead' colspan=2>";
    const std::string indent = "&nbsp;&nbsp;&nbsp;";
    const std::string image = "<img src=change.jpg><b>\n";
    // The three marks go on the right tree only, though they decide the look of both sides. result
    // is the expected return value: 1 when the category's row is drawn, even with no child below
    // it, and 0 when nothing is.
    struct Case {
        const char* name;
        const char* changesOnly;
        const char* categoryMark;
        const char* nameMark;
        const char* goneMark;
        int result;
        std::string rows;
    };
    // Pairs are matched by position, and "Extra", which has no partner on the right, appears in
    // none of the expected tables. With all rows shown, only "changed" turns red, while "added"
    // and "removed" get just the image on the left. With changes only, "removed" is red too and
    // the image stands before the font tag. A leading blank becomes "&nbsp;" with no blank after
    // it, unlike in the property table.
    const Case cases[] = {
        {"all rows, plain marks", "", "nestedChanges", "changed", "removed", 1,
         CompareRow("#006699", top + "<font color=white>Cat&nbsp;&nbsp;</font></td>\n",
                    top + "<font color=white>Cat&nbsp;&nbsp;</font></td>\n") +
             CompareRow("#eeeeee",
                        cell + "<font color=#ff3333>" + image + indent +
                            "Name</font></td><td width=25%><font color=#ff3333>&nbsp;old</font></td>\n",
                        cell + "<font color=#ff3333>" + indent +
                            "Name</font></td><td width=25%><font color=#ff3333>new</font></td>\n") +
             CompareRow("",
                        cell + "<font color=black>" + image + indent +
                            "Gone</font></td><td width=25%><font color=black>d</font></td>\n",
                        cell + "<font color=black>" + indent +
                            "</font></td><td width=25%><font color=black>&nbsp;</font></td>\n")},
        {"changes only", "on", "nestedChanges", "changed", "removed", 1,
         CompareRow("#006699", top + "<font color=white>Cat&nbsp;&nbsp;</font></td>\n",
                    top + "<font color=white>Cat&nbsp;&nbsp;</font></td>\n") +
             CompareRow(
                 "#eeeeee",
                 cell + image + indent +
                     "<font color=#ff3333>Name</font></td><td width=25%><font color=#ff3333>&nbsp;old</font></td>\n",
                 cell + "<font color=#ff3333>" + indent +
                     "Name</font></td><td width=25%><font color=#ff3333>new</font></td>\n") +
             CompareRow("",
                        cell + image + indent +
                            "<font color=#ff3333>Gone</font></td><td width=25%><font color=#ff3333>d</font></td>\n",
                        cell + "<font color=#ff3333>" + indent +
                            "</font></td><td width=25%><font color=#ff3333>&nbsp;</font></td>\n")},
        {"changes only hides unmarked and same pairs", "on", "nestedChanges", "same", "", 1,
         CompareRow("#006699", top + "<font color=white>Cat&nbsp;&nbsp;</font></td>\n",
                    top + "<font color=white>Cat&nbsp;&nbsp;</font></td>\n")},
        {"changes only hides an unmarked category with its children", "on", "", "changed", "changed", 0, ""},
        {"added in all rows mode: image, no red", "", "same", "added", "advancedNestedChanges", 1,
         CompareRow("#006699", top + "<font color=white>Cat&nbsp;&nbsp;</font></td>\n",
                    top + "<font color=white>Cat&nbsp;&nbsp;</font></td>\n") +
             CompareRow("#eeeeee",
                        cell + "<font color=black>" + image + indent +
                            "Name</font></td><td width=25%><font color=black>&nbsp;old</font></td>\n",
                        cell + "<font color=black>" + indent +
                            "Name</font></td><td width=25%><font color=black>new</font></td>\n") +
             CompareRow("",
                        cell + "<font color=black>" + indent +
                            "Gone</font></td><td width=25%><font color=black>d</font></td>\n",
                        cell + "<font color=black>" + indent +
                            "</font></td><td width=25%><font color=black>&nbsp;</font></td>\n")},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole test, not for each case, so level and mode are set again
        // here. At "Summary", the "advancedNestedChanges" of the last case gets no image.
        surveyPageState.surveyLevel = "Summary";
        surveyPageState.changesOnlyFlag = c.changesOnly;
        XmlObject left(olderTree);
        // The second property carries nothing but its mark, as a placeholder for an element gone
        // from this side; its cells come out as an empty caption and "&nbsp;". An empty mark
        // leaves the attribute present with an empty value.
        XmlObject right(std::string("<diagOutput><category name='c' caption='Cat' compareResult='") + c.categoryMark +
                        "'><property caption='Name' value='new' compareResult='" + c.nameMark +
                        "'/><property compareResult='" + c.goneMark + "'/></category></diagOutput>");
        std::ostringstream out;
        EXPECT_EQ(WriteCompareTable(out, left.GetObjectAt(0), right.GetObjectAt(0), 1, ""), c.result) << c.name;
        EXPECT_EQ(out.str(), c.rows) << c.name;
    }
}

TEST_F(SurveyTables, AdvancedNestedChangesShowOnlyAboveSummary) {
    surveyPageState.changesOnlyFlag = "on";
    XmlObject left("<diagOutput><category caption='Cat'/></diagOutput>");
    XmlObject right("<diagOutput><category caption='Cat' compareResult='advancedNestedChanges'/></diagOutput>");
    // Separate streams keep the two levels apart, so the row found in the second cannot come from
    // the first call.
    std::ostringstream summary, advanced;
    surveyPageState.surveyLevel = "Summary";
    EXPECT_EQ(WriteCompareTable(summary, left.GetObjectAt(0), right.GetObjectAt(0), 1, ""), 0);
    EXPECT_EQ(summary.str(), "");
    surveyPageState.surveyLevel = "Advanced";
    EXPECT_EQ(WriteCompareTable(advanced, left.GetObjectAt(0), right.GetObjectAt(0), 1, ""), 1);
    EXPECT_NE(advanced.str().find("Cat"), std::string::npos);
}

}  // namespace
