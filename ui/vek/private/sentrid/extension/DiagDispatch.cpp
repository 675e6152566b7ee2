// The request entry of the diagnostics extension: "/diagnostics" without
// its slash sent on to "/diagnostics/"; then one request at a time under
// diagWEXOMutex, the form handler of the page, the fixed answers
// (unattended runs, survey snapshot, the test menu during a job, the
// Loading page while the hardware is identified, the start window), else
// the page template expanded with the page-tag table (the header page with
// its links' texts in the program's language as form tags). Errors become
// the error page. Every refusal is decided first (DecideBeforeActing), so
// that a refused request changes nothing. A request that may not act
// (RequestMayAct) is a plain view of its page, its form left out; the fixed
// addresses that act by themselves, and the event log's data, answer it
// 403 with what it lacked. A program's request acts as a page's does when
// it proves itself the same way. What only the administrator may do
// (AsksForAdministrator) is refused with 403 for anyone else, and the engine commands of a
// request go with its rights, so that the engine refuses the tests only the
// administrator runs whichever page built the job. Pages are told apart by
// one name (PageName), whichever spelling of it the server serves.
#include "ui/vek/private/sentrid/pages/ConfigRecords.h"
#include "ai/SchedulerNames.h"
#include "ui/vek/private/customtest/CustomTest.h"
#include "ui/vek/private/sentrid/pages/DiagConfigPage.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/factory/FactoryPages.h"
#include "ui/vek/private/sentrid/pages/FactoryScript.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/sentrid/extension/GeneratedPages.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/RequestPath.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ui/vek/private/sentrid/pages/LogPages.h"
#include "ui/vek/private/hvllog/ManagementLogPages.h"
#include "ui/vek/private/sentrid/pages/SurveyPages.h"
#include "ui/vek/private/sentrid/pages/ReportTicket.h"
#include "ui/vek/private/sentrid/extension/RequestOrigin.h"
#include "ui/vek/private/sentrid/saving/SavedPages.h"
#include "ui/vek/private/schedule/SchedulePage.h"
#include "ui/vek/private/status/StatusPages.h"
#include "ui/vek/private/quicktest/TestPages.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "webserver/http/WebServicesRequests.h"
#include "platform/jvrcommon/jvrcommon.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <vector>

