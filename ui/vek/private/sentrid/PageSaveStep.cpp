// The save step of the data pages that save themselves.
#include "PageSaveStep.h"

#include "GeneratedPages.h"
#include "RemovableMedia.h"
#include "SavedPages.h"
#include "Translator.h"

int AppendPageSave(std::string& page, const XmlObject& document, const std::string& saveAs,
                   const std::string& reloadLine) {
    std::string name = saveAs;
    if (name.find('.') == std::string::npos)
        name += ".html";
    page += "<script language=Javascript>\n";
    // SaveHtmlReport mounts the diskette itself for a name on it: a second
    // mount here would only fail and go looking for a USB key.
    int result = SaveHtmlReport(page, document, name);
    std::string message = result != 0 ? Translate("Error writing.  Please check for sufficient disk space, write "
                                                  "protected diskette, or invalid filename.")
                                      : Translate("File write complete");
    page += "  alert('" + ScriptStringText(message) + "');\n";
    if (!reloadLine.empty())
        page += reloadLine + "\n";
    if (name.find(GetPathToFloppy()) != std::string::npos)
        UMountFloppy();
    page += "</SCRIPT>\n";
    return result;
}
