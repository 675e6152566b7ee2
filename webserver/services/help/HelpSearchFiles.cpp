// Help search files: the topics, keywords and stop words of each
// extension's search file read into the search tables of the run (topics
// renumbered by the run's offset so that every file's keywords still point
// at its own topics), and the merged body written back in the same format.
#include "webserver/services/help/HelpSets.h"

#include "webserver/core/AgentConfiguration.h"
#include "webserver/services/ini/IniFiles.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// One line of a section; its length runs to CR, LF or the end.
struct SectionLines {
    const char* position;

    // The next item line, none at the next section or the end.
    bool Next(std::string_view* line) {
        int length = 0;
        // The line that ends the section has been consumed by then. That does no harm, because
        // ReadSection looks for each header from the start of the text, so the sections may stand
        // in any order.
        const char* start = GetIniLine(nullptr, &position, &length, true);
        if (!start || *start == '[')
            return false;
        *line = std::string_view(start, static_cast<size_t>(length));
        return true;
    }
};

const char* SkipBlanks(const char* at) {
    while (*at == ' ' || *at == '\t')
        ++at;
    return at;
}

// The count of a section's header line "[NAME=n]".
bool SectionCount(const char* header, const char* section, int* count) {
    // The header points at "[", so for "[TOPICS=12]" this skips 1 + 7 characters and lands on the
    // "1". A blank before the number makes the count invalid.
    const char* at = header + 1 + std::strlen(section);
    if (!std::isdigit(static_cast<unsigned char>(*at)))
        return false;
    long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*at)); ++at) {
        value = value * 10 + (*at - '0');
        // Checked after every digit, so the value still fits an int when it is stored.
        if (value > 1000000000L)
            return false;
    }
    *count = static_cast<int>(value);
    return true;
}

// The first text in double quotes at or after `from`, quotes included.
bool QuotedText(std::string_view line, size_t from, std::string_view* text) {
    size_t open = line.find('"', from);
    if (open == std::string_view::npos)
        return false;
    size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos)
        return false;
    *text = line.substr(open, close - open + 1);
    return true;
}

bool TakeTopic(std::string_view line, HelpSet& set) {
    // For the line "Setup","a.htm" the title covers the first 7 characters with its quotes, and
    // the search for the page starts at 7, behind the closing quote. Otherwise that quote would be
    // taken as the opening one of the page.
    std::string_view title, page;
    if (!QuotedText(line, 0, &title) ||
        !QuotedText(line, static_cast<size_t>(title.data() - line.data()) + title.size(), &page))
        return false;
    SearchTables& tables = *set.Search;
    SearchTopic* topic = HelpRunNew<SearchTopic>();
    topic->Title = HelpRunText(title);
    topic->Page = HelpRunText(AbsoluteHelpLink(set, page));
    // Topics are appended, never sorted: keywords refer to a topic by its position in this list.
    if (tables.LastTopic)
        tables.LastTopic->Next = topic;
    else
        tables.FirstTopic = topic;
    tables.LastTopic = topic;
    ++tables.TopicCount;
    return true;
}

// 0, or the failure of the line.
int TakeKeyword(std::string_view line, SearchTables& tables, HelpInsertion& insertion, int offset) {
    std::string_view text;
    if (!QuotedText(line, 0, &text))
        return ReportHelpFailure(HelpFailure::SearchItem);
    // A keyword that an earlier file brought already is not counted again; its record only gains
    // the new topic numbers. KeywordCount thus stays the number of records, which SearchBodyText
    // writes into the header.
    bool added = false;
    SearchKeyword* keyword = insertion.InsertKeyword(tables, HelpRunText(text), &added);
    if (!keyword)
        return ReportHelpFailure(HelpFailure::Memory);
    if (added)
        ++tables.KeywordCount;
    // Cut behind the closing quote, so commas inside the keyword do not pass for separators. The
    // copy also gives the digit loops a terminating NUL to stop at.
    std::string rest(line.substr(static_cast<size_t>(text.data() - line.data()) + text.size()));
    // Each comma must be followed by a number; whatever stands between its last digit and the next
    // comma is ignored. With an offset of 40, the rest ", 3, 7" adds the topics 43 and 47. A
    // keyword without numbers is accepted.
    for (size_t comma = rest.find(','); comma != std::string::npos; comma = rest.find(',', comma + 1)) {
        const char* at = SkipBlanks(rest.c_str() + comma + 1);
        if (!std::isdigit(static_cast<unsigned char>(*at)))
            return ReportHelpFailure(HelpFailure::SearchNumberFormat);
        long number = 0;
        for (; std::isdigit(static_cast<unsigned char>(*at)); ++at) {
            number = number * 10 + (*at - '0');
            if (number > 1000000000L)
                return ReportHelpFailure(HelpFailure::SearchNumberFormat);
        }
        insertion.AddTopicNumber(tables, keyword, static_cast<int>(number) + offset);
    }
    return 0;
}

// The name includes the "=", so a match leaves SectionCount right at the digits. The three
// failures are the section's own codes for a missing header, a bad count and items that do not fit
// the count.
struct SectionRow {
    const char* Name;
    HelpFailure Missing, Count, Mismatch;
};
const SectionRow topicsRow{"TOPICS=", HelpFailure::TopicsMissing, HelpFailure::TopicsCount,
                           HelpFailure::TopicsMismatch};
const SectionRow keywordsRow{"KEYWORDS=", HelpFailure::KeywordsMissing, HelpFailure::KeywordsCount,
                             HelpFailure::KeywordsMismatch};