namespace {

// The rights of the request served now, for the engine commands it sends;
// none once it has been answered or has given the application mutex back
// (the next request sets its own).
class AdministratorRequestScope {
public:
    explicit AdministratorRequestScope(bool granted) : rights(granted) { Begin(); }
    ~AdministratorRequestScope() { End(); }
    AdministratorRequestScope(const AdministratorRequestScope&) = delete;
    AdministratorRequestScope& operator=(const AdministratorRequestScope&) = delete;
    // The request's rights again, once it holds the application mutex again.
    void Begin() {
        DiagVekServer::administratorRequest = rights;
        active = true;
    }
    void End() {
        if (active)
            DiagVekServer::administratorRequest = false;
        active = false;
    }

private:
    bool rights;
    bool active = false;
};

// The one name of the page a translated path asks for, which every
// decision by page reads (the administrator's pages, the acting pages, the
// form handlers): its path below the diagnostics' directory, with runs of
// slashes and "." segments resolved, in lower case, and a template's
// ".frm" named ".htm". The server serves "p.htm" from the template
// "p.frm", reads the ".htm" ending and the entries of its page archives in
// any letter case and serves "p.frm" itself: each spelling it answers with
// one page is that page's one name here. A path outside the directory
// names none of its pages (an empty name).
std::string PageName(const std::string& translated) {
    std::string path = ResolvedRequestPath(translated);
    std::string directory = ResolvedRequestPath(extensionDirectory);
    if (!directory.empty() && directory.back() == '/')
        directory.pop_back();
    if (path.compare(0, directory.size(), directory) != 0 ||
        (path.size() > directory.size() && path[directory.size()] != '/'))
        return "";
    std::string page = path.substr(directory.size());
    std::transform(page.begin(), page.end(), page.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string frm = ".frm";
    if (page.size() >= frm.size() && page.compare(page.size() - frm.size(), frm.size(), frm) == 0)
        page.replace(page.size() - frm.size(), frm.size(), ".htm");
    return page;
}

// One request as the dispatch sees it.
struct DiagRequest {
    EXTENSION_CONTROL_BLOCK* ecb;
    std::string method;
    std::string path;  // the translated path: the file the server serves
    std::string page;  // the page's one name (PageName)
    std::string form;  // POST body, else the query
    XmlObject formData;
    MutexLock* lock;
    AdministratorRequestScope* rights;
    std::optional<MutexLock> lockAgain;  // taken by Relock, held to the end

    // Gives the application mutex back before the request has been
    // answered, and the server's turn of the extension with it: the long
    // waits that follow (an unattended run, the survey snapshot) take the
    // mutex only at each poll, and every other page, the status page and
    // a cancel among them, is served meanwhile.
    void Unlock() {
        rights->End();
        lock->Unlock();
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_GIVE_TURN_BACK, nullptr, nullptr, nullptr);
    }
    // Takes the application mutex again after Unlock, with the request's
    // rights, for what the request does next; the server's turn stays
    // given back. The mutex is held until the dispatch returns.
    void Relock() {
        lockAgain.emplace(diagWEXOMutex, DiagMutexTries, __LINE__);
        rights->Begin();
    }

    bool Is(const char* name) const { return page == name; }
};

// Sends the text as a page expanded with the tag table.
void SendPage(EXTENSION_CONTROL_BLOCK* ecb, const std::string& text) {
    SendBufferForm(ecb, DiagVekServer::Tags, text.c_str());
}

// A row's handler: true when it answered the request itself.
using PageHandler = bool (*)(DiagRequest& request);
struct PageRow {
    const char* page;
    PageHandler handle;
    // The handler acts on the request's form (clears, starts, writes,
    // changes): it runs only for a request whose form may act (FormUse).
    bool formActs = true;
};

// What a request's form may do once every refusal has been decided.
enum class FormUse {
    Acts,         // the page's row takes it
    SavesOnly,    // the page saves itself as it stands: no row acts on it
    SaveRefused,  // a save or delete of saved surveys refused: the survey
                  // page says why, and no row acts
};

using FormHandler = void (*)(const std::string& form);
template <FormHandler Handler>
bool Form(DiagRequest& request) {
    Handler(request.form);
    return false;
}

bool ParseForm(DiagRequest& request) {
    request.formData = ParseFormData(request.form);
    return false;
}

bool TestMenuPost(DiagRequest& request) {
    if (request.form.find("clearerrorlog") != std::string::npos && IsFactoryMode()) {
        ClearEngineLog("<diagErrorLog action='clear'/>");
    } else {
        XmlObject form = ParseFormData(request.form);
        DiagVekServer::testMode = form.GetAttributeValue("testMode");
    }
    return false;
}

bool StatusPagePost(DiagRequest& request) {
    if (request.form.find("device") != std::string::npos) {
        TestStatusPost(request.form);
    } else if (request.form.find("cancelTesting") != std::string::npos) {
        ExecuteDiagCommand("<diagCancel/>");
        CancelFactoryStation();
    } else {
        StatusPost(request.form);
    }
    return false;
}

bool HvlEntryPage(DiagRequest& request) {
    ::HvlEntryPost(request.form);
    SendPage(request.ecb, HvlEntryClosePage());
    return true;
}

// A GET of the management log that ticks entries changes them.
bool HvlLogQuery(DiagRequest& request) {
    ParseForm(request);
    MarkHvlEntriesRepaired(TickedHvlEntries(request.formData));
    return false;
}

bool SaveFormPost(DiagRequest& request) {
    int result = FileSavePost(request.form);
    SendPage(request.ecb, result == FileNameRefused ? BadFileNamePage() : FileSaveAnswerPage(result != 0));
    return true;
}

// The report ticket is written onto the server's diskette (mounted for
// it).
bool ReportTicketFormPost(DiagRequest& request) {
    // A ticket not written is the server's failure: an error status.
    if (!ReportTicketPost(request.form))
        request.ecb->dwHttpStatusCode = 503;
    return false;
}

// A clear that could not be stored (a full disk) leaves the log as it was
// and is told on the error page.
bool HvlLogClearPost(DiagRequest&) {
    if (qhxHvlClear() != 0)
        ThrowHvlNotStored("The management log was not cleared.");
    qhxHvlAppend("HVL Cleared");
    return false;
}

// The unattended runs take and release the mutex themselves while they
// poll: it is released before they start. They are their pages' answer,
// whatever the form holds.
using UnattendedRun = std::string (*)();
template <UnattendedRun Run>
bool Unattended(DiagRequest& request) {
    request.Unlock();
    SendPage(request.ecb, Run());
    return true;
}

// A schedule's save that waits for another change of the crontab (a "-s"
// or "-u" of another process) holds nothing the other pages wait for: the
// mutex and the turn are given back while it waits, and the mutex taken
// again before it lists and installs.
bool SchedulePagePost(DiagRequest& request) {
    SchedulePost(request.form, {[&request] { request.Unlock(); }, [&request] { request.Relock(); }});
    return false;
}

// POST pages, in the order they are tested; the last row takes any page.
const PageRow postRows[] = {
    {"/xmldemo.htm", Form<XmlDemoPost>},
    {"/passthru.htm", Form<PassThruPost>},
    {"/quicktest.htm", Form<QuickTestPost>},
    {"/completetest.htm", Form<CompleteTestPost>},
    {"/customtest.htm", Form<CustomTestPost>},
    {"/parameters.htm", Form<ParametersPost>},
    {"/debugenable.htm", Form<DebugEnablePost>},
    {"/errorlog.htm", Form<ErrorLogPost>},
    {"/configrecordheader.htm", Form<ConfigRecordHeaderPost>},
    {"/configrecordmenu.htm", Form<ConfigRecordMenuPost>},
    {"/scriptload.htm", Form<ScriptLoadPost>},
    {"/scripterheader.htm", Form<ScripterHeaderPost>},
    {"/surveymenu.htm", Form<SurveyMenuPost>},
    {"/survey.htm", Form<SurveyPost>},
    {"/testlog.htm", Form<TestLogPost>},
    {"/reportticket.htm", ReportTicketFormPost},
    {"/diagconfig.htm", Form<DiagConfigPost>},
    {"/schedule.htm", SchedulePagePost},
    {"/testdefinition.htm", Form<TestDefinitionPost>},
    {"/tdefinitionparam.htm", Form<TDefinitionParamPost>},
    {"/testmenu.htm", TestMenuPost},
    {"/status.htm", StatusPagePost},
    {"/teststatus.htm", Form<TestStatusPost>},
    {"/hvlentry.htm", HvlEntryPage},
    {"/filesave.htm", SaveFormPost},
    {"/hvllog.htm", HvlLogClearPost},
    {nullptr, ParseForm},
};

// Pages of the other methods.
const PageRow otherRows[] = {
    {"/autoquicktest.xml", Unattended<RunQuickTest>, false},
    {"/autocompletetest.xml", Unattended<RunCompleteTest>, false},
    {"/hvllog.htm", HvlLogQuery},
    {nullptr, ParseForm},
};

// Fixed addresses that act without any form field: the unattended runs
// start tests, the survey snapshot identifies the hardware again for the
// administrator and writes a survey (deleting the oldest saved one), the exit page's tag cancels the
// job (its tag checks for itself too). The configuration check is not one:
// a factory station's browser opens it directly as its first page, and it
// runs only its fixed program, which keeps nothing but its own verdict;
// only the administrator opens it (below).
// The event log's data is a script another site's page could load and
// read: it is given only with the same proof.
const char* const actingPages[] = {"/autoquicktest.xml", "/autocompletetest.xml", "/surveysnapshot.xml", "/exit.htm",
                                   "/eventlog.js"};

// Pages only the administrator opens: the engine's configuration, its debug
// output, the page that sends any engine command and the configuration
// check, which starts its program.
// The pages only the administrator asks for, and what their refusal tells.
struct AdministratorPage {
    const char* page;
    const char* refused;
};
const AdministratorPage administratorPages[] = {
    {"/configframe.htm", administratoronly::configuration}, {"/diagconfig.htm", administratoronly::configuration},
    {"/debugenable.htm", administratoronly::configuration}, {"/passthru.htm", administratoronly::engineCommand},
    {"/setupaudit.htm", administratoronly::program},
};

// Pages never replaced by the Loading page.
const char* const configurationPages[] = {"/configframe.htm", "/diagconfig.htm", "/configparam.htm"};

// The page's row, unless it would act on a form that may not act.
bool RunPageRow(const PageRow* rows, DiagRequest& request, FormUse use) {
    for (const PageRow* row = rows;; ++row)
        if (!row->page || request.Is(row->page))
            return (use == FormUse::Acts || !row->formActs) && row->handle(request);
}

bool IsActingPage(const DiagRequest& request) {
    for (const char* page : actingPages)
        if (request.Is(page))
            return true;
    return false;
}

// A request that may not act sees its page as if asked without a form: no
// field of the query or the body reaches a handler or a tag, whatever its
// name. A page that left out a query or a form says so at its top.
void MakePlainView(DiagRequest& request) {
    static char none[] = "";
    static char get[] = "GET";
    EXTENSION_CONTROL_BLOCK* ecb = request.ecb;
    if (!request.form.empty() || (ecb->lpszQueryString && *ecb->lpszQueryString) || ecb->cbTotalBytes)
        MarkQueryLeftOut(ecb);
    request.method = get;
    ecb->lpszMethod = get;
    request.form.clear();
    ecb->lpbData = reinterpret_cast<unsigned char*>(none);
    ecb->cbAvailable = ecb->cbTotalBytes = 0;
    ecb->lpszQueryString = none;
}

std::string Text(const char* text) { return text ? text : ""; }

// What only the administrator may ask, as its refusal tells it: a page of
// the engine's configuration or debug output or one that starts a
// program, any engine command of the request's own (an xmlCommand field:
// no page sends one for anyone else), or the stop of the server. Null for
// anything else.
const char* AsksForAdministrator(const DiagRequest& request) {
    for (const AdministratorPage& row : administratorPages)
        if (request.Is(row.page))
            return row.refused;
    const char* refused = nullptr;
    ForEachFormField(request.form, [&](const std::string& name, const std::string& value) {
        if (name == "xmlCommand" && !value.empty())
            refused = administratoronly::engineCommand;
        else if (!refused && request.Is("/exit.htm") && compare_nocase(name, "killDiags") == 0 && value == "1")
            refused = administratoronly::stop;
    });
    return refused;
}

// Copies "xml" over the control block's content type for ".xml" pages, when
// that text has room for it.
void MarkXmlContent(EXTENSION_CONTROL_BLOCK* ecb, const std::string& path) {
    std::string::size_type dot = path.rfind('.');
    if (!ecb->lpszContentType || dot == std::string::npos || compare_nocase(path.substr(dot), ".xml") != 0)
        return;
    if (std::strlen(ecb->lpszContentType) >= 3)
        std::memcpy(ecb->lpszContentType, "xml", 4);
}

long IdentificationPercent() {
    return std::strtol(DiagVekServer::IDObject.Get().GetAttributeValue(xmldef::percentComplete, "0").c_str(), nullptr,
                       10);
}

bool IsConfigurationPage(const DiagRequest& request) {
    for (const char* page : configurationPages)
        if (request.Is(page))
            return true;
    return false;
}

void RefreshIdentification() {
    if (DiagVekServer::surveyOnlyEnvior) {
        DiagVekServer::IDObject.Edit().LoadFromFile("idobject.xml");
    } else if (engineInitialized) {
        ExecuteDiagCommand("<diagID/>");
        DiagVekServer::IDObject = XmlObject(DiagVekServer::XmlCommandResult);
    }
}

// The header page's links to the server's own pages: the form tag that the
// template names, and the text's key in the catalogs.
struct HeaderText {
    const char* tag;
    const char* key;
};
const HeaderText headerTexts[] = {
    {"OptionsLinkText", "Options"},
    {"LogOutLinkText", "Log out"},
    {"LocalAccessText", "Local access needs no login"},
};

// The header's link texts, translated, for its template: a form tag holds
// text that is expanded as a template again, so it goes escaped.
void SetHeaderTexts(EXTENSION_CONTROL_BLOCK* ecb) {
    for (const HeaderText& row : headerTexts) {
        std::string text = HtmlEscape(Translate(row.key).c_str());
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SET_FORM_TAG, const_cast<char*>(row.tag), nullptr,
                                   reinterpret_cast<uint32_t*>(&text[0]));
    }
}

