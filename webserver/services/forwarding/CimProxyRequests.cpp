// CIM-XML requests of the proxy class on "/proxy/cimom": a management
// server reads the security settings with EnumerateInstances and writes
// them back with ModifyInstance; ApplyToAll is acknowledged. Only an
// administrator's request is answered.
#include "webserver/services/forwarding/CimProxyRequests.h"

#include "webserver/core/AgentConfiguration.h"
#include "webserver/core/DebugLog.h"
#include "webserver/services/dom/DomTree.h"
#include "webserver/core/EventLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSLayer.h"
#include "webserver/services/tags/SystemTags.h"
#include "webserver/core/TempFiles.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/tls/TrustedCertificate.h"
#include "webserver/tls/TrustedCertificates.h"
#include "webserver/services/users/UserAccounts.h"
#include "webserver/core/UserOptions.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"
#include "webserver/services/pages/WorkingSetForm.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* const proxyClass = "Tzk_Proxy";
const char* const tagMethodCall = "METHODCALL";
const char* const tagIntrinsicCall = "IMETHODCALL";
const char* const tagInstance = "INSTANCE";
const char* const tagProperty = "PROPERTY";
const char* const attributeName = "NAME";
const char* const attributeClass = "CLASSNAME";
// Stays below what a management server's request may carry whole.
constexpr size_t BodyMost = 4u << 20;
constexpr int CertificateReadMost = 2047;
constexpr int ModifyAnswerPause = 5;

// A pointer, so that SetCimModifyPause can put another function in its place;
// ProcessModifyInstance calls it once for each request it answers with success, without testing it
// for null.
int (*pauseSeconds)() = [] { return ModifyAnswerPause; };
// The protocol's code of a request that failed for another reason than
// its form.
constexpr int CimErrorFailed = 1;
const char* const NotStoredText = "The settings could not be stored, nothing was changed";

// Property names that go to the account file through ChangeUserPasswords and not to the settings.
// The match is exact in letter case, so "Administrator" would be handled as a setting.
bool IsPasswordProperty(const std::string& name) {
    return name == "administrator" || name == "operator" || name == "user";
}

// The text with '&', '<', '>' and '"' as XML entities, after cutting it
// to `most` bytes.
std::string Xml(const char* text, size_t most) {
    std::string cut(text ? text : "");
    // Cutting before escaping keeps every entity whole: 256 ampersands come out as 1280 bytes,
    // whereas a cut made afterwards could end in the middle of one.
    if (cut.size() > most)
        cut.resize(most);
    std::string out;
    for (char c : cut) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Xml256(const char* text) { return Xml(text, 256); }

void CimBeginResponse(std::string& r, int id, const char* method) {
    r += "<?xml version=\"1.0\"?>\n\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\n<MESSAGE ID=\"" + std::to_string(id) +
         "\" PROTOCOLVERSION=\"1.0\">\n<SIMPLERSP>\n<IMETHODRESPONSE NAME=\"" + Xml256(method) +
         "\">\n<IRETURNVALUE>\n";
}
void CimEndResponse(std::string& r) { r += "</IRETURNVALUE>\n</IMETHODRESPONSE>\n</SIMPLERSP>\n</MESSAGE>\n</CIM>"; }
void CimBeginNamedInstance(std::string& r) { r += "<VALUE.NAMEDINSTANCE>\n"; }
void CimEndNamedInstance(std::string& r) { r += "</VALUE.NAMEDINSTANCE>\n"; }
void CimBeginInstance(std::string& r, const char* name) { r += "<INSTANCE CLASSNAME=\"" + Xml256(name) + "\">\n"; }
void CimEndInstance(std::string& r) { r += "</INSTANCE>\n"; }
void CimInstanceName(std::string& r, const char* name, const char* key, const char* value) {
    r += "<INSTANCENAME CLASSNAME=\"" + Xml256(name) + "\">\n<KEYBINDING NAME=\"" + Xml256(key) + "\">\n<KEYVALUE>" +
         Xml256(value) + "</KEYVALUE>\n</KEYBINDING>\n</INSTANCENAME>\n";
}
// Opens a property and leaves it open: qualifiers may follow, and CimPropertyValue must come last,
// since it writes the closing PROPERTY tag.
void CimBeginProperty(std::string& r, const char* name) {
    r += "<PROPERTY NAME=\"" + Xml256(name) + "\" PROPAGATED=\"true\" TYPE=\"string\">\n";
}
void CimPropertyValue(std::string& r, const char* value) {
    r += "<VALUE>" + Xml(value, 2000) + "</VALUE>\n</PROPERTY>\n";
}
// The name goes in as it is, without escaping, so callers pass plain constants; the text is
// escaped and cut to 256 bytes.
void Qualifier(std::string& r, const char* name, const char* text) {
    r += std::string("<QUALIFIER NAME=\"") + name + "\" TYPE=\"string\">\n<VALUE>" + Xml256(text) +
         "</VALUE>\n</QUALIFIER>\n";
}
void CimDisplayNameQualifier(std::string& r, const char* text) { Qualifier(r, "DISPLAYNAME", text); }
void CimDisplayValueQualifier(std::string& r, const char* text) { Qualifier(r, "DISPLAYPROPERTYVALUE", text); }
void CimDescriptionQualifier(std::string& r, const char* text) { Qualifier(r, "DESCRIPTION", text); }

// Sends headers and body in two calls. The body has to be complete and escaped by now, because
// Content-length is its size in bytes; an empty body sends the headers alone.
void SendCimBody(EXTENSION_CONTROL_BLOCK* ecb, const char* method, const std::string& body) {
    char header[256];
    std::snprintf(header, sizeof header,
                  "Content-type: text/xml\r\nContent-length: %d\r\nCIMOperation: MethodCall\r\nCIMMethod: %s\r\n"
                  "CIMObject: root/tresko/%s\r\n\r\n",
                  static_cast<int>(body.size()), method, "Proxy");
    uint32_t size = static_cast<uint32_t>(std::strlen(header));
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, nullptr, &size,
                               reinterpret_cast<uint32_t*>(header));
    uint32_t length = static_cast<uint32_t>(body.size());
    if (length)
        ecb->WriteClient(ecb->ConnID, const_cast<char*>(body.data()), &length, 0);
}

