// The string, variable and function tags: short values of the server
// instance, the request and its session, the access switches, the address
// ranges and the trust list, and changes to the reply's headers; with the
// proxy settings' text values that the CIM-XML handler reports.
#include "webserver/services/tags/SystemTags.h"

#include "webserver/core/AclFile.h"
#include "webserver/core/EventLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpReply.h"
#include "webserver/services/users/HttpSessions.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/core/MemoryPoolLayout.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/PoolText.h"
#include "webserver/services/users/SecurityTokens.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/tls/TrustedCertificate.h"
#include "webserver/services/users/UserAccounts.h"
#include "webserver/core/UserOptions.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

// Label passed with __LINE__ to the memory pool and critical section calls made below.
const char* const tag = "stringtags";

// Writes the documentation text for argument -1; true when it did (or
// when there is nothing to write with).
bool Documented(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument, const char* text) {
    // Reporting a missing writer as handled lets callers skip their own output without testing the
    // writer themselves. After a false result the writer is known to be non-null.
    if (!writer)
        return true;
    if (argument != TagDocumentation)
        return false;
    writer(ecb, "%s", text);
    return true;
}

// A text of the request or the working set, written as it stands or
// HTML-escaped.
int WriteText(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument, const char* doc, const char* text) {
    // A null text is written as an empty string, because passing null to a "%s" format is
    // undefined.
    if (!Documented(ecb, writer, argument, doc))
        writer(ecb, "%s", text ? text : "");
    return 1;
}
int WriteEscaped(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument, const char* doc, const char* text) {
    // The escaping runs before WriteText looks at the argument, so it is done even when the
    // documentation text is written instead. The temporary string lives until WriteText returns,
    // which keeps the c_str() pointer valid.
    return WriteText(ecb, writer, argument, doc, HtmlEscape(text).c_str());
}
int WriteNumber(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument, const char* doc, int value) {
    if (!Documented(ecb, writer, argument, doc))
        writer(ecb, "%d", value);
    return 1;
}

// Reads a fixed-size character field that may fill its array with no terminator: strnlen stops at
// the array's end. Pass the array's sizeof, not that of a pointer.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// An option can be stored either way round. With Sense 1 it is on when its bit is set, with any
// other Sense it is on when the bit is clear. For example Bit 4 and word 6 give on for Sense 1 and
// off for Sense 0.
bool OptionOn(const OptionBitRow& row, uint32_t word) {
    bool set = (word & row.Bit) != 0;
    return row.Sense == 1 ? set : !set;
}

// The option of that whole name (case ignored) in the server's option
// table, then the logging table: 1 on, 0 off, -1 in neither.
int NamedOption(const WorkingSet* ws, const char* name) {
    // Both tables end with a row whose Keyword is null. A keyword present in both is answered from
    // this first one, against the working set's Flags. The logging word is fetched only when a
    // logging keyword matches.
    for (const OptionBitRow* row = OptionBitTable; row->Keyword; ++row)
        if (strcasecmp(row->Keyword, name) == 0)
            return OptionOn(*row, ws->Flags);
    for (const OptionBitRow* row = LoggingTable; row->Keyword; ++row)
        if (strcasecmp(row->Keyword, name) == 0)
            return OptionOn(*row, TzkWexoGetLoggingWord());
    // Callers compare the result with 1, so an unknown name reads the same as an option that is
    // off.
    return -1;
}

// This flag works in reverse: a set WsOptionAnonymousAccess bit means anonymous access is off.
// Testing the bit directly elsewhere would turn the answer round.
bool AnonymousOn(const WorkingSet* ws) { return (ws->Flags & WsOptionAnonymousAccess) == 0; }
bool LocalAccessEnabled(const WorkingSet* ws) { return (ws->Flags & WsOptionLocalAccessEnabled) != 0; }
// Tells the two kinds of local access apart: bit set means anonymous, bit clear means
// administrator. It says nothing about whether local access is enabled, which LocalAccessEnabled
// answers from another bit.
bool LocalAccessAnonymous(const WorkingSet* ws) { return (ws->Flags & WsLocalAccessNotAdministrator) != 0; }

// Only the prefix's length is compared, so longer names match too: "IPRestrictionX" starts with
// "IPRestriction". A text shorter than the prefix fails at its terminator.
bool StartsWith(const char* text, const char* prefix, bool ignoreCase) {
    size_t length = std::strlen(prefix);
    return ignoreCase ? strncasecmp(text, prefix, length) == 0 : std::strncmp(text, prefix, length) == 0;
}

// The user record takes precedence over the session, and a request with neither gives an empty
// name. AccountGroup follows the same order, so name and group come from the same source. The
// request itself must not be null.
const char* AccountName(const HTTPRequest* request) {
    if (request->User)
        return request->User->UserName;
    return request->Session ? request->Session->UserName : "";
}
const char* AccountGroup(const HTTPRequest* request) {
    if (request->User)
        return request->User->UserGroup;
    return request->Session ? request->Session->Group : "";
}