void SendTemplate(EXTENSION_CONTROL_BLOCK* ecb, const std::string& path) {
    std::string page = path;
    uint32_t length = static_cast<uint32_t>(page.size());
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_GENERIC_FORM, const_cast<TagEntry*>(DiagVekServer::Tags),
                               &length, reinterpret_cast<uint32_t*>(&page[0]));
}

// "/diagnostics" without its slash names the start page, whose relative
// addresses would then resolve against "/": the browser is sent to
// "/diagnostics/" instead, with the query only for a request that may act
// itself: a redirect hands no acting query on. A request that may not act
// is sent there with the marker in place of its query, so that the start
// page says what it left out (TakeQueryLeftOutMarker). True when it was.
bool RedirectedToDirectory(EXTENSION_CONTROL_BLOCK* ecb) {
    std::string method = Text(ecb->lpszMethod);
    if (!ecb->lpszPathInfo || compare_nocase(ecb->lpszPathInfo, DiagnosticsUrlBase) != 0 ||
        (compare_nocase(method, "GET") != 0 && compare_nocase(method, "HEAD") != 0))
        return false;
    std::string location = std::string(DiagnosticsUrlBase) + "/";
    if (ecb->lpszQueryString && *ecb->lpszQueryString)
        location += std::string("?") + (RequestMayAct(ecb) ? ecb->lpszQueryString : QueryLeftOutMarker);
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, &location[0], nullptr, nullptr);
    return true;
}

