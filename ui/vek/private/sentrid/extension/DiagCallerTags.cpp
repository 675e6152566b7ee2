// The page tags of callers other than a person browsing the pages: the
// survey snapshot that the command line fetches and the factory station's
// slot check. A new identification is work that every user shares (each
// finished one saves a dated survey, and the saved-survey list deletes the
// oldest past ten): only a snapshot with administrator rights (the
// administrator's login, the local administrator, the command line's key)
// starts one. Any other snapshot answers the last finished identification,
// or waits for the one that runs. Snapshots that come while an
// identification runs share it: one engine poll a second for all of them.
#include "ui/vek/private/sentrid/daemon/DaemonExtension.h"
#include "ui/vek/private/sentrid/daemon/WebDaemon.h"
#include "ui/vek/private/quicktest/TestPageKind.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/sentrid/extension/RequestOrigin.h"
#include "ui/vek/private/sentrid/extension/SharedRun.h"
#include "ui/vek/EngineBridge.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "ui/vek/private/sentrid/daemon/SurveyOnlyDiscovery.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr short SurveyOnlyPollMilliseconds = 5000;
constexpr short EnginePollMilliseconds = 1000;

long Percent(const XmlObject& result) {
    return std::strtol(result.GetAttributeValue(xmldef::percentComplete, "0").c_str(), nullptr, 10);
}

// A copy of the stored identification result.
XmlObject StoredResult() {
    MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
    return DiagVekServer::IDObject.Get();
}

// The stored identification result's text when it is finished.
std::optional<std::string> FinishedResult() {
    MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
    const XmlObject& result = DiagVekServer::IDObject.Get();
    if (Percent(result) < 100)
        return std::nullopt;
    return result.GetXmlString();
}

std::string IdentifyCommand(bool rediscover) {
    XmlObject command = NewElement(xmldef::diagID);
    if (rediscover)
        command.SetAttribute(xmldef::rediscover, "1");
    return command.GetXmlString();
}

// The polls of an identification, each a pause apart, up to the program's
// limit of the wait for it (SENTRID_ID_WAIT_MINUTES), counted from the
// wait's start with the time of the polls, or until it has made no
// progress for a while, or the server's stop.
class IdentificationPolls {
public:
    explicit IdentificationPolls(short pauseMilliseconds) : pause(pauseMilliseconds) {}

    // Notes what the last poll showed (IdentificationDeadline::Saw).
    void Saw(const XmlObject& identification) { deadline.Saw(identification); }
    // Pauses before the next poll; false when the limit has passed.
    bool Next() {
        if (deadline.Passed() || DaemonStopAsked())
            return false;
        SleepMS(pause);
        return !DaemonStopAsked();
    }
    // The answer of a wait that ended without a finished identification.
    std::string Ended() const {
        if (!DaemonStopAsked())
            return deadline.Ended();
        XmlObject reply = NewElement(xmldef::diagOutput);
        reply.SetAttribute(xmldef::type, xmldef::exception);
        reply.SetContent(Translate("The identification did not finish: the server stops"));
        return reply.GetXmlString();
    }

private:
    IdentificationDeadline deadline;
    short pause;
};

// A new discovery when `restart`, else the one that runs, polled to its end.
SharedRun::Answer SurveyOnlySnapshot(bool restart) {
    long percent = Percent(StoredResult());
    if (percent >= 100 && restart) {
        RunSurveyOnlyDiscovery(false);
        percent = 0;
    }
    IdentificationPolls polls(SurveyOnlyPollMilliseconds);
    while (percent < 100) {
        LoadIdentificationResult(IdentificationFile);
        XmlObject stored = StoredResult();
        percent = Percent(stored);
        polls.Saw(stored);
        if (percent < 100 && !polls.Next())
            return {polls.Ended(), false};
    }
    MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
    return {DiagVekServer::IDObject.Get().GetXmlString(), true};
}

