// The test log and error log pages: their page tags and the form handlers
// that clear the engine's logs.
#pragma once

#include "webserver/services/templates/PageTemplates.h"

#include <string>

struct EXTENSION_CONTROL_BLOCK;

// The test log as the engine reports it: the clear script, the heading, a
// row per test (mark, caption, times tested, failed count, test time), the
// clear button when the log holds a record, then the page's save step.
int TestLog(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
// POST "/testlog.htm": clears the engine's test log (the form is ignored).
void TestLogPost(const std::string& form);

// The error log as the engine stored it in "errorlog.xml" of its log
// directory (the loaded configuration's logDirectory name, joined to the
// file name as it stands): a row per failed test with an error caption,
// then the clear button and the save step. A missing or empty file shows
// an empty table.
int ErrorLog(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
// POST "/errorlog.htm": clears the engine's error log (the form is ignored).
void ErrorLogPost(const std::string& form);

// Sends the engine a log's clear command; a log it could not clear (its
// empty file not written, the log kept as it was) raises JvrError with the
// engine's error caption and text, for the error page.
void ClearEngineLog(const std::string& command);

// The error log file the page reads: the log directory text followed
// directly by "errorlog.xml" ("./" without a logDirectory element).
std::string ErrorLogFileName();