// A query that is the redirect's marker alone (RedirectedToDirectory) asks
// for nothing: it is taken off, whoever sent it, and the page says that the
// address before the redirect had its query left out.
void TakeQueryLeftOutMarker(EXTENSION_CONTROL_BLOCK* ecb) {
    static char none[] = "";
    if (!ecb->lpszQueryString || compare_nocase(ecb->lpszQueryString, QueryLeftOutMarker) != 0)
        return;
    MarkQueryLeftOut(ecb);
    ecb->lpszQueryString = none;
}

// The fields that name a file to save: the pages' own save, the save-as
// form, the script editor's project and the survey's saved captures.
const char* const saveNameFields[] = {xmldef::saveAs, xmldef::saAs, "fileName", xmldef::path};

// A save name whose decoding holds a control byte (a NUL would cut it short
// of what was asked) is refused before any page acts, with the bad-name
// message.
void RefuseControlBytesInSaveNames(EXTENSION_CONTROL_BLOCK* ecb) {
    const char* texts[] = {ecb->lpszQueryString, reinterpret_cast<const char*>(ecb->lpbData)};
    for (const char* text : texts)
        ForEachFormField(Text(text), [](const std::string& name, const std::string& value) {
            for (const char* field : saveNameFields)
                if (compare_nocase(name, field) == 0 && std::any_of(value.begin(), value.end(), [](char c) {
                        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                    }))
                    throw JvrError(Translate("Bad filename format"),
                                   Translate("A file name holds no control character."));
        });
}