const SectionRow stopWordsRow{"STOPWORDS=", HelpFailure::StopWordsMissing, HelpFailure::StopWordsCount,
                              HelpFailure::StopWordsMismatch};

// Reads one section, each item line by `take` (answering 0 or its reported
// failure); 0 or the section's code.
template <typename Take>
int ReadSection(const char* text, const SectionRow& row, int* taken, Take take) {
    // Header and count are checked before the first item, so a section failing there adds nothing
    // to the tables. A mismatch is found only after the items were taken, and they stay.
    const char* header = FindSearchSection(text, row.Name);
    if (!header)
        return ReportHelpFailure(row.Missing);
    int count = 0;
    if (!SectionCount(header, row.Name, &count))
        return ReportHelpFailure(row.Count);
    SectionLines lines{NextIniLine(header)};
    std::string_view line;
    while (lines.Next(&line)) {
        // A failing `take` has reported its own failure already; the section's mismatch is
        // reported on top and is the code that goes back.
        if (take(line) != 0)
            return ReportHelpFailure(row.Mismatch);
        // Counted through the pointer line by line, so the caller knows how many items were taken
        // even when a later line fails.
        ++*taken;
    }
    if (*taken != count)
        return ReportHelpFailure(row.Mismatch);
    return 0;
}

}  // namespace

const char* FindSearchSection(const char* text, const char* section) {
    if (!text || !section)
        return nullptr;
    size_t length = std::strlen(section);
    // The compare covers only the length of `section`, so the count and "]" behind the name do not
    // matter. The answer points at the "[", as SectionCount expects.
    for (const char* line = SkipBlanks(text); *line; line = NextIniLine(line))
        if (line[0] == '[' && strncasecmp(line + 1, section, length) == 0)
            return line;
    return nullptr;
}

int ProcessSearchFile(const IniFileRecord& file, HelpSet& set, HelpInsertion& insertion, SearchNumbering& numbering) {
    std::string path = std::string(set.BaseDirectory ? set.BaseDirectory : "") + "/" +
                       (file.HelpSearch ? file.HelpSearch : "");
    const char* text = ReadHelpFile(path, set.BaseDirectory);
    if (!text)
        return ReportHelpFailure(HelpFailure::SearchOpen, path.c_str());
    // The tables are made with the first file that can be read and shared by all later ones of the
    // set.
    if (!set.Search)
        set.Search = HelpRunNew<SearchTables>();
    SearchTables& tables = *set.Search;

    int topics = 0;
    int status = ReadSection(text, topicsRow, &topics, [&](std::string_view line) {
        return TakeTopic(line, set) ? 0 : ReportHelpFailure(HelpFailure::SearchItem);
    });
    // The topics taken stay in the tables, so they count in the numbering
    // even when the section failed: later files' keywords keep pointing at
    // their own topics.
    numbering.Offset = numbering.Read;
    // With files of 40 and 25 topics the offsets are 0 and 40, and Read ends at 65. This must
    // follow the topics and precede the keywords, whose numbers are shifted by Offset.
    numbering.Read += topics;
    if (status)
        return status;
    int keywords = 0;
    status = ReadSection(text, keywordsRow, &keywords,
                         [&](std::string_view line) { return TakeKeyword(line, tables, insertion, numbering.Offset); });
    if (status)
        return status;
    int stopWords = 0;
    return ReadSection(text, stopWordsRow, &stopWords, [&](std::string_view line) {
        // The whole line is the stop word, with any quotes it has. A duplicate still counts as an
        // item against the file's header, but not in StopWordCount.
        if (insertion.InsertStopWord(tables, HelpRunText(line)))
            ++tables.StopWordCount;
        return 0;
    });
}

int SearchBodyText(const SearchTables& tables, std::string& text) {
    // Room enough for the longest int with its sign and the few characters around it.
    char number[32];
    // An empty section is left out with its header, while the blank line after it is written
    // anyway.
    if (tables.TopicCount > 0) {
        std::snprintf(number, sizeof number, "%d]\r\n", tables.TopicCount);
        text += "[TOPICS=";
        text += number;
        for (const SearchTopic* topic = tables.FirstTopic; topic; topic = topic->Next) {
            // Stops in the middle of the output: `text` then holds the header and the topics
            // before this one, so the caller must not use it after a failure.
            if (!topic->Title || !topic->Page)
                return ReportHelpFailure(HelpFailure::SearchTopicLine);
            text += topic->Title;
            // The title brings its own quotes; the page was stripped by AbsoluteHelpLink and gets
            // new ones.
            text += ",\"";
            text += topic->Page;
            text += "\"\r\n";
        }
    }
    text += "\r\n";
    if (tables.KeywordCount > 0) {
        std::snprintf(number, sizeof number, "%d]\r\n", tables.KeywordCount);
        text += "[KEYWORDS=";
        text += number;
        for (const SearchKeyword* keyword = tables.FirstKeyword; keyword; keyword = keyword->Next) {
            text += keyword->Text;
            for (int i = 0; i < keyword->NumberCount; ++i) {
                std::snprintf(number, sizeof number, ", %d", keyword->Numbers[i]);
                text += number;
            }
            text += "\r\n";
        }
    }
    text += "\r\n";
    if (tables.StopWordCount > 0) {
        std::snprintf(number, sizeof number, "%d]\r\n", tables.StopWordCount);
        text += "[STOPWORDS=";
        text += number;
        for (const SearchStopWord* word = tables.FirstStopWord; word; word = word->Next) {
            text += word->Text;
            text += "\r\n";
        }
    }
    return 0;
}