// The text for a single-quoted JavaScript string inside an HTML attribute.
std::string QuotedScriptAttribute(const char* text) {
    std::string script;
    for (const char* p = text ? text : ""; *p; ++p) {
        // A backslash goes before each backslash and single quote, so neither can end or alter the
        // script string: it's becomes it\'s.
        if (*p == '\\' || *p == '\'')
            script += '\\';
        // A raw line break is not allowed inside a quoted JavaScript string, so both line-end
        // characters are dropped.
        if (*p == '\r' || *p == '\n')
            continue;
        script += *p;
    }
    // HTML escaping comes last because the browser undoes it first, before the script is parsed.
    // In the other order, an entity for a quote would turn back into a bare quote inside the
    // script string.
    return HtmlEscape(script.c_str());
}

// The bytes the server holds at `data`, at most `wanted`: a pool block's
// size, else up to the text's end.
size_t HeldBytes(const unsigned char* data, size_t wanted) {
    if (!data)
        return wanted;
    // For a pool block the MemoryBlock header lies directly before the data, so stepping back one
    // header reaches its size. With 100 bytes wanted and a block of 64 the result is 64. The
    // header may be read only after TzkWexoCheckMemory has accepted the pointer.
    if (TzkWexoCheckMemory(data, tag, __LINE__)) {
        const MemoryBlock* block = reinterpret_cast<const MemoryBlock*>(data) - 1;
        return wanted < block->size ? wanted : block->size;
    }
    // Data outside the pool has no recorded size, so it is taken as text and counted up to its
    // first zero byte, or to `wanted` if none comes earlier.
    return strnlen(reinterpret_cast<const char*>(data), wanted);
}

// Removes control characters, characters above 126 and the URL's
// forbidden ones (class 1 also "#" and "\").
void Filter(std::string* text, int filterClass) {
    // FilterCharacters edits a zero-terminated buffer in place, so the text is copied out with a
    // terminator added. Copying back stops at the first zero byte, which also shortens the string
    // to what the filter left.
    std::vector<char> buffer(text->begin(), text->end());
    buffer.push_back('\0');
    FilterCharacters(buffer.data(), filterClass);
    *text = buffer.data();
}

// An address or query for an attribute of either quoting: the filter
// leaves no double quote, '<' or '>', and a single quote goes as "%27",
// which the login decodes back.
void WriteAddressText(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const char* text) {
    // The text must be non-null and already filtered, since only the single quote is handled here.
    // For example a?b='c' is written as a?b=%27c%27.
    std::string out;
    for (const char* c = text; *c; ++c)
        out += *c == '\'' ? std::string("%27") : std::string(1, *c);
    // The result contains percent signs, so it has to be passed as an argument of "%s" and never
    // as the format itself.
    writer(ecb, "%s", out.c_str());
}

// Undoes two layers of URL encoding on a copy, leaving the caller's text unchanged: "%2527"
// becomes "%27" and then a single quote. The +1 copies the terminator that the in-place decoder
// needs. The text must not be null.
std::string DecodedTwice(const char* text) {
    std::vector<char> buffer(text, text + std::strlen(text) + 1);
    UrlDecode(buffer.data(), "");
    UrlDecode(buffer.data(), "");
    return buffer.data();
}

// Shared body of the six address range tags. `include` picks the list and `group` the user type
// within it. The group is not range-checked here, because those tags pass fixed UserType
// constants.
int RangeTag(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument, int group, int include) {
    HTTPRequest* request = TagRequest(ecb);
    if (Documented(ecb, writer, argument, "</pre> Returns the IP range list.<pre>") || !request)
        return 1;
    std::string text;
    FormatAddressRanges(&request->ws->IPRanges[include ? IPRangeInclude : IPRangeExclude][group], &text);
    writer(ecb, "%s", text.c_str());
    return 1;
}

// Any existing entry of that name counts, a directory included, because stat only has to succeed.
// The name goes into the path as it stands, so callers pass fixed file names.
bool HomePageFileExists(const WorkingSet* ws, const char* name) {
    std::string path = std::string(ws->StartupInfo ? ws->StartupInfo->WBEMDirectory : "") + "/homepage/" + name;
    struct stat information;
    return stat(path.c_str(), &information) == 0;
}

// A reply header text: one line, nothing else.
bool OneLine(const char* text) { return text && *text && !std::strpbrk(text, "\r\n"); }

}  // namespace

// Unlike Documented, this also writes the documentation when the tag was given without an
// argument. A false result therefore tells the caller that both the writer and
// TagArgumentText(ecb) are non-null, and the handlers below compare the argument without a further
// test.
bool ArgumentDocumented(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument, const char* documentation) {
    if (!writer)
        return true;
    if (argument != TagDocumentation && TagArgumentText(ecb))
        return false;
    writer(ecb, "%s", documentation);
    return true;
}

