// The handlers behind the rows of SystemTagTable and what they share: the
// object tags that write server state as JavaScript, the string and
// function tags, the debug tags, and the text helpers that keep request
// text from breaking the script or the HTML it lands in.
#pragma once

#include "webserver/core/TagWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct EXTENSION_CONTROL_BLOCK;
struct HTTPRequest;
struct WorkingSet;

// Argument of a handler asking for its documentation text.
constexpr int TagDocumentation = -1;

// The text as the inside of a double-quoted JavaScript string: backslash,
// double quote, CR, LF and "<" escaped; none gives the empty text.
std::string ScriptString(const char* text);
// The same for the first `length` bytes (or fewer, up to a NUL).
std::string ScriptString(const char* text, size_t length);

// A JavaScript list object: its constructor lines, then one element per
// item, and the count line.
struct ScriptList {
    const char* Object;  // "ObjectDiscoveryData"
    const char* Array;   // "DiscoveryData"
    const char* Count;   // "DiscoveryDataCount"
    std::vector<const char*> Properties;
};
void WriteScriptConstructor(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const ScriptList& list);
// The values of one element or of a single object, already written as
// JavaScript values.
class ScriptValues {
public:
    ScriptValues& Number(long value);
    ScriptValues& Text(const char* text);
    ScriptValues& Text(const std::string& text) { return Text(text.c_str()); }
    const std::vector<std::string>& Values() const { return values_; }

private:
    std::vector<std::string> values_;
};
void WriteScriptElement(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const ScriptList& list, int index,
                        const ScriptValues& values);
void WriteScriptCount(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const ScriptList& list, int count);
// A single object: "function <Object>()", the properties, and
// "<variable> = new <Object>();".
void WriteScriptObject(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const char* object, const char* variable,
                       const std::vector<const char*>& properties, const ScriptValues& values);
// The documentation text of a single object.
void WriteScriptObjectDocumentation(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const char* variable,
                                    const std::vector<const char*>& properties);

// The request of a control block, and its working set.
HTTPRequest* TagRequest(EXTENSION_CONTROL_BLOCK* ecb);
// The tag argument of the markup being expanded, none without one.
const char* TagArgumentText(EXTENSION_CONTROL_BLOCK* ecb);

// Raises the working set's hold on the request lists (request threads that
// end wait while it is above 0); the new count, or 0 when the request is no
// live pool block and nothing was held.
int HoldRequestList(HTTPRequest* request);
// Lowers it again, not below 0.
void ReleaseRequestList(HTTPRequest* request);

// Finds "A HREF=" in an upper-case copy of the text (`copy`, as long as
// the text, is overwritten) and appends "ROOTUrl=" + the link + CR LF to
// out; appends nothing without a link.
void ExtractRootUrl(const char* text, char* copy, std::string* out);

// The text value of a proxy setting (into 260 bytes); the password hashes
// of the ACL users only for an administrator's request.
char* GetProxyPropertyText(EXTENSION_CONTROL_BLOCK* ecb, const char* name, char* buffer);
// The range set of the group (0 administrator, 1 operator, 2 user) and kind
// as text, "," between ranges, cut to 255 characters (into 256 bytes).
char* GetAddressRangeText(EXTENSION_CONTROL_BLOCK* ecb, int group, int include, char* buffer);

// Shows a ring file (the debug file, the event log) between "<PRE>" and
// "</PRE>", oldest text first, "<" and ">" escaped.
void WriteRingFileText(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const char* path);
// Dump lines of 16 bytes each: the address of the line's first byte
// (eight hexadecimal digits, sixteen when wide), the bytes in hexadecimal,
// and the bytes as characters ("." for one that is not printable),
// HTML-escaped. Without bytes every byte reads as 0xFF.
void WriteHexDumpLines(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const unsigned char* bytes, size_t size,
                       unsigned long base, bool wide);
// A handler that needs a tag argument: writes the documentation text for
// argument -1 or without an argument; true when it did (or when there is
// nothing to write with).
bool ArgumentDocumented(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument, const char* documentation);

// The event log of the instance: <base>/log/TZKWEXD.LOG.
std::string EventLogPath(const WorkingSet* ws);

// The handlers, one per row, in the table's order.
int ObjectIsapiECB(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ObjectHTTPRequest(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ObjectWorkingSet(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ObjectIsapiExtension(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ObjectDiscoveryData(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ObjectManagementServers(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ObjectConnectionData(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ObjectIsapiProperties(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ObjectWEXDProperties(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ObjectIsapiStatus(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ObjectIpAddresses(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int VariablesProxyConfiguration(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringUserCookie(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringSessionKey(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringResponseCookie(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringSystemName(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringCopyrightNotice(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringIsapiAlias(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringWQTrustList(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringUserAccountName(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringUserAccountGroup(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringRedirectUrl(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringRedirectQueryString(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringChecked(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringUserExpirationDays(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringKeyExpirationMins(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringWQNameList(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringDiscoveryInterval(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringWorkingSet(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringIsapiECB(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringHttpRequest(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringLocalAccess(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringAnonymousOn(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringLocalOn(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringCheckSecurity(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringReleaseFreeMemoryMinutes(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringAdminExclude(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringOperatorExclude(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringUserExclude(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringAdminInclude(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringOperatorInclude(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringUserInclude(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringAdminPasswordExists(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringWebHelpParams(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StringOpenSSLVersion(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int FunctionAddHeader(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int FunctionContentType(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int LogFileInformation(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int DebugFormAvailable(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int DebugFileInformation(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int DebugPoolInformation(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int DebugMemoryHexDump(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int DebugCategoriesForm(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int DebugAppletConsole(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int DebugActiveRequests(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int DebugMemoryObject(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int TableDisplayTags(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ObjectNavigationTag(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
