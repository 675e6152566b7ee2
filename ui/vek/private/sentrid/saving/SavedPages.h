// Saved pages: the save-as page and its confirmation scripts, the answer to
// the save-as form, and the writer of a saved page as an HTML report.
// Saving on the server's disk serves only a local administrator (the
// dispatch checks before these run); a browser on another machine keeps
// its own "save as" (SaveRemotely).
#pragma once

#include "xml/XmlObject.h"

#include <string>

// The name last accepted by FileSavePost, written into the confirmation
// scripts.
extern std::string saveAsFileName;

// The result of FileSavePost for a name that is refused (RefusedSaveName,
// or nothing left of it once cleaned).
constexpr int FileNameRefused = -1;

// The posted save-as form: 1 when the chosen file exists, 0 when not (or
// for an empty name, which changes nothing), FileNameRefused for a name
// that RefusedSaveName refuses or one of which no file name is left once the
// characters an address drops and the directories in front are gone (not
// kept either).
int FileSavePost(const std::string& form);

// Writes the page as an HTML report to the file: 0 when written and
// closed, otherwise not 0 (nothing is left half-written: the report goes to
// a temporary file in the same directory, renamed over the name; a
// symbolic link at the name is replaced, never followed). A file that
// could not be written is named with its cause in `failure`, when given.
int SaveHtmlReport(std::string html, XmlObject page, std::string fileName, std::string* failure = nullptr);

// The file name SaveHtmlReport writes for a given name ("_default_.html"
// for a date-time name, a Windows path reduced to its last part, ".html"
// added to a name without a dot, the diskette path in front in the boot
// environment); empty when the name is refused (RefusedSaveName, or
// nothing left of it but a hidden ".html").
std::string SavedReportName(const std::string& name);

// True when a part of the path between slashes is "..".
bool HasParentDirectoryPart(const std::string& path);
// A save name that is never written: a ".." part, or a control byte (a NUL
// would cut the name short of what was asked).
bool RefusedSaveName(const std::string& name);