// Pages whose POST looks for or writes files on the server: only a local
// administrator's.
const char* const localAdministratorPosts[] = {"/filesave.htm", "/reportticket.htm"};

bool IsLocalAdministratorPost(const DiagRequest& request) {
    if (compare_nocase(request.method, "POST") != 0)
        return false;
    for (const char* page : localAdministratorPosts)
        if (request.Is(page))
            return true;
    return false;
}

// Saving the chosen surveys writes a file where the form names, deleting
// them removes files of the server.
bool WritesSavedSurveys(const DiagRequest& request) {
    if (compare_nocase(request.method, "POST") != 0 || !request.Is("/survey.htm"))
        return false;
    // Read without ParseFormData, whose fields act as they are parsed.
    bool writes = false;
    ForEachFormField(request.form, [&writes](const std::string& name, const std::string& value) {
        writes = writes || (compare_nocase(name, "manageAction") == 0 && (value == "save" || value == "delete"));
    });
    return writes;
}

// A page that saves itself reads "saveAs" from the query or the form alike.
bool SavesPage(const DiagRequest& request) {
    bool saves = false;
    for (const std::string& text : {Text(request.ecb->lpszQueryString), request.form})
        ForEachFormField(text, [&saves](const std::string& name, const std::string& value) {
            saves = saves || (compare_nocase(name, xmldef::saveAs) == 0 && !value.empty());
        });
    return saves;
}

