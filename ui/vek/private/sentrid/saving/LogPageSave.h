// The step with which the data pages that save themselves (test log, error
// log, management log, survey) end their text: on "saveAs" they save themselves as an HTML report and
// tell the user how that went, on "saveConfig" 2 they move on to the
// save-as page. The dispatch has already checked that a request naming
// saveAs comes from a page of this server and from a local administrator.
#pragma once

#include "xml/XmlObject.h"

#include <string>

struct EXTENSION_CONTROL_BLOCK;

// Appends the save step to the page text written so far. With `saveAs` not
// empty: writes the script start, saves the page (the text so far, that
// line included, and `log`, the page's log element) under that name
// (".html" added to a name without a dot; the diskette mounted first for a
// name under its directory), and appends the alert with the outcome, the
// line that reloads `pageName` with "?saveConfig=0" (none for an empty
// `pageName`: the survey page stays as it is) and the script end.
// Else, with `saveConfig` exactly "2": appends the script that moves to
// "filesave.htm". Else appends nothing. `pageName` is the page's own
// fixed name ("testlog.htm"). A save that could not be stored (a full disk,
// a name refused) sets status 503 in `ecb` (when there is one), so that the
// page that tells it answers an error.
void AppendLogPageSave(EXTENSION_CONTROL_BLOCK* ecb, std::string& page, const XmlObject& log, const std::string& saveAs,
                       const std::string& saveConfig, const std::string& pageName);
