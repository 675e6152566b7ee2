// The save step the log pages share: save the page as a report, or go to
// the save-as page.
#include "ui/vek/private/sentrid/saving/LogPageSave.h"

#include "ui/vek/private/sentrid/saving/SavedPages.h"
#include "xml/Translator.h"
#include "ui/vek/XmlToJavaScript.h"
#include "webserver/http/IsapiControlBlock.h"

void AppendLogPageSave(EXTENSION_CONTROL_BLOCK* ecb, std::string& page, const XmlObject& log, const std::string& saveAs,
                       const std::string& saveConfig, const std::string& pageName) {
    if (!saveAs.empty()) {
        page += "<script language=Javascript>\n";
        std::string name = saveAs;
        if (name.find('.') == std::string::npos)
            name += ".html";
        // The report's own save mounts the diskette for a name on it, and
        // unmounts it on every way out.
        const char* failed =
            "Error writing.  Please check for sufficient disk space, write protected diskette, or "
            "invalid filename.";
        std::string message;
        bool stored = false;
        bool refused = SavedReportName(name).empty();
        if (refused) {
            message = Translate(failed) + "\n" + Translate("Bad filename format");
        } else {
            std::string failure;
            stored = SaveHtmlReport(page, log, name, &failure) == 0;
            message = Translate(stored ? "File write complete" : failed);
            if (!failure.empty())
                message += "\n" + failure;
        }
        // A name refused is the request's fault; a save not stored, the server's.
        if (!stored && ecb)
            ecb->dwHttpStatusCode = refused ? 400 : 503;
        page += "  alert('" + JavaScriptStringText(message) + "');\n";
        if (!pageName.empty())
            page += "  location = \"" + pageName + "?saveConfig=0\";\n";
        page += "</SCRIPT>\n";
    } else if (saveConfig == "2") {
        page += "<script language=Javascript>\nwindow.location = 'filesave.htm';\n</script>\n";
    }
}