// A setting of the second instance: name and display name.
const struct {
    const char* Name;
    const char* DisplayName;
} settingRows[] = {
    {"AnonymousAccess", "Anonymous Access"},
    {"LocalAccessEnabled", "Local Access"},
    {"LocalAccessType", "Local Acess Type"},
    {"Logging", "Logging"},
    {"SecurityError", "Security Error Log"},
    {"SecurityInformation", "Security Information"},
    {"IPRestriction", "IP Restricted Logins"},
    {"AdministratorIPExclude", "Administrator IP Exclude"},
    {"OperatorIPExclude", "Operator IP Exclude"},
    {"UserIPExclude", "User IP Exclude"},
    {"AdministratorIPInclude", "Administrator IP Include"},
    {"OperatorIPInclude", "Operator IP Include"},
    {"UserIPInclude", "User IP Include"},
};

const struct {
    const char* Name;
    const char* DisplayName;
} passwordRows[] = {
    {"administrator", "Administrator Password"},
    {"operator", "Operator Password"},
    {"user", "User Password"},
};

// The buffer starts as an empty string, so a property that GetProxyPropertyText does not fill in
// reads as empty text.
std::string PropertyText(EXTENSION_CONTROL_BLOCK* ecb, const char* name) {
    char buffer[260] = "";
    GetProxyPropertyText(ecb, name, buffer);
    return buffer;
}

// The trusted certificates as (name, first 2047 bytes of the file).
std::vector<std::pair<std::string, std::string>> TrustedCertificateTexts(WorkingSet* ws) {
    // Names and paths are copied while the section is held, and the files are read after it is
    // released: the list cannot change under the walk, and slow disk reads do not hold up other
    // users of the section.
    std::vector<std::pair<std::string, std::string>> paths;
    OSCriticalSection(SectionWorkingSet, "cimproxy", __LINE__);
    for (TrustedCertificate* node = ws->AgentConfiguration ? ws->AgentConfiguration->TrustedCertificates : nullptr;
         node; node = node->Next)
        paths.emplace_back(node->CommonName, node->Path);
    OSEndCriticalSection(SectionWorkingSet, "cimproxy", __LINE__);
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& entry : paths) {
        std::string text(CertificateReadMost, '\0');
        FILE* file = std::fopen(entry.second.c_str(), "rbe");
        size_t n = file ? std::fread(&text[0], 1, text.size(), file) : 0;
        if (file)
            std::fclose(file);
        text.resize(n);
        // A file that cannot be opened or is empty gives no entry, so the certificates that remain
        // are numbered without gaps in the answer.
        if (n)
            texts.emplace_back(entry.first, text);
    }
    return texts;
}

