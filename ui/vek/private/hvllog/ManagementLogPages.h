// The management-log pages: "hvllog.htm" (the log as a sortable table with
// a box per entry, the buttons that mark ticked entries repaired, add a
// maintenance note and clear the log, and the page's save step) and the
// note window "hvlentry.htm". Everything runs while diagWEXOMutex is held.
// Texts of the log (notes are typed by users) are HTML-escaped.
#pragma once

#include "webserver/services/templates/PageTemplates.h"

#include <string>
#include <vector>

struct EXTENSION_CONTROL_BLOCK;
class XmlObject;

// Page tags: the log page's scripts, buttons and entry table (then its save
// step); the confirm-and-clear script, which ends the page's body; the
// note window's form. Each writes once with "%s" and returns 1.
int HvlLog(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int HvlLogClear(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int HvlLogEntry(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);

// The entry numbers of the parsed form's ticked boxes: fields named "hvl"
// (without case) and decimal digits, whose value is "on" (without case);
// the number is read up to the first non-digit. A number beyond 32 bits is
// left out.
std::vector<unsigned long> TickedHvlEntries(const XmlObject& form);
// Raises the write failure (JvrError, schedname::logWriteFailure) for a
// change of the log that could not be stored: what was not done (a
// catalog key), the log's file and the cause (errno).
[[noreturn]] void ThrowHvlNotStored(const char* what);
// Sets each entry to the repaired severity (6); an entry the log could not
// store raises the write failure (the entries before it stay marked).
void MarkHvlEntriesRepaired(const std::vector<unsigned long>& entries);
// A GET of "hvllog.htm": marks the query's ticked entries repaired.
void HvlLogRequest(const std::string& query);

// "/hvlentry.htm": appends every field named exactly "maintenanceNote" as a
// note, an empty one too; a note the log could not store raises the write
// failure.
void HvlEntryPost(const std::string& form);