// A new identification when `restart` (the engine refuses it while a job
// runs, or cannot start it), else the one that runs; polled to its end and
// stored.
SharedRun::Answer EngineSnapshot(bool restart) {
    // An identification that does not finish within the limit, counted from
    // the first poll, is answered with the error that says so: the caller is
    // never kept for ever.
    IdentificationPolls polls(EnginePollMilliseconds);
    std::string text = EngineExecute(IdentifyCommand(restart));
    XmlObject reply(text);
    // A survey that cannot be taken (a test runs, the engine failed) is
    // answered as it came: it never gets further.
    auto untaken = [&reply] {
        return reply.GetAttributeValue(xmldef::status) == xmldef::blocked ||
               compare_nocase(reply.GetAttributeValue(xmldef::type), xmldef::exception) == 0;
    };
    if (untaken())
        return {text, false};
    while (Percent(reply) <= 99) {
        polls.Saw(reply);
        if (!polls.Next())
            return {polls.Ended(), false};
        text = EngineExecute(IdentifyCommand(false));
        reply = XmlObject(text);
        if (untaken())
            return {text, false};
    }
    MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
    DiagVekServer::IDObject = reply;
    return {text, true};
}

// The identification that the snapshots share.
SharedRun snapshotRun;

std::string Snapshot(bool mayRestart) {
    auto ready = [mayRestart]() -> std::optional<std::string> {
        if (mayRestart)
            return std::nullopt;
        return FinishedResult();
    };
    return snapshotRun.Join(ready, [mayRestart] {
        return DiagVekServer::surveyOnlyEnvior ? SurveyOnlySnapshot(mayRestart) : EngineSnapshot(mayRestart);
    });
}

const char cardCountForm[] =
    "<script language=Javascript>\n"
    "function validate()\n"
    "{\n"
    "  location='slotverify.htm?cards='+document.slotVerifyForm.cards.value;\n"
    "}\n"
    "</script>\n"
    "</head><body><form name=slotVerifyForm method=POST><table width=100% height=100% cellspacing=2>\n";

const char closingScript[] =
    "<script language=Javascript>\n"
    "  window.opener.parent.menuFrame.location='statusmenu.htm';\n"
    "  window.close();\n"
    "</script>\n";

const char failurePage[] =
    "</head><body bgcolor=red><center>FAILED<br>ID Mismatch<br><br>"
    "<a href=# onclick=window.close()>Close window</a></center></body></html>";

std::string CardCountForm() {
    return std::string(cardCountForm) + "<tr><td><b>" + Translate("How many slots will be filled with cards?") +
           " <select name=cards>\n"
           "<option name=1>1</option><option name=2>2</option><option name=3>3</option><option name=4>4</option>\n"
           "<option name=5>5</option><option name=6>6</option><option name=7>7</option></select>\n"
           "<input type=button value=Submit onclick=validate()></b></td></tr>\n"
           "</table></form></body>";
}

long CountedCards() {
    const XmlObject* storage = DiagVekServer::IDObject.Get().FindFirstMatch(xmldef::category, "@#name='storage'");
    if (!storage)
        return 0;
    long count = 0;
    for (const XmlObject* device : storage->FindMatchingObjects(xmldef::device, "@#name='VRSS'"))
        if (device->GetAttributeValue(xmldef::class_x).find("VrssDevice") != std::string::npos &&
            device->GetAttributeValue(xmldef::caption).find("Slot") != std::string::npos)
            ++count;
    return count;
}

// The station's script, when diagconfig.xml names one that can be read.
void SendStationScript() {
    const XmlObject* source = DiagVekServer::diagConfigObject.FindFirstMatch(xmldef::src, "");
    if (!source)
        return;
    XmlObject script;
    if (script.LoadFromFile(source->GetAttributeValue(xmldef::name)))
        ExecuteDiagCommand(script.GetXmlString());
}

}  // namespace

int SurveySnapshot(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return WriteText(ecb, writer, Snapshot(RequestHasAdministratorRights(ecb)));
}

int SlotVerify(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    XmlObject form = ParseFormData(RequestFormText(ecb));
    std::string cards = form.GetAttributeValue(xmldef::cards);
    if (cards.empty())
        return WriteText(ecb, writer, CardCountForm());
    if (CountedCards() != std::strtol(cards.c_str(), nullptr, 10))
        return WriteText(ecb, writer, failurePage);
    SendStationScript();
    return WriteText(ecb, writer, closingScript);
}
