// The last step of saving a data page through the save-as flow: the page
// that comes back with the field "saveAs" writes itself to that file and
// tells the user how it went. Shared by the pages that save themselves.
#pragma once

#include "XmlObject.h"

#include <string>

// Appends to `page` "<script language=Javascript>", then writes the page
// text so far (with that line) and the document through SaveHtmlReport
// under `saveAs` (".html" added to a name without a dot), then appends the
// alert of the outcome, `reloadLine` (a line of script, when not empty)
// and "</SCRIPT>". A name on the diskette path is written on the mounted
// diskette, which is unmounted afterwards. 0 when the file was written.
int AppendPageSave(std::string& page, const XmlObject& document, const std::string& saveAs,
                   const std::string& reloadLine = "");