int VariablesProxyConfiguration(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    // The return value differs from the string tags: 1 only for a documentation call, and 0 both
    // after writing the variable and when there is no writer.
    if (Documented(ecb, writer, argument,
                   "</pre> Creates a JavaScript variable called <b>ProxyConfigurationLoginRequired</b>, with a value "
                   "of; 'yes' or 'no'\r\n<pre>"))
        return argument == TagDocumentation ? 1 : 0;
    // The answer is the reverse of anonymous access: when that is on, no login is required and the
    // variable is "no".
    if (request)
        writer(ecb, "var ProxyConfigurationLoginRequired = \"%s\";\r\n", AnonymousOn(request->ws) ? "no" : "yes");
    return 0;
}

int StringUserCookie(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    return WriteEscaped(ecb, writer, argument, "</pre> Returns the cookie received with a request.<pre>",
                        request ? request->Cookie : nullptr);
}

int StringSessionKey(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (Documented(ecb, writer, argument, "</pre> Returns the session key associated with a request.<pre>") || !request)
        return 1;
    // At most the first 255 characters of the built cookie are written. An empty cookie is fine
    // too, since substr from position 0 is valid on an empty string.
    writer(ecb, "%s", BuildUserCookie(request).substr(0, 255).c_str());
    return 1;
}

int StringResponseCookie(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    return WriteText(ecb, writer, argument, "</pre> Returns the cookie to be returned with a request.<pre>",
                     request ? request->SetCookieText : nullptr);
}

int StringSystemName(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    // SystemName is a fixed array, hence the bounded copy. The local string also keeps the text
    // alive until WriteEscaped has finished.
    std::string name = request ? Field(request->ws->SystemName, sizeof request->ws->SystemName) : "";
    return WriteEscaped(ecb, writer, argument, "</pre> Returns the system name.<pre>", name.c_str());
}

// The argument is ignored, so a documentation call gets the notice itself.
int StringCopyrightNotice(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    if (writer)
        writer(ecb, "%s", "&copy; The sentrid developers. All rights reserved.");
    return 1;
}

int StringIsapiAlias(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    return WriteEscaped(ecb, writer, argument, "</pre> Returns the extension name.<pre>",
                        request && request->Extension ? request->Extension->Name : nullptr);
}

int StringWQTrustList(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (Documented(ecb, writer, argument, "</pre> Returns the management server trust list.<pre>"))
        return 1;
    // Each link of the chain may be missing: no request, no agent configuration or no certificates
    // all lead to the return of 0 with nothing written.
    const AgentRecord* agent = request ? request->ws->AgentConfiguration : nullptr;
    const TrustedCertificate* list = agent ? agent->TrustedCertificates : nullptr;
    if (!list)
        return 0;
    std::string text = "<font size=2 face=Arial><i><u>Trusted Certificates List:</u></i><table>";
    // The request cannot be null here, because a non-null list was reached through it. The account
    // name, not its group, is compared with AdministratorGroup, ignoring case; other accounts see
    // the common names without the links.
    bool administrator = strcasecmp(AccountName(request), AdministratorGroup) == 0;
    for (const TrustedCertificate* entry = list; entry; entry = entry->Next) {
        // The same path is needed in two forms: HTML-escaped for the title attribute and
        // URL-encoded for the link queries. The common name is likewise escaped for display, and
        // passed through QuotedScriptAttribute for the confirm text, which sits in a script string
        // inside an attribute.
        std::string path = HtmlEscape(entry->Path);
        std::string query = UrlQueryText(entry->Path);
        std::string name = HtmlEscape(entry->CommonName);
        if (administrator)
            text +=
                "<tr><td>&#160&#160&#160&#160&#160&#160&#160&#160&#160&#160&#160&#160</td><td><font size=2 "
                "face=Arial><b title=\"" +
                path + "\">" + name +
                "</b></td><td><font size=2 face=Arial>&#160&#160<A HREF='proxy/WQCert.htm?ViewCertFile=" + query +
                "'>View Cert</A></td><td><font size=2 face=Arial>&#160<A "
                "HREF='proxy/WQCert.htm?RemoveCertFile=" +
                query + "'onclick=\"return confirm('Remove " + QuotedScriptAttribute(entry->CommonName) +
                " from the Trusted Certificates List?')\">Remove Cert</A></font></td></tr>";
        else
            text += "<tr><td>&#160&#160&#160&#160&#160&#160&#160 " + name + "&#160</td></tr>";
    }
    text += "</font></table>";
    // The table is collected in one string and written once, after the whole list has been walked.
    writer(ecb, "%s", text.c_str());
    return 1;
}

int StringUserAccountName(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    return WriteEscaped(ecb, writer, argument, "</pre> Returns the account name.<pre>",
                        request ? AccountName(request) : nullptr);
}

