// The object tags: the server's state as JavaScript objects and arrays for
// the server's own pages (discovery data, management servers, connections,
// the working set, the request and its control block, the registered
// extensions with their properties and status entries, the addresses and
// the extensions' navigation data), and the hold on the request lists.
#include "webserver/services/tags/SystemTags.h"

#include "webserver/core/ConfigurationFile.h"
#include "webserver/core/DebugLog.h"
#include "webserver/roles/DiscoveryNotifier.h"
#include "webserver/core/ExtensionRegistry.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpReply.h"
#include "webserver/http/HttpText.h"
#include "webserver/services/ini/IniFiles.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/core/ManagementServer.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSPathRoot.h"
#include "webserver/os/OSSockets.h"
#include "webserver/roles/ServerConfiguration.h"
#include "webserver/core/ServerSecrets.h"
#include "webserver/core/SharedFileOpen.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/WorkingSet.h"
#include "webserver/services/pages/WorkingSetForm.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <strings.h>
#include <unistd.h>

namespace {

// Renders the server's state as JavaScript for its own pages. A list tag writes the constructor,
// then numbered elements and then the count; a single-object tag writes one object from a list of
// names and a list of values. Names and values are matched by position alone, so each ScriptValues
// chain has to change together with its list. With TagDocumentation these handlers stop after the
// constructor or write the object's documentation. HoldRequestList and ReleaseRequestList belong
// in pairs around a walk over the shared request and connection lists.
const char* const tag = "objecttags";

// One record of DISCOVER.DAT is a 4-byte address followed by the entry, 4 + 222 = 226 bytes.
// Entries are copied from the file as raw bytes, so a changed layout would misread the fields and
// shift each later record; the assertion stops the build in that case.
constexpr size_t DiscoveryRecordSize = 4 + sizeof(DiscoveryEntry);
static_assert(sizeof(DiscoveryEntry) == 222, "a discovery entry of the table and of DISCOVER.DAT");

// Null gives an empty text, so callers may pass optional fields directly.
std::string Slashes(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

// A fixed-size text field that may fill its whole buffer.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Zero stands for a time that was never set and gives the placeholder, as does a time that cannot
// be converted or formatted. 3600 with the format "%H:%M" gives 01:00.
std::string Utc(uint32_t seconds, const char* format, const char* none) {
    if (seconds == 0)
        return none;
    time_t t = seconds;
    struct tm fields;
    char buffer[64];
    if (!gmtime_r(&t, &fields) || std::strftime(buffer, sizeof buffer, format, &fields) == 0)
        return none;
    return buffer;
}

// Uses local time, unlike Utc. When the conversion fails the text stays empty.
std::string LongDate(time_t t) {
    struct tm fields;
    char buffer[80] = "";
    if (localtime_r(&t, &fields))
        FormatLongDate(&fields, buffer, sizeof buffer);
    return buffer;
}

std::string Dotted(uint32_t networkOrder) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&networkOrder);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text;
}

// The adapter's address as a word in network order.
uint32_t AdapterWord(const WorkingSet* ws, uint32_t adapter) {
    unsigned char address[4];
    AdapterAddress(ws, adapter, address);
    uint32_t word;
    // Copies the four bytes as they lie, which keeps the network order. Code that changes single
    // octets, as ObjectDiscoveryData does, depends on this.
    std::memcpy(&word, address, 4);
    return word;
}

// The first description entry's text, when it is the English one.
const char* EnglishContent(uint32_t count, const WEXOMessage* description) {
    // An entry without a language counts as English. The result points at the description's own
    // text and not at a copy, which ObjectIsapiExtension uses to rewrite it in place.
    if (count == 0 || !description || description->Size == 0 || !description->Content)
        return "";
    if (description->Language && strcasecmp(description->Language, "ENG") != 0)
        return "";
    return description->Content;
}

// The twelve names stand in the order in which DiscoveryValues appends its twelve values.
const ScriptList discoveryList = {"ObjectDiscoveryData",
                                  "DiscoveryData",
                                  "DiscoveryDataCount",
                                  {"Address", "Type", "Name", "Id", "Interval", "Update", "Broadcast", "Check",
                                   "Threshold", "State", "Master", "Reachable"}};

// The disabled bit is tested first and wins over the other two. After it, both bits together give
// 1 and AnnounceMayBeMaster alone gives 0; what remains is 3, including AnnounceIsMaster without
// AnnounceMayBeMaster.
int MasterOf(uint32_t flags) {
    if (flags & AnnounceMasterDisabled)
        return 2;
    if ((flags & AnnounceMayBeMaster) && (flags & AnnounceIsMaster))
        return 1;
    if (flags & AnnounceMayBeMaster)
        return 0;
    return 3;
}