// The whole request body; empty when there is none or it is too long.
std::string RequestBody(EXTENSION_CONTROL_BLOCK* ecb) {
    // The limit is tested against the announced total before anything more is read: 4194304 bytes
    // pass, one more gives an empty result.
    if (!ecb->lpbData || !ecb->cbAvailable || ecb->cbTotalBytes > BodyMost)
        return std::string();
    std::string body(reinterpret_cast<const char*>(ecb->lpbData), ecb->cbAvailable);
    char piece[8192];
    // The first part is already in memory and the rest comes in pieces of up to 8192 bytes. A body
    // of 20000 bytes with 8000 at hand needs at least two reads, of 8192 and 3808 bytes.
    while (body.size() < ecb->cbTotalBytes) {
        uint32_t size = sizeof piece;
        // A read of zero bytes has to end the loop, since the body would no longer grow and the
        // condition would stay true.
        if (!ecb->ReadClient(ecb->ConnID, piece, &size) || size == 0)
            break;
        body.append(piece, size);
    }
    return body;
}

// A plain text search rather than a look into the parsed document, so the number is known even
// when the body cannot be stored or parsed.
int MessageIdOf(const std::string& body) {
    size_t at = body.find("MESSAGE ID");
    // The ten characters found, an equals sign and a quote make 12, so the number starts there:
    // MESSAGE ID="77" gives 77, as atoi stops at the closing quote. The test keeps the start from
    // passing the end of the text.
    if (at == std::string::npos || at + 12 > body.size())
        return 0;
    return std::atoi(body.c_str() + at + 12);
}

// DomGetAttribute hands over a string that is freed here after copying. A missing attribute and an
// empty one both come out as empty text.
std::string Attribute(DomNode* element, const char* name) {
    char* value = DomGetAttribute(element, name);
    std::string text = value ? value : "";
    std::free(value);
    return text;
}

// Every element of that name in the node's subtree, the node first (the
// document's element for the document).
std::vector<DomNode*> Elements(DomNode* node, const char* name) {
    std::vector<DomNode*> found;
    if (node->Type == DomDocumentNode && !(node = node->DocumentElement))
        return found;
    DomNodeList* list = DomGetElementsUnder(node, name);
    for (DomNodeEntry* e = list ? list->First : nullptr; e; e = e->Next)
        found.push_back(e->Node);
    // Freeing the list leaves its nodes alone: they belong to the document, and the returned
    // pointers hold until ProcessProxyCimomRequest frees it.
    DomFreeNodeList(list);
    return found;
}

void AddCertificate(WorkingSet* ws, const std::string& value) {
    std::string pem = value;
    UrlDecode(&pem[0], "+");
    // Decoding happens in place and can shorten the text, which the string object does not notice:
    // "A%20B" keeps its size of 5 until this cuts it to the 3 characters of "A B". Otherwise
    // leftover bytes would be passed on as part of the certificate.
    pem.resize(std::strlen(pem.c_str()));
    if (AddTrustedCertificateText(ws, pem.data(), pem.size(), 0) == TrustAdded)
        ReportEvent(EventSecurityInformation, 0, "Certificate successfully added to the Trusted Certificates List.\n");
    else
        ReportEvent(EventSecurityError, 1, "Unable to add certificate to the Trusted Certificates List.\n");
}

// The method a request names in its header, when it is one of the
// class's; null otherwise.
const char* NamedMethod(HTTPRequest* request) {
    const char* named = FindHeaderValue(request->Headers, "CIMMethod");
    while (named && (*named == ' ' || *named == '\t'))
        ++named;
    // The returned pointer is one of the literals in this loop, so it outlives the request, and
    // the answer carries the class's spelling whatever letter case the header used.
    for (const char* method : {"EnumerateInstances", "ModifyInstance", "ApplyToAll"})
        if (named && strcasecmp(named, method) == 0)
            return method;
    return nullptr;
}

// Used when the body could not be stored and so cannot be parsed; the method then comes from the
// request header. Without a known method there nothing is sent, and false tells the caller so.
bool RefuseUntakenRequest(EXTENSION_CONTROL_BLOCK* ecb, int id, const std::string& file, int cause) {
    const char* method = NamedMethod(static_cast<HTTPRequest*>(ecb->ConnID));
    if (!method)
        return false;
    std::string description = NotStoredText + (": " + file + ": " + std::strerror(cause));
    SendCimMethodResponse(ecb, nullptr, method, false, id, CimErrorFailed, description.c_str());
    return true;
}

}  // namespace