int StringUserAccountGroup(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    return WriteEscaped(ecb, writer, argument, "</pre> Returns the account group.<pre>",
                        request ? AccountGroup(request) : nullptr);
}

int StringRedirectUrl(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (Documented(ecb, writer, argument,
                   "</pre>Returns the redirect URL information if the request has been redirected via an HTTP "
                   "status redirection.<pre>") ||
        !request)
        return 1;
    std::string text;
    // A recorded redirect address takes precedence; without one the request's own full URI is
    // used. The first is decoded in the request's buffer, the second through DecodedTwice on a
    // copy, so FullUri keeps its value.
    if (request->RedirectUrl) {
        // The recorded text is decoded where it is kept.
        char* start = request->RedirectUrl;
        // Slashes at the front are skipped, so "/login.htm" is written as "login.htm". Only the
        // local pointer moves; RedirectUrl still points to the start of its buffer.
        while (*start == '/')
            ++start;
        UrlDecode(start, "");
        UrlDecode(start, "");
        text = start;
    } else {
        const char* start = request->FullUri ? request->FullUri : "";
        while (*start == '/')
            ++start;
        text = DecodedTwice(start);
    }
    // Filtering has to follow the decoding, because encoded characters only show up then: "%253C"
    // turns into "%3C" and then into "<", which the filter can remove. WriteAddressText depends on
    // this filtered form.
    Filter(&text, 1);
    WriteAddressText(ecb, writer, text.c_str());
    return 1;
}

int StringRedirectQueryString(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (Documented(ecb, writer, argument,
                   "</pre>Returns the redirect URL query information if the request has been redirected via an "
                   "HTTP status redirection.<pre>") ||
        !request)
        return 1;
    // With no recorded query, one is made from the decoded request text and kept in
    // RedirectQueryString, allocated in the request's memory group. A later call for the same
    // request then finds it and takes the other branch.
    if (!request->RedirectQueryString) {
        std::string decoded = DecodedTwice(request->Request ? request->Request : "");
        int root = request->ws->MemoryRoot;
        TzkWexoAppendEncoded(&request->RedirectQueryString, decoded.c_str(), &root, &request->MemoryGroup, tag,
                             __LINE__);
    } else {
        UrlDecode(request->RedirectQueryString, "");
        UrlDecode(request->RedirectQueryString, "");
    }
    // The append above may have left the pointer null, for instance if it stored nothing, so it is
    // tested before the text is filtered and written.
    if (!request->RedirectQueryString)
        return 1;
    // Class 0 keeps "#" and "\", which class 1 removes from the redirect address. The stored query
    // is filtered in place, so later readers of this request see the filtered text.
    FilterCharacters(request->RedirectQueryString, 0);
    WriteAddressText(ecb, writer, request->RedirectQueryString);
    return 1;
}

int StringChecked(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    const char* name = TagArgumentText(ecb);
    if (ArgumentDocumented(ecb, writer, argument,
                           "</pre>&lt;!.StringChecked=[flag]&gt;<br>Returns whether the internal flag specified "
                           "is 'checked' or not.<pre>") ||
        !request)
        return 1;
    // The name is non-null from here on, as ArgumentDocumented returned false. The special names
    // are tested before the option tables, so a table keyword starting with one of these prefixes
    // would not be reached.
    WorkingSet* ws = request->ws;
    bool checked;
    // The TrustBy case compares the whole name with the current trust mode, so of several trust
    // choices on a page only the active one is checked. LocalAnonymous and LocalAdministrator are
    // opposites: exactly one of them is checked. An unknown name ends in NamedOption's -1 and
    // stays unchecked.
    if (strcasecmp(name, "ClientProxySet") == 0)
        checked = ws->ClientProxySet != 0;
    else if (StartsWith(name, "TrustBy", false))
        checked = strcasecmp(name, GetProcessOptionValues().TrustMode) == 0;
    else if (StartsWith(name, "IPRestriction", false))
        checked = ws->IPRestriction != 0;
    else if (StartsWith(name, "LocalAnonymous", true))
        checked = LocalAccessAnonymous(ws);
    else if (StartsWith(name, "LocalAdministrator", true))
        checked = !LocalAccessAnonymous(ws);
    else
        checked = NamedOption(ws, name) == 1;
    if (checked)
        writer(ecb, "%s", "checked");
    return 1;
}

int StringUserExpirationDays(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    return WriteNumber(ecb, writer, argument,
                       "</pre>Returns the expiration duration in days for user information.<pre>",
                       GetProcessOptionValues().UserExpiration);
}

int StringKeyExpirationMins(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    return WriteNumber(ecb, writer, argument,
                       "</pre>Returns the  expiration duration in mins for the STE and Single Login key.<pre>",
                       GetProcessOptionValues().KeyExpirationMins);
}