ScriptValues DiscoveryValues(uint32_t address, const DiscoveryEntry& entry) {
    ScriptValues values;
    values.Number(static_cast<int32_t>(address))
        .Number(static_cast<int32_t>(entry.Flags))
        .Text(Field(entry.SystemName, sizeof entry.SystemName))
        .Text(Field(entry.DeviceId, sizeof entry.DeviceId))
        .Number(static_cast<int32_t>(entry.Interval))
        .Text(Utc(entry.StartTime, "%m/%d/%Y %H:%M", "--/--/---- --:--"))
        .Text(Utc(entry.LastSeen, "%H:%M", "--:--"))
        .Text(Utc(entry.LastCheck, "%H:%M", "--:--"))
        .Number(entry.MissLimit)
        .Number(static_cast<int8_t>(entry.State))
        .Number(MasterOf(entry.Flags))
        .Number(2);
    return values;
}

// ObjectManagementServers fills this list in two places, once for an adapter without servers and
// once per server. Both must supply eleven values in this order.
const ScriptList serverList = {"ObjectManagementServers",
                               "ManagementServers",
                               "ManagementServersCount",
                               {"Adapter", "Address", "Group", "HostName", "IpAddress", "IpPort", "Url", "Time",
                                "Status", "Registration", "Reachable"}};

// The state after "server=" in the registration text; empty without one or
// when it is 20 characters or longer.
std::string Registration(const char* text) {
    if (!text)
        return "";
    const char* at = nullptr;
    // Tries each position without regard to case, and the first match decides. From
    // "id=5;Server=active;next" the result is "active", as the value ends at the next semicolon or
    // at the end of the text.
    for (const char* p = text; *p; ++p)
        if (strncasecmp(p, "server=", 7) == 0) {
            at = p + 7;
            break;
        }
    if (!at)
        return "";
    size_t length = std::strcspn(at, ";");
    return length >= 20 ? std::string() : std::string(at, length);
}

// Request holds the socket number of the request being served and not the request itself; it is 0
// for a connection without one.
const ScriptList connectionList = {"ObjectConnectionData",
                                   "ConnectionData",
                                   "ConnectionDataCount",
                                   {"Address", "Port", "FirstConnection", "LastConnection", "Request", "Flags", "Url"}};

// Seventeen names for the seventeen values in ObjectWorkingSet; a name inserted in the middle
// without its value would shift all later properties.
const std::vector<const char*> workingSetProperties = {"Size",         "Name",
                                                       "MajorVersion", "MinorVersion",
                                                       "LastUser",     "ConfigurationId",
                                                       "Realm",        "DeviceId",
                                                       "SystemName",   "HostName",
                                                       "HostNetIp",    "WBEMPort",
                                                       "Port",         "DiscoveryInterval",
                                                       "ClientProxy",  "UserExpiration",
                                                       "Error"};

// Credentials keeps its place at the end although ObjectHTTPRequest fills it with an empty text,
// so that a page reading the property still finds it.
const std::vector<const char*> requestProperties = {"Size",        "KeepAlive",    "Error",           "DataInBuffer",
                                                    "DataInSize",  "Method",       "MajorVersion",    "MinorVersion",
                                                    "FullUri",     "CGIReference", "RequestType",     "RequestLength",
                                                    "RequestMode", "Request",      "IfModifiedSince", "Cookie",
                                                    "Credentials"};

const std::vector<const char*> controlBlockProperties = {"cbSize",       "dwVersion",          "dwHttpStatusCode",
                                                         "lpszLogData",  "lpszMethod",         "lpszQueryString",
                                                         "lpszPathInfo", "lpszPathTranslated", "cbTotalBytes",
                                                         "cbAvailable",  "lpszContentType"};

// BaseURL and MarketingName are not stored in the extension: ObjectIsapiExtension derives them
// from the description and the configuration file. IsapiVersion carries the description text of
// the version information.
const ScriptList extensionList = {"ObjectIsapiExtension",
                                  "IsapiExtension",
                                  "IsapiExtensionCount",
                                  {"Size", "Redirect", "Name", "File", "Script", "UrlBase", "Flags", "ExtensionId",
                                   "BaseURL", "MarketingName", "UsesCHP", "Description", "IsapiVersion"}};

// ReadAccess and WriteAccess are what the property declares; ReadAuthorized and WriteAuthorized
// are the answer to the security check for the current control block, as "yes" or "no".
const ScriptList propertyList = {"ObjectIsapiProperties",
                                 "IsapiProperties",
                                 "IsapiPropertiesCount",
                                 {"Extension", "Port", "Name", "Description", "ReadAccess", "ReadAuthorized",
                                  "WriteAccess", "WriteAuthorized"}};