void SetCimModifyPause(int (*seconds)()) { pauseSeconds = seconds; }

// Looks only at the part of the body already in memory, whereas ProcessProxyCimomRequest takes the
// number from all it has read. The bytes are copied by length, so they need no terminating zero.
int GetCimMessageId(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!ecb || !ecb->lpbData || !ecb->cbAvailable)
        return 0;
    return MessageIdOf(std::string(reinterpret_cast<const char*>(ecb->lpbData), ecb->cbAvailable));
}

void SendCimMethodResponse(EXTENSION_CONTROL_BLOCK* ecb, const char*, const char* method, bool success, int id,
                           int errorCode, const char* description) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\n"
        "<MESSAGE ID=\"" +
        std::to_string(id) + "\" PROTOCOLVERSION=\"1.0\">\n<SIMPLERSP>\n<IMETHODRESPONSE NAME=\"" + Xml256(method);
    // Success is an empty response element, and the error code and description are left unused, so
    // callers pass 0 and null. A failure encloses an ERROR element whose description is cut to 256
    // bytes.
    if (success)
        body += "\"/>\n</SIMPLERSP>\n</MESSAGE>\n</CIM>";
    else
        body += "\">\n<ERROR CODE=\"" + std::to_string(errorCode) + "\" DESCRIPTION=\"" + Xml256(description) +
                "\"/>\n</IMETHODRESPONSE>\n</SIMPLERSP>\n</MESSAGE>\n</CIM>";
    SendCimBody(ecb, method, body);
}

// Builds the whole answer in one string before sending, as SendCimBody needs its length. It holds
// three instances of the same class, told apart by the name of their key: "Passwords",
// "Configuration Options" and "Trusted Certificates".
void ProcessEnumerateInstances(EXTENSION_CONTROL_BLOCK* ecb, int id) {
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    std::string r;
    CimBeginResponse(r, id, "EnumerateInstances");

    CimBeginNamedInstance(r);
    CimBeginInstance(r, proxyClass);
    CimDisplayNameQualifier(r, "Settings");
    CimInstanceName(r, proxyClass, "Passwords", "Properties");
    for (const auto& row : passwordRows) {
        CimBeginProperty(r, row.Name);
        CimDisplayNameQualifier(r, row.DisplayName);
        CimDisplayValueQualifier(r, "XXXXXXXX");
        CimPropertyValue(r, PropertyText(ecb, row.Name).c_str());
    }
    CimEndInstance(r);
    CimEndNamedInstance(r);

    CimBeginNamedInstance(r);
    CimBeginInstance(r, proxyClass);
    CimInstanceName(r, proxyClass, "Configuration Options", "Properties");
    for (const auto& row : settingRows) {
        CimBeginProperty(r, row.Name);
        CimDisplayNameQualifier(r, row.DisplayName);
        CimPropertyValue(r, PropertyText(ecb, row.Name).c_str());
    }
    ProcessOptionValues options = GetProcessOptionValues();
    CimBeginProperty(r, "TrustMode");
    CimDisplayNameQualifier(r, "Trust Mode");
    CimDescriptionQualifier(r,
                            "Selecting TRUSTBYCERT will delete all certificates currently existing on the target "
                            "machines.");
    CimPropertyValue(r, options.TrustMode);
    CimBeginProperty(r, "WQNameList");
    CimDisplayNameQualifier(r, "TrustByName List");
    CimPropertyValue(r, options.WQNameList);
    CimEndInstance(r);
    CimEndNamedInstance(r);

    CimBeginNamedInstance(r);
    CimBeginInstance(r, proxyClass);
    CimInstanceName(r, proxyClass, "Trusted Certificates", "Properties");
    int number = 0;
    int root = request->ws->MemoryRoot;
    for (const auto& certificate : TrustedCertificateTexts(request->ws)) {
        char name[32];
        // Names run WQCert0, WQCert1 and so on. ProcessModifyInstance recognises a certificate by
        // the first six characters, so the number only tells them apart and is not evaluated
        // there.
        std::snprintf(name, sizeof name, "WQCert%d", number++);
        char* escaped = nullptr;
        TzkWexoEscapeString(&escaped, certificate.second.c_str(), &root, &request->MemoryGroup, "cimproxy", __LINE__);
        CimBeginProperty(r, name);
        CimDisplayNameQualifier(r, "Trusted Certificate");
        CimDisplayValueQualifier(r, certificate.first.c_str());
        CimPropertyValue(r, escaped ? escaped : "");
        if (escaped)
            TzkWexoFreeMemory(escaped, "cimproxy", __LINE__);
    }
    CimEndInstance(r);
    CimEndNamedInstance(r);
    CimEndResponse(r);
    if (DebugCategoryEnabled(DebugCIMOMSupport))
        TzkWexoDebugPrint("ProcessEnumerateInstances: %d bytes of CIM-XML\n", static_cast<int>(r.size()));
    SendCimBody(ecb, "EnumerateInstances", r);
}