int StringWQNameList(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    // The list is written between double quotes with a space on either side, so a page using this
    // tag should not add quotes of its own.
    if (!Documented(ecb, writer, argument, "</pre>Returns the management server Name List.<pre>"))
        writer(ecb, " \"%s\" ", HtmlEscape(GetProcessOptionValues().WQNameList).c_str());
    return 1;
}

int StringDiscoveryInterval(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (Documented(ecb, writer, argument, "</pre>Returns the broadcast interval for Auto Discovery.<pre>") || !request)
        return 1;
    const WorkingSet* ws = request->ws;
    // The first adapter's interval stands for all of them. Without adapters or an interval array
    // the tag writes nothing, since element 0 would not exist.
    if (ws->AdapterCount > 0 && ws->DiscoveryInterval)
        writer(ecb, "%d", static_cast<int>(ws->DiscoveryInterval[0]));
    return 1;
}

int StringWorkingSet(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    const char* option = TagArgumentText(ecb);
    if (ArgumentDocumented(ecb, writer, argument,
                           "</pre>&lt;!.StringWorkingSet=[options]&gt; where [options] are;\r\n<ul>\r\n<li>Proxy"
                           "\r\n<li>WBEMPort\r\n<li>HTTPServerVersion\r\n<li>ConfigurationBase\r\n<li>ExtensionBase"
                           "\r\n<li>DefaultLanguage\r\n</ul>\r\n<pre>") ||
        !request)
        return 1;
    // One option is matched per call, ignoring case. An unknown option writes nothing and still
    // returns 1.
    WorkingSet* ws = request->ws;
    if (strcasecmp(option, "Proxy") == 0) {
        if (ws->ConfiguredProxy)
            writer(ecb, "%s", HtmlEscape(ws->ConfiguredProxy).c_str());
    } else if (strcasecmp(option, "WBEMPort") == 0) {
        writer(ecb, "%d", static_cast<int>(ws->WBEMPort));
    } else if (strcasecmp(option, "HTTPServerVersion") == 0) {
        // Versions 2, 1 and 0 give "2.1.0", with " (Pre-Release)" added while ReleaseFinal is
        // zero.
        writer(ecb, "%d.%d.%d%s", static_cast<int>(ws->MajorVersion), static_cast<int>(ws->MinorVersion),
               static_cast<int>(ws->Revision), ws->ReleaseFinal ? "" : " (Pre-Release)");
    } else if (strcasecmp(option, "ConfigurationBase") == 0) {
        writer(ecb, "%s", ws->StartupInfo ? ws->StartupInfo->WBEMDirectory : "");
    } else if (strcasecmp(option, "ExtensionBase") == 0) {
        writer(ecb, "%s", ws->StartupInfo ? ws->StartupInfo->ExtensionBase : "");
    } else if (strcasecmp(option, "DefaultLanguage") == 0) {
        writer(ecb, "%s", ws->DefaultLanguage ? ws->DefaultLanguage : "");
    }
    return 1;
}

int StringIsapiECB(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    const char* option = TagArgumentText(ecb);
    if (ArgumentDocumented(ecb, writer, argument,
                           "</pre>&lt;!.StringIsapiECB=[options]&gt; where [options] are;\r\n<ul>\r\n<li>lpszMethod\r\n"
                           "<li>lpszQueryString\r\n<li>lpszPathInfo\r\n<li>lpszPathTranslated\r\n<li>cbTotalBytes\r\n"
                           "<li>cbAvailable\r\n<li>lpszContentType\r\n<li>lpbData\r\n</ul>\r\n<pre>") ||
        !ecb)
        return 1;
    if (strcasecmp(option, "lpszMethod") == 0) {
        writer(ecb, "%s", HtmlEscape(ecb->lpszMethod).c_str());
    } else if (strcasecmp(option, "lpszQueryString") == 0) {
        writer(ecb, "%s", HtmlEscape(ecb->lpszQueryString).c_str());
    } else if (strcasecmp(option, "lpszContentType") == 0) {
        writer(ecb, "%s", HtmlEscape(ecb->lpszContentType).c_str());
    } else if (strcasecmp(option, "lpszPathInfo") == 0 || strcasecmp(option, "lpszPathTranslated") == 0) {
        char* path = strcasecmp(option, "lpszPathInfo") == 0 ? ecb->lpszPathInfo : ecb->lpszPathTranslated;
        // Backslashes are replaced in the control block's own text, not in a copy, so whatever
        // reads this path later in the request sees forward slashes. The loop tests the pointer as
        // well, since a path may be null.
        for (char* p = path; p && *p; ++p)
            if (*p == '\\')
                *p = '/';
        writer(ecb, "%s", HtmlEscape(path).c_str());
    } else if (strcasecmp(option, "cbTotalBytes") == 0) {
        writer(ecb, "%d", static_cast<int>(ecb->cbTotalBytes));
    } else if (strcasecmp(option, "cbAvailable") == 0) {
        writer(ecb, "%d", static_cast<int>(ecb->cbAvailable));
    } else if (strcasecmp(option, "lpbData") == 0) {
        // The heading gives the announced cbAvailable, while the dump covers only what HeldBytes
        // finds. With 4096 announced and a pool block of 1024, the heading says 4096 and 1024
        // bytes follow.
        writer(ecb, "lpbData (%d cbAvailable bytes)\r\n", static_cast<int>(ecb->cbAvailable));
        size_t size = HeldBytes(ecb->lpbData, ecb->cbAvailable);
        // Lines are numbered by their offset in the data: the server's
        // memory addresses stay with the server.
        WriteHexDumpLines(ecb, writer, ecb->lpbData, size, 0, false);
    }
    return 1;
}

