// The configuration-record pages: the base configuration, dated snapshots
// of the current configuration, and two of them compared side by side
// (header with the save button and the two pickers, view-mode form,
// compare view). The state lives for the process, is shared by every
// browser and is touched only under diagWEXOMutex.
#pragma once

#include "webserver/services/templates/PageTemplates.h"
#include "xml/XmlObject.h"

#include <ctime>
#include <string>
#include <vector>

struct EXTENSION_CONTROL_BLOCK;

struct ConfigRecordState {
    XmlObject baseConfigObject;     // "base.config.xml"
    XmlObject currentConfigObject;  // rebuilt from the identification result at every header view
    XmlObject leftConfigObject;     // the two trees as the last compare left them
    XmlObject rightConfigObject;
    std::string leftConfigChoice;  // the pane's label, or a snapshot's file stem; empty: the label
    std::string rightConfigChoice;
    std::string compareViewMode = "changes";  // "changes", or anything else for all rows
};
extern ConfigRecordState configRecordState;

// The identification result without the engine's errors (a survey file it
// could not write is no hardware), without its first category (the
// overview, whose caption carries the time) and without the tests of every
// "category/device" element; the root and its attributes are kept.
XmlObject CurrentConfiguration(const XmlObject& identification);

// "MM-DD-YYYY-HH-MM-SS.config.xml" for the local time given.
std::string SnapshotFileName(const std::tm& local);
// A stem that starts with a digit shows its positions 10, 13 and 16 (where
// they exist) as ' ', ':' and ':'; the reverse puts '-' back there.
std::string SnapshotDisplayName(const std::string& stem);
std::string SnapshotStem(const std::string& displayName);
// The stems of the snapshots in the working directory, in directory
// order, "base" left out; `basePresent` tells whether "base" was there.
std::vector<std::string> ListSnapshotStems(bool* basePresent);

// Writes the current configuration as a snapshot dated now; one that cannot
// be stored (a full disk) raises the write failure naming the file.
void SaveConfigSnapshot();

// Page tags.
int ConfigRecordHeader(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ConfigRecordMenu(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ConfigRecord(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
// POSTs of "configrecordheader.htm" (the two pickers; a value that is
// neither the pane's label nor a listed snapshot raises JvrError and
// leaves both choices) and "configrecordmenu.htm" (the view mode).
void ConfigRecordHeaderPost(const std::string& form);
void ConfigRecordMenuPost(const std::string& form);