// Works in a fixed order: collect the properties, store the passwords, answer, wait, then apply
// the rest. Only what happens before the answer can be reported to the sender; a setting or
// certificate that fails later goes to the event log. False means an error answer was sent, true
// that the success answer was.
bool ProcessModifyInstance(EXTENSION_CONTROL_BLOCK* ecb, DomNode* instance, int id) {
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    WorkingSet* ws = request->ws;
    std::vector<DomNode*> properties = Elements(instance, tagProperty);
    if (properties.empty()) {
        SendCimMethodResponse(ecb, nullptr, "ModifyInstance", false, id, 1, "Error processing ModifyInstance request");
        ReportEvent(EventSecurityError, 1, "Invalid HTTP Server Group Configuration request \n(WQ MsgID=%d).\n", id);
        return false;
    }
    std::vector<std::pair<std::string, std::string>> items;
    std::vector<PasswordChange> passwords;
    for (DomNode* property : properties) {
        std::string name = Attribute(property, attributeName);
        const char* found = GetPropertyValue(property);
        items.emplace_back(name, found ? found : "");
        if (IsPasswordProperty(name))
            passwords.push_back(items.back());
    }
    // The passwords are stored before the answer, all together: one the
    // account file cannot take is answered as the error it is, and nothing
    // of the request is changed.
    std::string unstored;
    if (!passwords.empty() && !ChangeUserPasswords(request, passwords, &unstored) && !unstored.empty()) {
        std::string description = NotStoredText + (": " + unstored);
        SendCimMethodResponse(ecb, nullptr, "ModifyInstance", false, id, CimErrorFailed, description.c_str());
        return false;
    }
    SendCimMethodResponse(ecb, nullptr, "ModifyInstance", true, id, 0, nullptr);
    std::this_thread::sleep_for(std::chrono::seconds(pauseSeconds()));
    bool certificatesCleared = false;
    for (const auto& [name, value] : items) {
        // The filler a sending server may put between pieces of a long
        // body is no setting.
        if (name == "StubData")
            continue;
        // The value is compared by its first 11 characters and in exact case, so a longer value
        // such as "TrustByCertX" also empties the list. The item is then passed on like any other
        // setting further down.
        if (name == "TrustMode" && value.compare(0, 11, "TrustByCert") == 0)
            ClearTrustedCertificates(ws);
        if (IsPasswordProperty(name)) {
            // Handled before the answer already; going on would put the password into a settings
            // item.
            continue;
        } else if (strncasecmp(name.c_str(), "WQCert", 6) != 0) {
            char item[520];
            // Each half is cut to 256 bytes, so the item needs at most 256 + 1 + 256 characters
            // and a terminator, 514 of the 520 bytes.
            std::snprintf(item, sizeof item, "%.256s=%.256s", name.c_str(), value.c_str());
            std::string refused;
            std::string optionsUnstored;
            SetObjectWorkingSet(ecb, item, nullptr, 0, &refused, &optionsUnstored);
            if (!optionsUnstored.empty())
                ReportEvent(EventSecurityError, 1, "%s: %s\n(WQ MsgID=%d).\n", NotStoredText,
                            EventSafeText(optionsUnstored).c_str(), id);
        } else {
            // The first certificate empties the list and the later ones only add, so those in the
            // request replace the old ones. With WQCert0 to WQCert2 this clears once and adds
            // three times; clearing at each turn would leave only the last.
            if (!certificatesCleared)
                ClearTrustedCertificates(ws);
            certificatesCleared = true;
            AddCertificate(ws, value);
        }
    }
    ReportEvent(EventSecurityInformation, 0,
                "HTTP Server Group Configuration task processed successfully \n(WQ MsgID=%d).\n", id);
    return true;
}

