// Help aggregation: the help that every extension's ini file names (its
// contents, index and search files) merged into one set in the home-page
// directory, "tzkhelp.hhc", "tzkhelp.hhk" and "tzkhelp.hhs", with every link
// made absolute, so that the help viewer of the server's pages shows the
// help of every extension at once.
#pragma once

struct AgentRecord;
struct WorkingSet;
class HelpInsertion;

// One run over the agent records (in order) and their ini files: reads every
// help file named, then writes the three outputs or deletes those that have
// nothing to show. Failures are HELPFILE ERROR events; runs never overlap.
void AggregateHelpFiles(WorkingSet* ws, const AgentRecord* head);
// The same run with another way of placing the entries in the merged sets.
void AggregateHelpFilesWith(WorkingSet* ws, const AgentRecord* head, HelpInsertion& insertion);

// The output files' names in <WBEMDirectory>/homepage.
constexpr const char* HelpContentsOutput = "tzkhelp.hhc";
constexpr const char* HelpIndexOutput = "tzkhelp.hhk";
constexpr const char* HelpSearchOutput = "tzkhelp.hhs";