const ScriptList statusList = {"ObjectIsapiStatus",
                               "IsapiStatus",
                               "IsapiStatusCount",
                               {"Name", "Description", "Condition", "Status"}};

const ScriptList addressList = {"ObjectIpAddresses", "NetworkIpAddresses", "NetworkIpAddressCount", {"Address"}};

// The link of the first "A HREF=" (found in the upper-case copy) at the
// same place of the text: quoted to the same quote, else to ">" or a blank.
bool RootLink(const char* text, char* copy, std::string* link) {
    // The caller's copy must hold the text and its ending zero. Converting byte by byte keeps both
    // texts the same length, so an offset found in the copy is valid in the original, whose upper
    // and lower case the link keeps.
    size_t length = std::strlen(text);
    for (size_t n = 0; n < length; ++n)
        copy[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[n])));
    copy[length] = '\0';
    const char* found = std::strstr(copy, "A HREF=");
    if (!found)
        return false;
    // 7 is the length of "A HREF=". Blanks and tabs between the equals sign and the link are
    // skipped.
    const char* p = text + (found - copy) + 7;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* end;
    // A quoted link may contain blanks and the other kind of quote. Without a closing quote it
    // runs to the end of the text. Unquoted, "/home/ target=x" gives "/home/".
    if (*p == '"' || *p == '\'') {
        char quote = *p++;
        end = std::strchr(p, quote);
        if (!end)
            end = p + std::strlen(p);
    } else {
        end = p + std::strcspn(p, "> \t");
    }
    link->assign(p, end - p);
    return true;
}

// The digits (at most 9) after the second ":" of the text, empty when it
// has fewer than two.
std::string PortAfterSecondColon(const char* text) {
    // In a full address the first colon follows the scheme and the second the host, so one that
    // ends in "host:8080/x" gives "8080". An address without a port has no second colon and gives
    // an empty text.
    const char* first = std::strchr(text, ':');
    const char* second = first ? std::strchr(first + 1, ':') : nullptr;
    if (!second)
        return "";
    std::string digits;
    // Nine digits always fit a 32-bit number. ObjectIsapiExtension also counts on this limit when
    // it writes the address over the description.
    for (const char* p = second + 1; std::isdigit(static_cast<unsigned char>(*p)) && digits.size() < 9; ++p)
        digits += *p;
    return digits;
}

// Holds copies of the fields, so that nothing points into the configuration buffer once
// ServerRecords has closed it.
struct ServerRecord {
    std::string Name;
    uint32_t Port;
    uint32_t ConfigurationId;
};

// The names of the server processes in the configuration file, in file
// order; read under critical section 4, which is left before anyone is
// asked.
std::vector<ServerRecord> ServerRecords(WorkingSet* ws) {
    std::vector<ServerRecord> records;
    // CloseConfiguration below has to run on every path, also when no buffer was loaded and the
    // list stays empty. The names go through Field because they may fill their buffer without an
    // ending zero.
    TzkWexoReadConfiguration(ws);
    const ConfigurationBuffer* buffer = ws->Configuration ? ws->Configuration->Buffer : nullptr;
    for (const ConfigurationRecordNode* node = buffer ? buffer->Records : nullptr; node; node = node->Next)
        records.push_back({Field(node->Record.WEXOName, sizeof node->Record.WEXOName), node->Record.Port,
                           node->Record.ConfigurationId});
    CloseConfiguration(ws);
    return records;
}

// Finds the server process behind an extension by its port and returns that process's name. The
// first record in file order that passes all tests wins; when none does, the extension's own name
// is the answer.
std::string MarketingName(WorkingSet* ws, const WEXOIsapiReference* extension,
                          const std::vector<ServerRecord>& records) {
    // A port text without leading digits becomes 0, and the loop then skips every record, so the
    // extension's own name is returned.
    unsigned port = static_cast<unsigned>(std::atoi(extension->HostInetPort));
    for (const ServerRecord& record : records) {
        if (record.Port != port || port == 0)
            continue;
        // This process knows itself by port and name together and needs no VerifyWithProxy call.
        // Any other process must confirm its name on the port first, since a record in the file
        // does not show that the process is running there.
        bool self = port == CurrentPort(ws) && ws->StartupInfo &&
                    record.Name == Field(ws->StartupInfo->WEXOName, sizeof ws->StartupInfo->WEXOName);
        if (!self && !VerifyWithProxy(ws, port, record.Name.c_str()))
            continue;
        // Tested last, so that the configuration file is consulted only for a process that has
        // been confirmed.
        if (IsapiInConfigurationFile(ws, record.ConfigurationId, extension))
            return record.Name;
    }
    return extension->Name;
}