// Reads the body, parses it by way of a temporary file and carries out the first method call in
// it. Where it returns false nothing has been sent, so the answer is left to the caller.
bool ProcessProxyCimomRequest(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!ecb)
        return false;
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    // Settings, password hashes and the trust list are an administrator's:
    // nobody else gets this far.
    if (!request || !IsAdministrator(request))
        return false;
    std::string body = RequestBody(ecb);
    if (body.empty()) {
        if (DebugCategoryEnabled(DebugCIMOMSupport))
            TzkWexoDebugPrint("ProcessProxyCimomRequest: ERROR- invalid lpbData\n");
        return false;
    }
    // Taken before parsing, since RefuseUntakenRequest needs the number to answer when the file
    // cannot be written.
    int id = MessageIdOf(body);
    char base[260];
    // Named for this process, so that a start after a crash removes it.
    std::string cache = std::string(OSGetBaseDirectory(base, sizeof base)) + "/cache";
    BuildDirectory((cache + "/cimom").c_str());
    std::string path;
    int fd = CreateOwnedFile(cache.c_str(), ".tmp", &path);
    // The error number is saved at once, as close, unlink and the debug output may overwrite it
    // before the answer names the cause.
    int cause = fd < 0 ? errno : 0;
    bool written = fd >= 0 && WriteAll(fd, body.data(), body.size());
    if (fd >= 0 && !written)
        cause = errno;
    if (fd >= 0)
        close(fd);
    if (!written) {
        if (DebugCategoryEnabled(DebugCIMOMSupport))
            TzkWexoDebugPrint("ProcessProxyCimomRequest: ERROR- could not open cimomFile (%s)\n", cache.c_str());
        if (fd >= 0)
            unlink(path.c_str());
        // A request of this protocol that could not be taken (a full disk)
        // is answered as its failure, naming the file and the cause.
        return RefuseUntakenRequest(ecb, id, path.empty() ? cache : path, cause ? cause : EIO);
    }
    DomNode* document = DomCreateDocument();
    bool loaded = document && DomLoad(document, path.c_str());
    // DomLoad is done with the file by now, so it is removed here, ahead of the returns below,
    // whether loading worked or not.
    unlink(path.c_str());
    std::vector<DomNode*> calls;
    if (loaded) {
        calls = Elements(document, tagMethodCall);
        // IMETHODCALL elements count only when the document has no METHODCALL at all.
        if (calls.empty())
            calls = Elements(document, tagIntrinsicCall);
    }
    std::string method = calls.empty() ? std::string() : Attribute(calls.front(), attributeName);
    if (!loaded || calls.empty()) {
        if (DebugCategoryEnabled(DebugCIMOMSupport))
            TzkWexoDebugPrint("ProcessProxyCimomRequest: ERROR- valid=%d sName=%s\n", loaded ? 1 : 0, method.c_str());
        DomFreeNode(document, document);
        return false;
    }
    if (strcasecmp(method.c_str(), "EnumerateInstances") == 0) {
        if (DebugCategoryEnabled(DebugCIMOMSupport))
            TzkWexoDebugPrint("Incoming ProcessEnumerateInstances\n");
        ProcessEnumerateInstances(ecb, id);
    } else if (strcasecmp(method.c_str(), "ModifyInstance") == 0) {
        if (DebugCategoryEnabled(DebugCIMOMSupport))
            TzkWexoDebugPrint("Incoming ModifyInstance request\n");
        // One application and one answer per request, whatever number of
        // method calls it carries: the first call's first instance of the
        // proxy class.
        DomNode* modified = nullptr;
        // The loop runs on after a match but keeps the first one. The class name must match in
        // exact case, while the method name above may be in any.
        for (DomNode* instance : Elements(calls.front(), tagInstance))
            if (!modified && Attribute(instance, attributeClass) == proxyClass)
                modified = instance;
        if (modified)
            ProcessModifyInstance(ecb, modified, id);
        else
            SendCimMethodResponse(ecb, nullptr, "ModifyInstance", false, id, 1,
                                  "Error processing ModifyInstance request");
    } else if (strcasecmp(method.c_str(), "ApplyToAll") == 0) {
        if (DebugCategoryEnabled(DebugCIMOMSupport))
            TzkWexoDebugPrint("Incoming ModifyInstance request\n");
        SendCimMethodResponse(ecb, nullptr, "ApplyToAll", true, id, 0, nullptr);
    }
    // Must come after the method has run, because calls and modified point into this tree.
    DomFreeNode(document, document);
    return true;
}