int StringHttpRequest(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    const char* option = TagArgumentText(ecb);
    if (ArgumentDocumented(ecb, writer, argument,
                           "</pre>&lt;!.StringHttpRequest=[options]&gt; where [options] are;\r\n<ul>\r\n<li>UserId\r\n"
                           "<li>UserGroup\r\n<li>Url\r\n<li>StatusCode\r\n<li>StatusPhrase\r\n<li>Response\r\n"
                           "</ul>\r\n<pre>") ||
        !request)
        return 1;
    if (strcasecmp(option, "UserId") == 0) {
        // The id is written in hexadecimal with at least four digits: 26 becomes 001A.
        writer(ecb, "%04X", request->UserId);
    } else if (strcasecmp(option, "UserGroup") == 0) {
        writer(ecb, "%s", HtmlEscape(Field(request->UserGroup, sizeof request->UserGroup).c_str()).c_str());
    } else if (strcasecmp(option, "Url") == 0) {
        writer(ecb, "%s", HtmlEscape(request->FullUri).c_str());
    } else if (strcasecmp(option, "StatusCode") == 0) {
        writer(ecb, "%3d", static_cast<int>(request->StatusCode));
    } else if (strcasecmp(option, "StatusPhrase") == 0) {
        // The buffer starts out empty, so a status code that yields no text writes an empty
        // phrase. GetHttpStatusText is not told the size, so its texts must fit in 80 bytes with
        // the terminator.
        char phrase[80] = "";
        GetHttpStatusText(static_cast<int>(request->StatusCode), phrase);
        writer(ecb, "%s", phrase);
    } else if (strcasecmp(option, "Response") == 0) {
        if (request->Response)
            writer(ecb, "%s", request->Response);
    }
    return 1;
}

int StringLocalAccess(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (Documented(ecb, writer, argument,
                   "</pre>Returns the whether local administrator access is 'true' or 'false'.<pre>") ||
        !request)
        return 1;
    const char* version = FindHeaderValue(request->Headers, "Tresko-HTTPServerVersion");
    // A request counts as direct when the version header is missing or its leading number is 0. A
    // value of "2.5" reads as 2, so the tag then answers "false" even for a local administrator.
    bool direct = !version || std::atoi(version) == 0;
    writer(ecb, "%s", IsLocalAdministratorAccess(request) && direct ? "true" : "false");
    return 1;
}

int StringAnonymousOn(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (Documented(ecb, writer, argument,
                   "</pre>Returns the whether anonymous access is enabled as  'true' or 'false'.<pre>") ||
        !request)
        return 1;
    writer(ecb, "%s", AnonymousOn(request->ws) ? "true" : "false");
    return 1;
}

int StringLocalOn(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (Documented(ecb, writer, argument,
                   "</pre>Returns the whether local administrator access is 'true' or 'false'.<pre>") ||
        !request)
        return 1;
    // All three must hold: the option is enabled, this instance is the master and the client is
    // local. Unlike StringLocalAccess, this does not look at the version header.
    bool on = LocalAccessEnabled(request->ws) && IsMaster(request->ws) && IsLocalClient(request);
    writer(ecb, "%s", on ? "true" : "false");
    return 1;
}

int StringCheckSecurity(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    const char* name = TagArgumentText(ecb);
    if (!writer || !ecb)
        return 1;
    if (argument == TagDocumentation) {
        writer(ecb, "%s",
               "</pre>&lt;!.StringCheckSecurity=[property]&gt;where [property] is one of the valid security "
               "properties defined when the ISAPI extension was registered.<pre>");
        return 1;
    }
    // Here a missing property name writes nothing; the documentation appears only for the
    // documentation argument. The callback is tested because the host supplies it through the
    // control block.
    if (!name || !ecb->ServerSupportFunction)
        return 1;
    // Starting from 0 makes a callback that leaves the value alone come out as "NoPropertyFound".
    uint32_t rights = 0;
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_CHECK_SECURITY, const_cast<char*>(name), nullptr, &rights);
    const char* text = nullptr;
    // The top bit marks a property that was found, bit 0 allows reading and bit 1 writing. So
    // 0x80000003 is "ReadWrite" and 0x80000000 alone is "NoAccess". Any other value leaves the
    // text null and nothing is written.
    if (rights == 0)
        text = "NoPropertyFound";
    else if (rights == 0x80000003u)
        text = "ReadWrite";
    else if (rights == 0x80000001u)
        text = "ReadOnly";
    else if (rights == 0x80000002u)
        text = "WriteOnly";
    else if (rights == 0x80000000u)
        text = "NoAccess";
    if (text)
        writer(ecb, "%s", text);
    return 1;
}