// The configuration record's "Save Current Configuration" writes a dated
// file into the program's directory: a save on the server like the others.
bool SavesConfigRecord(const DiagRequest& request) {
    if (!request.Is("/configrecordheader.htm"))
        return false;
    bool saves = false;
    for (const std::string& text : {Text(request.ecb->lpszQueryString), request.form})
        ForEachFormField(text, [&saves](const std::string& name, const std::string& value) {
            saves = saves || (name == "saveConfig" && value == "1");
        });
    return saves;
}

// Every refusal a request can meet, decided before any row, tag or engine
// command acts and before the request takes its turn, so that a refused
// request changes nothing: a save name with a control byte, another
// site's request (the fixed addresses that act refuse it, any other page
// is its plain view), what only the administrator may ask, and what only a
// local administrator may do (look for or write files on the server). A
// request that saves its page saves it as it stands: its form acts on
// nothing else. The status page and the survey page tell their own
// refusals on their pages. Raises the refusal; returns what the form may do.
FormUse DecideBeforeActing(DiagRequest& request) {
    EXTENSION_CONTROL_BLOCK* ecb = request.ecb;
    RefuseControlBytesInSaveNames(ecb);
    if (!RequestMayAct(ecb)) {
        if (IsActingPage(request))
            throw CrossSiteRequest();
        MakePlainView(request);
    }
    if (!RequestHasAdministratorRights(ecb))
        if (const char* refused = AsksForAdministrator(request))
            throw NotAdministrator{refused};
    bool local = RequestIsLocalAdministrator(ecb);
    if ((IsLocalAdministratorPost(request) || SavesConfigRecord(request)) && !local)
        throw NotLocalAdministrator();
    if (SavesPage(request)) {
        if (!local && !request.Is("/status.htm"))
            throw NotLocalAdministrator();
        return FormUse::SavesOnly;
    }
    if (WritesSavedSurveys(request) && !local)
        return FormUse::SaveRefused;
    return FormUse::Acts;
}

