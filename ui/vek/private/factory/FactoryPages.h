// The factory station's pages: the station file "factory.xml" (its station
// counter and one script entry per station) that the end of a job moves on
// and a cancel post marks, the verdict window's tag FactoryWindow, and the
// configuration check page's tag SetupAudit. All run while diagWEXOMutex is
// held.
#pragma once

#include "webserver/services/templates/PageTemplates.h"
#include "ui/vek/private/sentrid/cli/SentridExport.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <string>

struct EXTENSION_CONTROL_BLOCK;

// Set once this process has moved "factory.xml" on to the next station;
// nothing clears it, so a process moves the counter at most once.
SENTRID_EXPORT extern bool nextStation;

// The first element "factory/<name>" of the engine configuration, or null.
inline const XmlObject* FactorySetting(const XmlObject& configuration, const char* name) {
    return configuration.FindFirstMatch(std::string(xmldef::factory) + "/" + name, "");
}

// Marks the current station's entry "passed" and moves the counter to the
// next station, in one locked, whole-file save. False, with nothing
// written, when "factory.xml" is missing or empty or the save failed. A
// file that is not XML raises the XML library's parse error and stays as
// it was.
bool AdvanceFactoryStation();
// True when the entry of the station before the current one (the station
// just finished) has exitDiags "true"; false for a missing or empty file.
bool FinishedStationExits();
// Marks the current station's entry "canceled" (the counter stays); a
// missing or empty file is left alone.
void CancelFactoryStation();

// The verdict screen for the engine's test and error logs and the job's
// PassMsg: the pass/fail screen, or with "factory/ErrorScreenSlots" in the
// configuration one cell per slot; every text from the logs is escaped.
std::string FactoryVerdictPage(const XmlObject& configuration, const XmlObject& testLog, const XmlObject& errorLog,
                               const std::string& passMessage);
// The verdict window's tag: asks the engine for the logs and the job
// status and writes FactoryVerdictPage for diagconfig.xml as loaded at
// start. 1.
int FactoryWindow(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);

// The configuration check: writes the identification result to
// "actual.xml", runs the verification program (without a shell, ended
// after SENTRID_SETUPAUDIT_TIMEOUT seconds, default 120) and either sends
// the browser on to "default.htm" or writes the red failure page. 0.
int SetupAudit(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
