// The page tags that send engine commands or show the engine's replies,
// and the start-up message.
#include "ui/vek/private/sentrid/extension/DiagTags.h"

#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/EngineBridge.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ui/vek/private/sentrid/extension/PageText.h"
#include "ui/vek/private/sentrid/extension/RequestOrigin.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "ui/vek/private/sentrid/daemon/WebDaemon.h"
#include "ui/vek/XmlToJavaScript.h"
#include "webserver/http/IsapiControlBlock.h"
#include "xml/xmldef.h"

#include <sstream>

namespace {

// Page tags that send commands to the engine and write its replies into the page. A command leaves
// its reply in DiagVekServer::XmlCommandResult, shared text that the result tags show later, as
// escaped text or as JavaScript. The identification tags also parse that reply into
// DiagVekServer::IDObject. The tags that cancel, expire a test or exit check first that the
// request may act.
void RefreshIdentification() {
    ExecuteDiagCommand("<diagID/>");
    DiagVekServer::IDObject = XmlObject(DiagVekServer::XmlCommandResult);
}

}  // namespace

// The text goes in as the argument of "%s", so a percent sign in it, as in width=100%, is not read
// as a format.
int WriteText(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const std::string& text) {
    writer(ecb, "%s", text.c_str());
    return 1;
}

std::string RequestFormText(EXTENSION_CONTROL_BLOCK* ecb) {
    return ecb && ecb->lpbData ? reinterpret_cast<const char*>(ecb->lpbData) : "";
}

// The engine's replies echo texts that clients chose (attributes of a job's
// tests, their results): the page shows them as text, never as markup.
int CommandResult(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // Copied before the clear, so this tag shows a reply once; XmlCommandResult below leaves it in
    // place for a later tag.
    std::string result = DiagVekServer::XmlCommandResult;
    DiagVekServer::XmlCommandResult.clear();
    return WriteText(ecb, writer, HtmlText(result));
}

int JsCommandResult(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    std::ostringstream script;
    XmlToJavaScript(script, XmlObject(DiagVekServer::XmlCommandResult), "", 0);
    return WriteText(ecb, writer, script.str());
}

int XmlCommandResult(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return WriteText(ecb, writer, HtmlText(DiagVekServer::XmlCommandResult));
}

int StartupMessage(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    std::ostringstream text;
    text << "<table>\n"
         << "  <tr valign=top><td class='head'>" << Translate("Starting") << " Orvane Perceva Diagnostics</td></tr>\n"
         << "  <tr><td>" << Translate("Identifying system hardware, please wait...") << "</td></tr>\n"
         << "</table>\n";
    return WriteText(ecb, writer, text.str());
}

int DiagInit(EXTENSION_CONTROL_BLOCK*, TagWriter, int) {
    // Falls back to "en" while no language has been set.
    StartEngine(DiagVekServer::Language.empty() ? std::string("en") : DiagVekServer::Language);
    return 1;
}

int DiagExit(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    dbgprintf("calling DiagExit()\n");
    // Comes before the form is parsed, because ParseFormData lets fields act as they are parsed.
    RequireRequestMayAct(ecb);
    XmlObject form = ParseFormData(RequestFormText(ecb));
    if (form.GetAttributeValue("killDiags") == "1") {
        // Thrown before the cancel, so a request without administrator rights leaves a running job
        // and the server as they were. Without killDiags=1 this branch is skipped and the page
        // only closes its window.
        if (!DiagVekServer::administratorRequest)
            throw NotAdministrator{administratoronly::stop};
        ExecuteDiagCommand("<diagCancel/>");
        dbgprintf("Stopping diags\n");
        StopDaemon();
    }
    return WriteText(ecb, writer, "Closing Diagnostics...\n<script language=Javascript>\ntop.close();\n</script>\n");
}

int DiagCancel(EXTENSION_CONTROL_BLOCK* ecb, TagWriter, int) {
    RequireRequestMayAct(ecb);
    ExecuteDiagCommand("<diagCancel/>");
    return 1;
}

int testTimeExpired(EXTENSION_CONTROL_BLOCK* ecb, TagWriter, int) {
    RequireRequestMayAct(ecb);
    ExecuteDiagCommand("<testTimeExpired/>");
    return 1;
}

int DiagID(EXTENSION_CONTROL_BLOCK*, TagWriter, int) {
    // Writes nothing to the page: the tag's effect is the newly stored IDObject.
    RefreshIdentification();
    return 1;
}

int DiagIDJavaScript(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // Refreshing first makes the script describe the reply just received, not an earlier one.
    RefreshIdentification();
    std::ostringstream script;
    XmlToJavaScript(script, DiagVekServer::IDObject.Get(), "", 0);
    return WriteText(ecb, writer, script.str());
}
