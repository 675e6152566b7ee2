// The help aggregation run: every help file that the agent records' ini
// files name, read in order into one help set per kind, then the three
// outputs in <WBEMDirectory>/homepage written whole (or deleted when their
// kind has nothing to show), and the run's memory released.
#include "webserver/services/help/HelpAggregation.h"

#include "webserver/core/AgentConfiguration.h"
#include "webserver/core/DebugLog.h"
#include "webserver/services/help/HelpRunMemory.h"
#include "webserver/services/help/HelpSets.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/TempFiles.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* MainIniName = "tzkwexd.ini";

// One run at a time: the outputs, the run's pool and its numbering.
std::mutex runLock;

void Trace(const char* format, const char* text) {
    if (DebugCategoryEnabled(DebugHomePage | DebugInformation))
        TzkWexoDebugPrint(format, text);
}

struct KindRow {
    HelpKind Kind;
    char* IniFileRecord::*Value;
    const char* Output;
};
const KindRow kindRows[] = {
    {HelpKind::Contents, &IniFileRecord::HelpContents, HelpContentsOutput},
    {HelpKind::Index, &IniFileRecord::HelpIndex, HelpIndexOutput},
    {HelpKind::Search, &IniFileRecord::HelpSearch, HelpSearchOutput},
};

// The directory part of a help path: before its last '/' or, failing that,
// its last '\', with slashes only; empty without one.
std::string DirectoryPart(const std::string& path) {
    size_t cut = path.rfind('/');
    if (cut == std::string::npos)
        cut = path.rfind('\\');
    if (cut == std::string::npos)
        return "";
    std::string directory = path.substr(0, cut);
    std::replace(directory.begin(), directory.end(), '\\', '/');
    return directory;
}

int ReadHelp(HelpSet& set, const IniFileRecord& file, HelpInsertion& insertion, SearchNumbering& numbering) {
    switch (set.Kind) {
    case HelpKind::Contents: return ProcessContentsFile(file, set, insertion);
    case HelpKind::Index: return ProcessIndexFile(file, set, insertion);
    case HelpKind::Search: return ProcessSearchFile(file, set, insertion, numbering);
    }
    return 0;
}

// 0 when the set has something to write, else its reported failure.
int ContentStatus(const HelpSet& set) {
    switch (set.Kind) {
    case HelpKind::Contents:
        if (!set.Tree)
            return ReportHelpFailure(HelpFailure::NoContentsEntries);
        if (!set.Header)
            return ReportHelpFailure(HelpFailure::NoContentsHeader);
        if (!set.Footer)
            return ReportHelpFailure(HelpFailure::NoContentsFooter);
        return 0;
    case HelpKind::Index:
        if (!set.Tree)
            return ReportHelpFailure(HelpFailure::NoIndexEntries);
        if (!set.Header)
            return ReportHelpFailure(HelpFailure::NoIndexHeader);
        if (!set.Footer)
            return ReportHelpFailure(HelpFailure::NoIndexFooter);
        return 0;
    case HelpKind::Search:
        if (!set.Search || set.Search->TopicCount < 1 || set.Search->KeywordCount < 1)
            return ReportHelpFailure(HelpFailure::NoSearchEntries);
        return 0;
    }
    return 0;
}

void RemoveOutput(const std::string& path) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        Trace("AggregateHelpFiles: cannot delete '%s'\n", path.c_str());
}

// Writes the set's output whole beside the old one and renames it over it,
// so the help viewer never reads half a file; a set with nothing to show
// leaves no output.
void WriteOutput(const HelpSet* set, const std::string& path) {
    int status = set ? set->Status : 0;
    if (set && status == 0)
        status = ContentStatus(*set);
    if (!set || status != 0) {
        RemoveOutput(path);
        return;
    }
    std::string text;
    if (set->Kind == HelpKind::Search) {
        if (SearchBodyText(*set->Search, text) != 0)
            status = ReportHelpFailure(HelpFailure::SearchWrite);
    } else {
        status = HelpOutputText(*set, text);
    }
    if (status != 0) {
        RemoveOutput(path);
        return;
    }
    if (!ReplaceFileContents(path.c_str(), text.data(), text.size(), 0664)) {
        ReportHelpFailure(HelpFailure::OutputOpen, path.c_str());
        RemoveOutput(path);
    }
}

void Run(WorkingSet* ws, const AgentRecord* head, HelpInsertion& insertion) {
    const WEXOStartupInfo* startup = ws->StartupInfo;
    HelpSet* sets[3] = {};
    SearchNumbering numbering{};
    for (const AgentRecord* record = head; record; record = record->Next)
        for (const IniFileRecord* file = record->IniFiles; file; file = file->Next) {
            bool own = SameTextIgnoringCase(file->FileName, MainIniName);
            if (own && record != head)
                continue;
            for (const KindRow& row : kindRows) {
                const char* value = file->*row.Value;
                if (!value)
                    continue;
                HelpSet*& set = sets[static_cast<unsigned>(row.Kind) - 1];
                if (!set) {
                    set = HelpRunNew<HelpSet>();
                    set->Kind = row.Kind;
                    if (row.Kind == HelpKind::Search)
                        numbering = SearchNumbering{};
                }
                set->Own = own;
                set->ExtensionBase = own ? HelpRunText(startup->ExtensionBase) : nullptr;
                set->BaseDirectory = HelpRunText(own ? startup->ExtensionBase : record->Directory);
                set->UrlPrefix = HelpRunText(record->Name);
                set->Subdirectory = HelpRunText(DirectoryPart(value));
                Trace("AggregateHelpFiles: reading '%s'\n", value);
                set->Status = ReadHelp(*set, *file, insertion, numbering);
            }
        }
    for (HelpSet* set : sets)
        if (set)
            insertion.Finish(*set);
    if (sets[0])
        GroupEqualNames(*sets[0]);
    // Without a base directory there is no home page to write to.
    if (!startup->WBEMDirectory[0])
        return;
    std::string homepage = std::string(startup->WBEMDirectory) + "\\homepage\\";
    std::replace(homepage.begin(), homepage.end(), '\\', '/');
    for (const KindRow& row : kindRows)
        WriteOutput(sets[static_cast<unsigned>(row.Kind) - 1], homepage + row.Output);
}

}  // namespace

void AggregateHelpFiles(WorkingSet* ws, const AgentRecord* head) {
    if (!ws || !ws->StartupInfo)
        return;
    std::lock_guard<std::mutex> hold(runLock);
    HelpRunMemory memory;
    std::unique_ptr<HelpInsertion> insertion(MakeIndexedHelpInsertion());
    Run(ws, head, *insertion);
}

void AggregateHelpFilesWith(WorkingSet* ws, const AgentRecord* head, HelpInsertion& insertion) {
    if (!ws || !ws->StartupInfo)
        return;
    std::lock_guard<std::mutex> hold(runLock);
    HelpRunMemory memory;
    Run(ws, head, insertion);
}