// Takes the running element count and returns the new one, so that numbering goes on across
// extensions: after three properties of the first, the next extension starts at index 3. An
// extension without properties hands the count back unchanged.
int WriteProperties(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, WEXOIsapiReference* extension, int count) {
    if (!extension->Properties)
        return count;
    // The array has no stored length; an entry of size 0 ends it.
    for (const WEXOIsapiProperty* property = extension->Properties; property->Size != 0; ++property) {
        const WEXOMessage* description = property->DescriptionCount ? property->Description : nullptr;
        // A description in another language ends the walk over this extension, so the properties
        // after it are not written either. A missing description or language does not stop it.
        if (description && description->Size != 0 && description->Language &&
            strcasecmp(description->Language, "ENG") != 0)
            break;
        // The security check takes the name as colon, port, extension and property: port 80,
        // extension "/x" and property "p" give ":80/x/p".
        std::string name = std::string(":") + extension->HostInetPort + extension->Name + "/" +
                           (property->Name ? property->Name : "");
        // Starts at 0, so that without a support function, or when it stores nothing, both answers
        // are "no".
        uint32_t rights = 0;
        if (ecb->ServerSupportFunction)
            ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_CHECK_SECURITY, const_cast<char*>(name.c_str()), nullptr,
                                       &rights);
        // The top bit of the rights says whether the name was found. Without it the read bit (1)
        // and the write bit (2) are ignored.
        bool found = (rights & 0x80000000u) != 0;
        ScriptValues values;
        values.Text(extension->Name)
            .Text(extension->HostInetPort)
            .Text(property->Name)
            .Text(description && description->Size ? description->Content : "")
            .Number(property->ReadAccess)
            .Text(found && (rights & 1) ? "yes" : "no")
            .Number(property->WriteAccess)
            .Text(found && (rights & 2) ? "yes" : "no");
        WriteScriptElement(ecb, writer, propertyList, count++, values);
    }
    return count;
}

// Serves both property tags: with every set it goes through all registered extensions, otherwise
// through the one that belongs to this request, if there is one.
int PropertiesTag(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument, bool every) {
    HTTPRequest* request = TagRequest(ecb);
    if (!writer || !request)
        return 1;
    WriteScriptConstructor(ecb, writer, propertyList);
    if (argument == TagDocumentation)
        return 1;
    int count = 0;
    if (every) {
        for (WEXOIsapiReference* extension = request->ws->Extensions; extension; extension = extension->Next)
            count = WriteProperties(ecb, writer, extension, count);
    } else if (request->Extension) {
        count = WriteProperties(ecb, writer, request->Extension, count);
    }
    // Without any property only the constructor is written, so the script gets no count statement
    // from here.
    if (count > 0)
        WriteScriptCount(ecb, writer, propertyList, count);
    return 1;
}

// Request text of at most its received size, with the values of the
// credential and cookie headers masked as in traces.
std::string ReceivedText(const HTTPRequest* request) {
    if (!request->DataInBuffer || request->DataInSize <= 0)
        return "";
    // The buffer need not end in a zero byte, so the length is bounded by the received size, and a
    // zero byte inside ends the text early.
    std::string text(request->DataInBuffer, strnlen(request->DataInBuffer, request->DataInSize));
    // Works on the copy, so that the request's own buffer keeps its headers.
    MaskHeaderSecrets(&text[0], text.size());
    return text;
}

}  // namespace

// Raises the working set's blocking count and returns the new value, or 0 when no hold was taken.
// Each successful hold needs one ReleaseRequestList. The count is changed under the working-set
// section, as several requests may hold the lists at once.
int HoldRequestList(HTTPRequest* request) {
    if (!request || !request->ws || !TzkWexoCheckMemory(request, tag, __LINE__))
        return 0;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    int count = static_cast<int>(++request->ws->BlockingCount);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return count;
}

