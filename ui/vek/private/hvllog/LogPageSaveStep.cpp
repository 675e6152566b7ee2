// The save step of the management-log page (the log pages' shared save
// step, until that one is at hand).
#include "LogPageSaveStep.h"

#include "RemovableMedia.h"
#include "SavedPages.h"
#include "Translator.h"
#include "XmlObject.h"
#include "XmlToJavaScript.h"

namespace {

// Closes a log page with at most one script. A non-empty saveAs field saves the page text gathered
// so far, reports the outcome in an alert and reloads the page, whether or not the save worked.
// Otherwise a saveConfig of "2" sends the browser to the save-as page, and with neither field the
// page stays as it was.
const char* const saveAsField = "saveAs";
const char* const saveConfigField = "saveConfig";

}  // namespace

void WriteLogPageSaveStep(std::string& page, const XmlObject& form, const XmlObject& document,
                          const std::string& pageName) {
    std::string name = form.GetAttributeValue(saveAsField);
    if (!name.empty()) {
        page += "<script language=Javascript>\n";
        // A dot anywhere counts, so "report" becomes "report.html" while "report.txt" stays as
        // typed.
        if (name.find('.') == std::string::npos)
            name += ".html";
        // Mounting has to come before SaveHtmlReport opens the file.
        if (name.find(GetPathToFloppy()) != std::string::npos)
            MountFloppy();
        int result = SaveHtmlReport(page, document, name);
        const char* message = result != 0 ? "Error writing.  Please check for sufficient disk space, write "
                                            "protected diskette, or invalid filename."
                                          : "File write complete";
        page += "  alert('" + JavaScriptStringText(Translate(message)) + "');\n";
        page += "  location = \"" + pageName + "?saveConfig=0\";\n</SCRIPT>\n";
    } else if (form.GetAttributeValue(saveConfigField) == "2") {
        page += "<script language=Javascript>\nwindow.location = 'filesave.htm';\n</script>\n";
    }
}
