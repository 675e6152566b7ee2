// The failures of help aggregation: one table of their codes and event
// texts, and the HELPFILE ERROR event each of them writes.
#include "webserver/core/EventLog.h"
#include "webserver/services/help/HelpSets.h"

#include <cstdio>

namespace {

struct FailureRow {
    HelpFailure Failure;
    int Code;
    const char* Text;  // "%s" takes the file's path
};

// Rows that need the path share this one pointer, and HelpFailureMessage knows them by the
// pointer, not by the characters.
const char* const openText = "Unable to open file named:  %s.\n";

// Codes are not unique: 20 stands for TopicsCount, TopicsMismatch and SearchTopicLine alike, so
// the text has to be chosen by the HelpFailure value and never by the code. No code is 0, because
// callers take 0 as success. The Memory row must stay first, as RowOf falls back on it.
const FailureRow failureRows[] = {
    {HelpFailure::Memory, 1, "Unable to allocate necessary memory.\n"},
    {HelpFailure::ContentsState, 3, "Invalid state encountered while processing contents file.\n"},
    {HelpFailure::IndexState, 4, "Invalid state encountered while processing index file.\n"},
    {HelpFailure::ContentsNoList, 6, "Invalid data encountered in contents file.\n"},
    {HelpFailure::IndexNoList, 6, "Invalid data encountered in index file.\n"},
    {HelpFailure::ContentsData, 7, "Invalid data encountered in contents file.\n"},
    {HelpFailure::ContentsLine, 7, "Invalid line encountered in contents file.\n"},
    {HelpFailure::ContentsInsert, 7, "An error occurred while inserting a TOC entry.\n"},
    {HelpFailure::IndexData, 8, "Invalid data encountered in index file.\n"},
    {HelpFailure::IndexLine, 8, "Invalid line encountered while processing index file.\n"},
    {HelpFailure::IndexInsert, 8, "Error inserting an index entry.\n"},
    {HelpFailure::SearchItem, 9, "Invalid data encountered in search file.\n"},
    {HelpFailure::SearchNumberFormat, 9, "Format error in topic links in [KEYWORDS=xxx] section.\n"},
    {HelpFailure::NoContentsEntries, 10, "There are no Table of Contents entries to print.\n"},
    {HelpFailure::NoIndexEntries, 11, "There are no Index entries to print.\n"},
    {HelpFailure::NoSearchEntries, 12, "There are no search file entries to print.\n"},
    {HelpFailure::NoContentsHeader, 13, "There is no header data for the Table of Contents.\n"},
    {HelpFailure::NoIndexHeader, 14, "There is no header data for the Index.\n"},
    {HelpFailure::NoContentsFooter, 15, "There is no footer data for the Table of Contents.\n"},
    {HelpFailure::NoIndexFooter, 16, "There is no footer data for the Index.\n"},
    {HelpFailure::TopicsMissing, 17, "Unable to find a [TOPICS=xxx] section.\n"},
    {HelpFailure::KeywordsMissing, 18, "Unable to find [KEYWORDS=xxx] section.\n"},
    {HelpFailure::StopWordsMissing, 19, "Unable to find [STOPWORDS=xxx] section.\n"},
    {HelpFailure::TopicsCount, 20, "Format error in [TOPICS=xxx] line.\n"},
    {HelpFailure::KeywordsCount, 21, "Format error in [KEYWORDS=xxx] line.\n"},
    {HelpFailure::StopWordsCount, 22, "Format error in [STOPWORDS=xxx] line.\n"},
    {HelpFailure::TopicsMismatch, 20, "The number of topics processed does not match the number indicated.\n"},
    {HelpFailure::KeywordsMismatch, 21, "The number of keywords processed does not match the number indicated.\n"},
    {HelpFailure::StopWordsMismatch, 22, "The number of items processed does not match the number indicated.\n"},
    {HelpFailure::SearchTopicLine, 20, "Invalid line in [TOPICS=] section.\n"},
    {HelpFailure::ContentsOpen, 23, openText},
    {HelpFailure::IndexOpen, 25, openText},
    {HelpFailure::SearchOpen, 26, openText},
    {HelpFailure::OutputOpen, 23, openText},
    {HelpFailure::EmptyList, 27, "An error occurred while writing either the contents or index file.\n"},
    {HelpFailure::SearchWrite, 30, "An error occurred while writing the search file.\n"},
};

// Takes the first row with that failure, so a second row for the same value would never be
// reached. A value without a row is reported as the Memory failure, with code 1.
const FailureRow& RowOf(HelpFailure failure) {
    for (const FailureRow& row : failureRows)
        if (row.Failure == failure)
            return row;
    return failureRows[0];
}

}  // namespace

std::string HelpFailureMessage(HelpFailure failure, const char* path) {
    const FailureRow& row = RowOf(failure);
    // This compares addresses. A new row with its own "%s" literal instead of openText would be
    // returned here as it stands, with the "%s" unfilled.
    if (row.Text != openText)
        return row.Text;
    // The sentence is put together by hand around the path, so a change to openText has to be
    // repeated here.
    std::string text = "Unable to open file named:  ";
    // A null path leaves the name empty, and the message then ends in "named:  .".
    text += path ? path : "";
    return text + ".\n";
}

// Writes the event and hands back its code, so that a caller can report and set its status in one
// statement, as ContentStatus does with "return ReportHelpFailure(...)".
int ReportHelpFailure(HelpFailure failure, const char* path) {
    // The finished message goes in as the argument of "%s", because a path may itself contain
    // percent signs that must not be read as a format.
    ReportEvent(EventHelpFileError, 1, "%s", HelpFailureMessage(failure, path).c_str());
    return RowOf(failure).Code;
}