// Makes the same checks as HoldRequestList, so that a request which could not take a hold does not
// give one back either.
void ReleaseRequestList(HTTPRequest* request) {
    if (!request || !request->ws || !TzkWexoCheckMemory(request, tag, __LINE__))
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // A release without a hold stops at zero and does not wrap or go negative.
    if (request->ws->BlockingCount > 0)
        --request->ws->BlockingCount;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

// Appends one line to out, or leaves out alone when the text has no link. copy is scratch space of
// the caller and must be at least one byte longer than the text.
void ExtractRootUrl(const char* text, char* copy, std::string* out) {
    std::string link;
    if (text && copy && out && RootLink(text, copy, &link))
        *out += "ROOTUrl=" + link + "\r\n";
}

int ObjectIsapiECB(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    if (!writer || !ecb)
        return 1;
    if (argument == TagDocumentation) {
        WriteScriptObjectDocumentation(ecb, writer, "IsapiECB", controlBlockProperties);
        return 1;
    }
    ScriptValues values;
    // The log data is a fixed field inside the block and is read through Field, since it may lack
    // an ending zero. The two path values go through Slashes.
    values.Number(ecb->cbSize)
        .Number(ecb->dwVersion)
        .Number(ecb->dwHttpStatusCode)
        .Text(Field(ecb->lpszLogData, sizeof ecb->lpszLogData))
        .Text(ecb->lpszMethod)
        .Text(ecb->lpszQueryString)
        .Text(Slashes(ecb->lpszPathInfo))
        .Text(Slashes(ecb->lpszPathTranslated))
        .Number(ecb->cbTotalBytes)
        .Number(ecb->cbAvailable)
        .Text(ecb->lpszContentType);
    WriteScriptObject(ecb, writer, "ObjectIsapiECB", "IsapiECB", controlBlockProperties, values);
    return 1;
}

int ObjectHTTPRequest(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (!writer || !request)
        return 1;
    if (argument == TagDocumentation) {
        WriteScriptObjectDocumentation(ecb, writer, "HTTPRequest", requestProperties);
        return 1;
    }
    ScriptValues values;
    // DataInSize is the received byte count and can be larger than the length of the text before
    // it, which ends at the first zero byte.
    values.Number(request->Size)
        .Number(request->KeepAlive)
        .Number(request->Error)
        .Text(ReceivedText(request))
        .Number(request->DataInSize)
        .Number(request->Method)
        .Number(request->MajorVersion)
        .Number(request->MinorVersion)
        .Text(request->FullUri)
        .Text(request->CGIReference)
        .Text(request->RequestType)
        .Number(request->RequestLength)
        .Number(request->RequestMode)
        .Text(request->Request)
        .Text(request->IfModifiedSince)
        .Text(request->Cookie)
        .Text("");  // the Authorization value stays with the server
    WriteScriptObject(ecb, writer, "ObjectHTTPRequest", "HTTPRequest", requestProperties, values);
    return 1;
}

int ObjectWorkingSet(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (!writer || !request)
        return 1;
    if (argument == TagDocumentation) {
        WriteScriptObjectDocumentation(ecb, writer, "WorkingSet", workingSetProperties);
        return 1;
    }
    // Posted data is handed over before any value is read, so that the object shows the state
    // after it. A documentation call has already returned and changes nothing.
    SetObjectWorkingSet(ecb, GetFormData(ecb), nullptr, 0);
    WorkingSet* ws = request->ws;
    std::string host = Field(ws->HostName, sizeof ws->HostName);
    // Falls back to the system's host name. One byte less than the buffer is offered, so the
    // zeroed last byte ends the name in any case.
    if (host.empty()) {
        char local[256] = "";
        OSGetHostName(local, sizeof local - 1);
        host = local;
    }
    ScriptValues values;
    // DiscoveryInterval is the value of the first adapter, and 0 when there is no adapter or no
    // interval array. The port is the one from CurrentPort, not a stored field.
    values.Number(ws->Size)
        .Text(Slashes(Field(ws->Name, sizeof ws->Name).c_str()))
        .Number(ws->MajorVersion)
        .Number(ws->MinorVersion)
        .Number(ws->LastUser)
        .Number(ws->ConfigurationId)
        .Text(Field(ws->Realm, sizeof ws->Realm))
        .Text(Field(ws->DeviceId, sizeof ws->DeviceId))
        .Text(Field(ws->SystemName, sizeof ws->SystemName))
        .Text(host)
        .Text(Dotted(ws->HostNetIp))
        .Number(ws->WBEMPort)
        .Number(CurrentPort(ws))
        .Number(ws->AdapterCount && ws->DiscoveryInterval ? ws->DiscoveryInterval[0] : 0)
        .Text(ws->ClientProxy ? ws->ClientProxy : "")
        .Number(GetProcessOptionValues().UserExpiration)
        .Number(ws->Error);
    WriteScriptObject(ecb, writer, "ObjectWorkingSet", "WorkingSet", workingSetProperties, values);
    return 1;
}

int ObjectIsapiExtension(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (!writer || !request)
        return 1;
    WriteScriptConstructor(ecb, writer, extensionList);
    if (argument == TagDocumentation)
        return 1;
    WorkingSet* ws = request->ws;
    // The configuration file is read once, at the first extension, and the records then serve the
    // whole loop. Without extensions it is not read at all.
    std::vector<ServerRecord> records;
    bool recordsRead = false;
    int count = 0;
    for (WEXOIsapiReference* extension = ws->Extensions; extension; extension = extension->Next) {
        char* content = const_cast<char*>(EnglishContent(extension->DescriptionCount, extension->Description));
        std::string baseUrl;
        std::string systemName = Field(ws->SystemName, sizeof ws->SystemName);
        // For this extension the address is built from the system name and the port in the
        // description, and the description is overwritten with it. The result has at most 17
        // characters beyond the system name (7 for the scheme, the colon, 9 digits), so the limit
        // of 27 leaves room for it. It also keeps a later request from rewriting the text, while
        // its second colon still precedes the port, so the base address stays the same.
        if (strcasecmp(extension->Name, "/reva") == 0 && *content) {
            std::string url = "http://" + systemName + ":" + PortAfterSecondColon(content);
            baseUrl = url;
            // The description then shows the address itself.
            if (std::strlen(content) > systemName.size() + 27)
                std::snprintf(content, std::strlen(content) + 1, "http://%s:%s", systemName.c_str(),
                              PortAfterSecondColon(content).c_str());
        } else {
            // Scratch space for the upper-case copy, as long as the description with its ending
            // zero. An empty description still gets one byte.
            std::vector<char> copy(std::strlen(content) + 1);
            std::string line;
            ExtractRootUrl(content, copy.data(), &line);
            // Takes off the 8 characters of "ROOTUrl=" and the line end: for the link "/home" the
            // line end is at 13, and 13 - 8 leaves the 5 characters of the link.
            if (!line.empty())
                baseUrl = line.substr(8, line.find_first_of("\r\n") - 8);
        }
        if (!recordsRead) {
            records = ServerRecords(ws);
            recordsRead = true;
        }
        ScriptValues values;
        values.Number(extension->Size)
            .Text(Slashes(Field(extension->Redirect, sizeof extension->Redirect).c_str()))
            .Text(Slashes(extension->Name))
            .Text(Slashes(extension->File))
            .Text(Slashes(extension->Script))
            .Text(Slashes(extension->UrlBase))
            .Number(extension->Flags)
            .Text(Field(extension->ExtensionId, sizeof extension->ExtensionId))
            .Text(baseUrl)
            .Text(MarketingName(ws, extension, records))
            .Text(UsesNavigation(ws, extension->Name) ? "yes" : "no")
            .Text(content)
            .Text(Field(extension->VersionInfo.lpszExtensionDesc, sizeof extension->VersionInfo.lpszExtensionDesc));
        WriteScriptElement(ecb, writer, extensionList, count++, values);
    }
    // Without extensions no count is written, unlike ObjectDiscoveryData, which writes a count of
    // 0 as well.
    if (count > 0)
        WriteScriptCount(ecb, writer, extensionList, count);
    return 1;
}

int ObjectDiscoveryData(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (!writer || !request)
        return 1;
    WriteScriptConstructor(ecb, writer, discoveryList);
    if (argument == TagDocumentation)
        return 1;
    WorkingSet* ws = request->ws;
    int count = 0;
    for (uint32_t adapter = 0; adapter < ws->AdapterCount && ws->DiscoveryTables; ++adapter) {
        const DiscoveryEntry* table = ws->DiscoveryTables[adapter];
        if (!table)
            continue;
        uint32_t base = AdapterWord(ws, adapter);
        for (int slot = 0; slot < DiscoveryTableSize; ++slot) {
            // A slot without flags is unused. count moves only for written entries, so the script
            // array has no gaps.
            if (table[slot].Flags == 0)
                continue;
            uint32_t address = base;
            reinterpret_cast<unsigned char*>(&address)[3] = static_cast<unsigned char>(slot);
            WriteScriptElement(ecb, writer, discoveryList, count++, DiscoveryValues(address, table[slot]));
        }
    }
    const char* baseDirectory = ws->StartupInfo ? ws->StartupInfo->WBEMDirectory : "";
    char path[TemplatePathSize + 16];
    std::snprintf(path, sizeof path, "%s/DISCOVER.DAT", baseDirectory);
    int descriptor = TzkWexoOpenSharedFileWithWait(path, O_RDONLY, OSLockRead, 0664, 3);
    // A file that cannot be opened is no error: the list then holds the entries from the tables
    // alone.
    if (descriptor != -1) {
        unsigned char record[DiscoveryRecordSize];
        // Stops at the end of the file, at an error and at an incomplete last record, which is
        // dropped.
        while (read(descriptor, record, sizeof record) == static_cast<ssize_t>(sizeof record)) {
            uint32_t address;
            DiscoveryEntry entry;
            // The fields are copied out of the byte buffer, because the entry starts at offset 4
            // of an unaligned array. Numbering goes on from the table entries.
            std::memcpy(&address, record, 4);
            std::memcpy(&entry, record + 4, sizeof entry);
            WriteScriptElement(ecb, writer, discoveryList, count++, DiscoveryValues(address, entry));
        }
        OSClose(descriptor);
    }
    WriteScriptCount(ecb, writer, discoveryList, count);
    return 1;
}

int ObjectManagementServers(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (!writer || !request)
        return 1;
    WriteScriptConstructor(ecb, writer, serverList);
    if (argument == TagDocumentation)
        return 1;
    WorkingSet* ws = request->ws;
    int count = 0;
    for (uint32_t adapter = 0; adapter < ws->AdapterCount; ++adapter) {
        uint32_t address = AdapterWord(ws, adapter);
        int group = ws->DiscoveryGroup ? static_cast<int>(ws->DiscoveryGroup[adapter]) : 0;
        const ManagementServer* list = ws->ManagementServers ? ws->ManagementServers[adapter] : nullptr;
        // An adapter without a server list still gets one element with empty server fields, so
        // that the page can show the adapter and its group. An adapter that has a list in which no
        // server carries the notify flag gets none.
        if (!list) {
            ScriptValues values;
            values.Number(adapter)
                .Number(static_cast<int32_t>(address))
                .Number(group)
                .Text("")
                .Number(0)
                .Number(0)
                .Text("")
                .Text("--/--/---- --:--")
                .Number(0)
                .Text("")
                .Number(2);
            WriteScriptElement(ecb, writer, serverList, count++, values);
            continue;
        }
        for (const ManagementServer* server = list; server; server = server->Next) {
            // Skips servers without the notify flag before count moves, so the indexes stay
            // consecutive.
            if (!(server->Flags & ManagementServerNotify))
                continue;
            if (DebugCategoryEnabled(DebugDiscovery)) {
                const unsigned char* b = reinterpret_cast<const unsigned char*>(&server->Address);
                TzkWexoDebugPrint("ObjectManagementServers: %d.%d.%d.%d:%d '%s'\n", b[0], b[1], b[2], b[3],
                                  server->Port, server->StateText ? server->StateText : "");
            }
            ScriptValues values;
            values.Number(adapter)
                .Number(static_cast<int32_t>(address))
                .Number(group)
                .Text(Field(server->Name, sizeof server->Name))
                .Number(static_cast<int32_t>(server->Address))
                .Number(server->Port)
                .Text(server->UrlPath)
                .Text(Utc(static_cast<uint32_t>(server->LastAnswered), "%m/%d/%Y %H:%M", "--/--/---- --:--"))
                .Number(server->LastStatus)
                .Text(Registration(server->StateText))
                .Number(2);
            WriteScriptElement(ecb, writer, serverList, count++, values);
        }
    }
    WriteScriptCount(ecb, writer, serverList, count);
    return 1;
}

int ObjectConnectionData(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (!writer || !request)
        return 1;
    WriteScriptConstructor(ecb, writer, connectionList);
    if (argument == TagDocumentation)
        return 1;
    WorkingSet* ws = request->ws;
    // Taken outside the section, since it enters the same section for its counter, and given back
    // only after the walk has ended. An early return added in between would leave the blocking
    // count raised.
    HoldRequestList(request);
    // The elements are made under the section and written after it: the
    // writer takes locks of its own.
    std::vector<ScriptValues> elements;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    for (const ConnectionData* connection = ws->Connections; connection; connection = connection->Next) {
        const HTTPRequest* serving = connection->Request;
        ScriptValues values;
        // Three cases for the last value: the URI of the request being served, an empty text when
        // that request has no URI yet, and "[unknown]" for a connection without a request. The
        // values are built from the request here, while the section is held.
        values.Number(static_cast<int32_t>(connection->Address))
            .Number(connection->Port)
            .Text(LongDate(connection->FirstConnection))
            .Text(LongDate(connection->LastConnection))
            .Number(serving ? serving->Socket : 0)
            .Number(connection->Flags)
            .Text(serving ? (serving->FullUri ? serving->FullUri : "") : "[unknown]");
        elements.push_back(values);
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    ReleaseRequestList(request);
    // The position in the vector is the script index, so the elements and the count below agree
    // even for an empty list.
    for (size_t n = 0; n < elements.size(); ++n)
        WriteScriptElement(ecb, writer, connectionList, static_cast<int>(n), elements[n]);
    WriteScriptCount(ecb, writer, connectionList, static_cast<int>(elements.size()));
    return 1;
}

// Covers only the extension of this request; a request without one gets the constructor alone.
int ObjectIsapiProperties(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    return PropertiesTag(ecb, writer, argument, false);
}

// Covers every registered extension, numbered in one sequence.
int ObjectWEXDProperties(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    return PropertiesTag(ecb, writer, argument, true);
}

int ObjectIsapiStatus(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (!writer || !request)
        return 1;
    WriteScriptConstructor(ecb, writer, statusList);
    if (argument == TagDocumentation)
        return 1;
    int count = 0;
    const WEXOIsapiReference* extension = request->Extension;
    // The status array ends at an entry of size 0. A description in another language gives an
    // empty text here and does not end the walk, as it does in WriteProperties.
    if (extension && extension->Status)
        for (const WEXOIsapiStatus* status = extension->Status; status->Size != 0; ++status) {
            ScriptValues values;
            values.Text(status->Name)
                .Text(EnglishContent(status->DescriptionCount, status->Description))
                .Number(status->Condition)
                .Number(status->Status);
            WriteScriptElement(ecb, writer, statusList, count++, values);
        }
    if (count > 0)
        WriteScriptCount(ecb, writer, statusList, count);
    return 1;
}

int ObjectIpAddresses(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (!writer || !request)
        return 1;
    WriteScriptConstructor(ecb, writer, addressList);
    if (argument == TagDocumentation)
        return 1;
    WorkingSet* ws = request->ws;
    for (uint32_t adapter = 0; adapter < ws->AdapterCount; ++adapter) {
        ScriptValues values;
        values.Text(Dotted(AdapterWord(ws, adapter)));
        // Each adapter yields exactly one element, so its number serves as the index and
        // AdapterCount as the count.
        WriteScriptElement(ecb, writer, addressList, static_cast<int>(adapter), values);
    }
    if (ws->AdapterCount > 0)
        WriteScriptCount(ecb, writer, addressList, static_cast<int>(ws->AdapterCount));
    return 1;
}

// Writes the data as script comments for reading in the page source and creates no objects. It
// ignores the argument, so a documentation call produces the full text, and it returns 0 in all
// cases.
int ObjectNavigationTag(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    if (!writer)
        return 0;
    HTTPRequest* request = TagRequest(ecb);
    std::string text =
        "<SCRIPT LANGUAGE=JavaScript>   \r\n<!-- hide the script           \r\n// START <ObjectNavigationTag> \r\n";
    // Without a request the list is empty and only the START and END lines are written.
    for (const NavigationEntry& entry : request ? NavigationEntries(request->ws) : std::vector<NavigationEntry>()) {
        text += "// \r\n// WEXOName=" + entry.name + "  UrlBase=" + entry.urlBase +
                "\r\n// ------------------------------------------\r\n";
        for (const NavigationEntry::File& file : entry.files) {
            text += "//   \r\n//   IniFileName=" + file.name + "\r\n";
            for (const auto& value : file.values)
                text += "//   " + value.first + "=" + value.second + "\r\n";
            // The ini file's values are listed above in any case; without a navigation file there
            // is nothing further to read.
            if (file.navigationFile.empty())
                continue;
            // The file an extension's ini file names stays in the
            // extension's directory and is none of the server's secrets.
            std::string path = entry.urlBase + "/" + file.navigationFile;
            bool readable = OSPathWithinRoot(path, entry.urlBase) && !IsServerKeyFile(request->ws, path.c_str());
            // A refused path is never opened. It gives the same "Not Found" line as a file that
            // could not be read.
            char* contents = readable ? TzkWexoReadOnlyIniFile(request->ws, path.c_str()) : nullptr;
            if (contents) {
                text += "//   Contents of NavigationFile=" + path + "\r\n" + contents + "\r\n\r\n";
                // The contents are a pool block that this function has to free. They have been
                // copied into text by then.
                TzkWexoFreeMemory(contents, "objecttags", __LINE__);
            } else {
                text += "//   NavigationFile=" + path + " Not Found\r\n";
            }
        }
    }
    text += " \r\n// END <ObjectNavigationTag>\r\n// stop hiding script -->\r\n</SCRIPT>\r\n";
    // The text goes out in one call and as an argument, so percent signs in the files are not
    // taken as formats.
    writer(ecb, "%s", text.c_str());
    return 0;
}