void Dispatch(EXTENSION_CONTROL_BLOCK* ecb) {
    if (RedirectedToDirectory(ecb))
        return;
    TakeQueryLeftOutMarker(ecb);
    DiagRequest request{ecb,
                        Text(ecb->lpszMethod),
                        Text(ecb->lpszPathTranslated),
                        PageName(Text(ecb->lpszPathTranslated)),
                        Text(reinterpret_cast<const char*>(ecb->lpbData)),
                        XmlObject(),
                        nullptr,
                        nullptr,
                        std::nullopt};
    FormUse use = DecideBeforeActing(request);

    MutexLock lock(diagWEXOMutex, DiagMutexTries, __LINE__);
    request.lock = &lock;
    AdministratorRequestScope rights(RequestHasAdministratorRights(ecb));
    request.rights = &rights;
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_GET_CLIENT_ADDRESS, nullptr, nullptr, &clientAddress);
    MarkXmlContent(ecb, request.path);

    if (use == FormUse::SaveRefused)
        writeFailed = SurveyWriteRefused;
    bool post = compare_nocase(request.method, "POST") == 0;
    if (RunPageRow(post ? postRows : otherRows, request, use))
        return;

    if (request.formData.GetAttributeValue(xmldef::rediscover) == "1") {
        DiagVekServer::IDObject = XmlObject();
        KeepHeaderReturn(request.formData.GetAttributeValue(xmldef::currentTab),
                         request.formData.GetAttributeValue(xmldef::mostRecentMenu));
    }

    if (request.Is("/surveysnapshot.xml")) {
        request.Unlock();
        SendPage(ecb, "<!.SurveySnapshot>");
        return;
    }

    if (request.Is("/testmenu.htm")) {
        ExecuteDiagCommand("<diagJobStatus/>");
        XmlObject status(DiagVekServer::XmlCommandResult);
        if (status.GetAttributeValue(xmldef::currentState) == "running") {
            SendPage(ecb, StatusRedirectPage());
            return;
        }
    }

    if (request.page.find(".htm") != std::string::npos && !request.Is("/exit.htm")) {
        long percent = IdentificationPercent();
        if (percent <= 99 && !IsConfigurationPage(request)) {
            std::string page = LoadingPage(percent,
                                           DiagVekServer::IDObject.Get().GetAttributeValue(xmldef::currentComponent),
                                           quillonLanguage, DiagVekServer::Language);
            RefreshIdentification();
            SendPage(ecb, page);
            return;
        }
    }

    if (request.Is("/diagstart.htm")) {
        SendPage(ecb, DiagStartPage());
        return;
    }
    if (request.Is("/header.htm"))
        SetHeaderTexts(ecb);
    SendTemplate(ecb, request.path);
}

void SendErrorPage(EXTENSION_CONTROL_BLOCK* ecb, const std::vector<std::string>& lines) {
    SendPage(ecb, ErrorPage(lines));
}

// A refusal (403): its reason goes into the server's status page, which
// answers in place of the page, and the page carries it as well.
void RefuseWith(EXTENSION_CONTROL_BLOCK* ecb, const std::string& reason, const std::string& page) {
    ecb->dwHttpStatusCode = 403;
    SetStatusPageText(ecb, "<p><b>" + HtmlEscape(reason.c_str()) + "</b></p>");
    SendPage(ecb, page);
}

// An act that could not be stored (a full disk): the error page with the
// file and its cause, under an error status (503, as the server answers
// settings it could not store), whose status page carries the same lines.
void AnswerNotStored(EXTENSION_CONTROL_BLOCK* ecb, const std::vector<std::string>& lines) {
    ecb->dwHttpStatusCode = 503;
    std::string text;
    for (const std::string& line : lines)
        text += "<p><b>" + HtmlEscape(line.c_str()) + "</b></p>";
    SetStatusPageText(ecb, text);
    SendErrorPage(ecb, lines);
}

}  // namespace

extern "C" uint32_t HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!ecb)
        return HSE_STATUS_SUCCESS;
    try {
        try {
            Dispatch(ecb);
        } catch (const CrossSiteRequest&) {
            std::string cause = RefusalCauseOf(ecb);
            RefuseWith(ecb, RefusedRequestText(cause), RefusedRequestPage(cause));
        } catch (const NotLocalAdministrator&) {
            RefuseWith(ecb, LocalAdministratorOnlyText(), LocalAdministratorOnlyPage());
        } catch (const NotAdministrator& refusal) {
            RefuseWith(ecb, Translate(refusal.refused), AdministratorOnlyPage(refusal.refused));
        } catch (const JvrError& error) {
            if (error.GetCaption() == schedname::logWriteFailure)
                AnswerNotStored(ecb, {error.GetCaption(), error.GetDetails()});
            else
                SendErrorPage(ecb, {error.GetCaption(), error.GetDetails()});
        } catch (const std::bad_alloc&) {
            // Under a limit of its address space (ulimit -v) a request may
            // find no memory; the server goes on with the next.
            SendErrorPage(ecb, {"No memory is left", "The server found no memory for this request."});
        } catch (const std::exception& error) {
            SendErrorPage(ecb, {error.what()});
        } catch (...) {
            SendErrorPage(ecb, {"Unexpected error"});
        }
    } catch (...) {
        // Not even the error page could be made; the server answers the
        // request as it stands.
    }
    return HSE_STATUS_SUCCESS;
}