int StringReleaseFreeMemoryMinutes(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    return WriteNumber(ecb, writer, argument,
                       "</pre>Returns the interval for releasing free memory pools back to the operating system.<pre>",
                       GetProcessOptionValues().ReleaseFreeMemoryMinutes);
}

// This and the next five tags differ only in the user type and in the last argument, where 0
// selects the exclude list and 1 the include list.
int StringAdminExclude(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    return RangeTag(ecb, writer, argument, UserTypeAdministrator, 0);
}
int StringOperatorExclude(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    return RangeTag(ecb, writer, argument, UserTypeOperator, 0);
}
int StringUserExclude(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    return RangeTag(ecb, writer, argument, UserTypeUser, 0);
}
int StringAdminInclude(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    return RangeTag(ecb, writer, argument, UserTypeAdministrator, 1);
}
int StringOperatorInclude(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    return RangeTag(ecb, writer, argument, UserTypeOperator, 1);
}
int StringUserInclude(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    return RangeTag(ecb, writer, argument, UserTypeUser, 1);
}

int StringAdminPasswordExists(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    HTTPRequest* request = TagRequest(ecb);
    if (!writer || !request)
        return 1;
    WorkingSet* ws = request->ws;
    bool exists = false;
    // The ACL table is walked under the working set's lock. The loop leaves by break, not by
    // return, so that the section is always ended, and the writer is called only after that.
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // A record with Size 0 ends the table. Only records with Flags 0 are considered, and the group
    // name is compared within its field's size because it may fill the field. The first match
    // decides: an empty hash means no password.
    for (const AclGroup* record = ws->AclTable; record && record->Size != 0; ++record)
        if (record->Flags == 0 && std::strncmp(record->Group, AdministratorGroup, sizeof record->Group) == 0) {
            exists = record->PasswordHash[0] != '\0';
            break;
        }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    writer(ecb, "%s", exists ? "true" : "false");
    return 1;
}

int StringWebHelpParams(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (Documented(ecb, writer, argument,
                   "</pre>Returns the applet parameters of the help viewer: its first tab and the merged "
                   "contents, index and search files that exist.<pre>") ||
        !request)
        return 1;
    bool contents = HomePageFileExists(request->ws, "tzkhelp.hhc");
    bool index = HomePageFileExists(request->ws, "tzkhelp.hhk");
    bool search = HomePageFileExists(request->ws, "tzkhelp.hhs");
    std::string text;
    // The first tab is the first file found in the order contents, index, search. With only the
    // index and search files present, the text has CurrentTab Index, then IndexFile, SearchFile
    // and ResourceFile. With none of them it is empty.
    if (contents)
        text += "<PARAM name=CurrentTab value=Contents>";
    else if (index)
        text += "<PARAM name=CurrentTab value=Index>";
    else if (search)
        text += "<PARAM name=CurrentTab value=Search>";
    if (contents)
        text += "<PARAM name=ContentsFile value=/tzkhelp.hhc>";
    if (index)
        text += "<PARAM name=IndexFile value=/tzkhelp.hhk>";
    if (search)
        text += "<PARAM name=SearchFile value=/tzkhelp.hhs>";
    if (contents || index || search)
        text += "<PARAM name=ResourceFile value=webhelp.res>";
    writer(ecb, "%s", text.c_str());
    return 1;
}

int StringOpenSSLVersion(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    return WriteText(ecb, writer, argument, "</pre> Returns the OpenSSL version.<pre>",
                     OpenSSL_version(OPENSSL_VERSION));
}

// Outside a documentation call this tag writes nothing to the page and does not need a writer: its
// effect is the header added to the request's reply.
int FunctionAddHeader(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (argument == TagDocumentation) {
        if (writer)
            writer(ecb, "%s",
                   "</pre>&lt;!.FunctionAddHeader=[header]&gt; Insert the specified header into the HTTP response "
                   "header stream.<pre>");
        return 1;
    }
    const char* header = TagArgumentText(ecb);
    // A missing, empty or multi-line argument is ignored without a message and the tag still
    // returns 1. A line break would end this header and begin another in the reply.
    if (request && OneLine(header)) {
        int root = request->ws->MemoryRoot;
        // The argument is passed as one complete header line, with null in the parameter before
        // it. The entry is tied to the request's memory group.
        TzkWexoAddHeaderToTable(request->Socket, &root, &request->MemoryGroup, &request->ReplyHeaders, nullptr, header);
    }
    return 1;
}

int FunctionContentType(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    const char* type = TagArgumentText(ecb);
    // Without a type, ArgumentDocumented writes the usage text. With one, the function goes on
    // even if there is no writer, since setting the type produces no output.
    if (!type || argument == TagDocumentation) {
        ArgumentDocumented(ecb, writer, argument,
                           "</pre>&lt;!.FunctionContentType=[mime type]&gt; This tag will modify the mime type for the "
                           "content being returned in the HTTP response.<pre>");
        return 1;
    }
    if (request && OneLine(type)) {
        int root = request->ws->MemoryRoot;
        // Replaces the request's content type with the tag's text, held in the request's memory
        // group. It has effect only if it runs before the reply's headers are made from that
        // field.
        TzkWexoSetString(&request->ContentType, type, &root, &request->MemoryGroup, tag, __LINE__);
    }
    return 1;
}

// The buffer must hold at least 256 bytes. It is emptied first, so a missing request or a group
// outside 0 to UserTypeCount - 1 gives an empty text. The caller's buffer is returned in every
// case, null included.
char* GetAddressRangeText(EXTENSION_CONTROL_BLOCK* ecb, int group, int include, char* buffer) {
    HTTPRequest* request = TagRequest(ecb);
    if (!buffer)
        return buffer;
    buffer[0] = '\0';
    if (!request || group < 0 || group >= UserTypeCount)
        return buffer;
    std::string text;
    FormatAddressRanges(&request->ws->IPRanges[include ? IPRangeInclude : IPRangeExclude][group], &text);
    // The separators are changed in the formatted copy only: "a;b" is returned as "a,b", while the
    // stored ranges and the StringAdminExclude family keep theirs.
    for (char& c : text)
        if (c == ';')
            c = ',';
    // A longer list is cut at 255 characters, which may fall in the middle of a range.
    std::snprintf(buffer, 256, "%s", text.c_str());
    return buffer;
}

// Answers one proxy setting by name as text. The buffer must hold at least 260 bytes, the largest
// limit used below. The tests run from the special names to the option tables, and the first match
// decides.
char* GetProxyPropertyText(EXTENSION_CONTROL_BLOCK* ecb, const char* name, char* buffer) {
    HTTPRequest* request = TagRequest(ecb);
    // Without a name or a request the buffer is returned untouched, so the caller should set it to
    // a known text beforehand.
    if (!buffer || !name || !request)
        return buffer;
    WorkingSet* ws = request->ws;
    static const char* const rangeNames[] = {"AdministratorIPExclude", "OperatorIPExclude", "UserIPExclude",
                                             "AdministratorIPInclude", "OperatorIPInclude", "UserIPInclude"};
    if (strcasecmp(name, "ClientProxySet") == 0) {
        std::strcpy(buffer, ws->ClientProxySet ? "true" : "false");
        return buffer;
    }
    // Same rule as in StringChecked: the full name must equal the current trust mode, ignoring
    // case, so the page and this text agree.
    if (StartsWith(name, "TrustBy", false)) {
        std::strcpy(buffer, strcasecmp(name, GetProcessOptionValues().TrustMode) == 0 ? "true" : "false");
        return buffer;
    }
    if (StartsWith(name, "IPRestriction", false)) {
        std::strcpy(buffer, ws->IPRestriction ? "true" : "false");
        return buffer;
    }
    if (StartsWith(name, "LocalAccessType", true)) {
        std::strcpy(buffer, LocalAccessAnonymous(ws) ? "Anonymous" : "Administrator");
        return buffer;
    }
    // The position in rangeNames gives both indexes: n % 3 is the group and n / 3 the list.
    // "OperatorIPInclude" is n = 4, so group 1 and include 1. The order of the names must
    // therefore match the UserType values, with the excludes first.
    for (int n = 0; n < 6; ++n)
        if (StartsWith(name, rangeNames[n], true))
            return GetAddressRangeText(ecb, n % 3, n / 3, buffer);
    if (StartsWith(name, "UserExpirationdays", true)) {
        std::snprintf(buffer, 260, "%d", GetProcessOptionValues().UserExpiration);
        return buffer;
    }
    // These three names are compared in full and with case, unlike the settings above.
    if (std::strcmp(name, AdministratorGroup) == 0 || std::strcmp(name, OperatorGroup) == 0 ||
        std::strcmp(name, UserGroupName) == 0) {
        // Password hashes go to administrators only.
        char hash[33];
        // The array takes 32 characters and a terminator. If the account is not an administrator
        // or no hash is found, the buffer stays as the caller passed it.
        if (IsAdministrator(request) && TzkWexoGetPasswordHash(request, name, hash))
            std::snprintf(buffer, 260, "%s", hash);
        return buffer;
    }
    // Every remaining name is looked up in the option tables, and an unknown one gives "false",
    // just like an option that is off.
    std::strcpy(buffer, NamedOption(ws, name) == 1 ? "true" : "false");
    return buffer;
}
