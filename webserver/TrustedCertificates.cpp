/*
 * Keeps the certificates that an instance trusts, both as a linked list on its agent configuration
 * and as PEM files in a certs directory. Loading passes each regular file of that directory to the
 * add routine with checks off; the upload handler writes the posted text to a temporary file and
 * adds that with checks on. Each node owns its X509 object. Adding, removing and clearing hold
 * SectionWorkingSet. The agent configuration must exist beforehand, otherwise nothing can be
 * added. The client SSL context is initialized again after a load or a successful upload.
 */
#include "TrustedCertificates.h"

#include "DebugLog.h"
#include "EventLog.h"
#include "HTTPRequest.h"
#include "IsapiControlBlock.h"
#include "MemoryPool.h"
#include "PemFiles.h"
#include "PoolText.h"
#include "OSCriticalSections.h"
#include "OSFindFile.h"
#include "OSFiles.h"
#include "OSProcesses.h"
#include "TempFiles.h"
#include "TlsContexts.h"
#include "TrustedCertificate.h"
#include "UserOptions.h"
#include "WebServicesRequests.h"
#include "WebServicesSeam.h"
#include "WorkingSet.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const tag = "trust";

// X509_cmp_current_time returns 0 for a date it cannot read, so the strict comparisons make such a
// certificate count as not valid.
bool ValidNow(X509* certificate) {
    return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
           X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

// The text after "CN=" in the one-line subject, up to the next '/'.
std::string CommonName(X509* certificate) {
    // A longer subject is cut to fit. From "/O=Lab/CN=host1/OU=x" the result is "host1"; a subject
    // without "CN=" gives an empty text, which the add routine refuses.
    char subject[513] = "";
    X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
    const char* at = std::strstr(subject, "CN=");
    if (!at)
        return "";
    at += 3;
    return std::string(at, std::strcspn(at, "/"));
}

// Both results are ignored, so a file that is already gone does not keep its entry in the list.
void DeleteFile(const char* path) {
    chmod(path, 0664);
    unlink(path);
}

// The node must already be out of the list. The certificate goes first because its pointer is
// stored in the node.
void FreeNode(TrustedCertificate* node) {
    X509_free(node->Certificate);
    TzkWexoFreeMemory(node, tag, __LINE__);
}

const char* const deniedMessage =
    "<p><center><b><font size=4>ACCESS DENIED - Administrator login required.</font></b></center>";

}  // namespace

// A nonempty WBEMDirectory takes precedence over the base directory. On null the contents of
// buffer must not be used.
const char* TrustedCertificateDirectory(WorkingSet* ws, char* buffer, int size) {
    char base[260];
    const char* root = ws && ws->StartupInfo && ws->StartupInfo->WBEMDirectory[0] ? ws->StartupInfo->WBEMDirectory
                                                                                  : OSGetBaseDirectory(base, sizeof base);
    // The pointers are equal only when the fallback was taken. A text of 259 characters fills the
    // buffer completely and cannot be told from a cut one, so it is refused too.
    if (root == base && std::strlen(base) + 1 >= sizeof base)
        return nullptr;  // the base directory may have been cut
    // snprintf returns the length it needed, so a value of size or more means that the path was
    // cut.
    int length = std::snprintf(buffer, static_cast<size_t>(size), "%s/certs", root);
    if (length < 0 || length >= size)
        return nullptr;
    return buffer;
}

// A nonzero check demands that the certificate is valid now and that its name is not yet listed.
// With 0 both tests are skipped, so files already in the directory are listed even when expired.
int AddTrustedCertificate(WorkingSet* ws, const char* path, int check) {
    if (!ws || !path)
        return TrustAddFailed;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    int result = TrustAddFailed;
    X509* certificate = nullptr;
    // The loop runs once; each break leads to the common end, where the section is left and an
    // unused certificate is freed.
    do {
        if (!ws->AgentConfiguration)
            break;
        certificate = ReadPemCertificate(path);
        if (!certificate)
            break;
        if (check && !ValidNow(certificate)) {
            if (DebugCategoryEnabled(DebugSSOSTE))
                TzkWexoDebugPrint("Add cert failed...expired cert.\n");
            result = TrustNotValidNow;
            break;
        }
        std::string name = CommonName(certificate);
        if (name.empty())
            break;
        // Walks to the end even after a duplicate or with check off, because link must finish on
        // the empty slot where the new node is hung: the head for an empty list, otherwise the
        // last node's Next.
        TrustedCertificate** link = &ws->AgentConfiguration->TrustedCertificates;
        bool duplicate = false;
        for (; *link; link = &(*link)->Next)
            if (check && SameTextIgnoringCase((*link)->CommonName, name.c_str()))
                duplicate = true;
        if (duplicate) {
            result = TrustAlreadyTrusted;
            break;
        }
        char directory[260];
        if (!TrustedCertificateDirectory(ws, directory, sizeof directory))
            break;
        std::string stored = path;
        size_t length = std::strlen(directory);
        // True only for a file directly in the directory. With "/w/certs", the path
        // "/w/certs/a.pem" passes, "/w/certs2/a.pem" fails at the slash test, and
        // "/w/certs/x/a.pem" fails because of its further slash.
        bool inDirectory = stored.size() > length + 1 && stored.compare(0, length, directory) == 0 &&
                           stored[length] == '/' && stored.find('/', length + 1) == std::string::npos;
        if (!inDirectory) {
            char target[260];
            // A name of 100 or more characters is cut to 100 in the file name, so the time in
            // seconds is added to keep names with the same beginning apart.
            if (name.size() < 100)
                std::snprintf(target, sizeof target, "%.100s/%.100s.pem", directory, name.c_str());
            else
                std::snprintf(target, sizeof target, "%.100s/%.100s%u.pem", directory, name.c_str(),
                              static_cast<unsigned>(time(nullptr)));
            // The copy comes before the node is made, so a failed copy leaves the list unchanged.
            if (!OSCopyFile(path, target))
                break;
            stored = target;
        }
        // Next is not set below, so the end of the list relies on zeroed memory.
        TrustedCertificate* node = static_cast<TrustedCertificate*>(
            TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(TrustedCertificate), tag, __LINE__));
        std::snprintf(node->Path, sizeof node->Path, "%s", stored.c_str());
        std::snprintf(node->CommonName, sizeof node->CommonName, "%s", name.c_str());
        node->Certificate = certificate;
        // The node owns the certificate from here on; without this the X509_free at the end would
        // release it while it is listed. X509_free accepts null.
        certificate = nullptr;
        *link = node;
        result = TrustAdded;
    } while (false);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    X509_free(certificate);
    return result;
}

// Compares with case, unlike the duplicate test when adding. It takes no lock and returns the
// list's own node, so the caller should hold SectionWorkingSet for as long as it uses the result.
TrustedCertificate* FindTrustedCertificate(WorkingSet* ws, const char* commonName) {
    if (!ws || !ws->AgentConfiguration || !commonName)
        return nullptr;
    for (TrustedCertificate* node = ws->AgentConfiguration->TrustedCertificates; node; node = node->Next)
        if (std::strcmp(node->CommonName, commonName) == 0) {
            if (DebugCategoryEnabled(DebugSSOSTE))
                TzkWexoDebugPrint("SSOSTE: Getcert- found %s in the Trust List. \n", commonName);
            return node;
        }
    return nullptr;
}

// Copies the path while the section is held, so the caller's text stays good even if the node is
// removed afterwards. When nothing is found, path is left untouched.
bool TrustedCertificatePath(WorkingSet* ws, const char* commonName, char* path, int size) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    TrustedCertificate* node = FindTrustedCertificate(ws, commonName);
    if (node)
        std::snprintf(path, static_cast<size_t>(size), "%s", node->Path);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return node != nullptr;
}

// Finds the entry by its stored path, ignoring case, and deletes its file as well. Only the first
// match goes.
bool RemoveTrustedCertificate(WorkingSet* ws, const char* path) {
    if (!ws || !path)
        return false;
    bool removed = false;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (ws->AgentConfiguration) {
        // Holding the address of the link rather than the node lets the head be taken out in the
        // same way as a later node.
        for (TrustedCertificate** link = &ws->AgentConfiguration->TrustedCertificates; *link; link = &(*link)->Next) {
            if (strcasecmp((*link)->Path, path) != 0)
                continue;
            TrustedCertificate* node = *link;
            *link = node->Next;
            // Must come before FreeNode, since the path is part of the node.
            DeleteFile(node->Path);
            FreeNode(node);
            removed = true;
            break;
        }
    }
    if (DebugCategoryEnabled(DebugSSOSTE))
        TzkWexoDebugPrint("SSOSTE: Remove %s from Trust List, result=%d\n", path, removed ? 1 : 0);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return removed;
}

// Deletes the PEM files too, so a later load does not bring the certificates back.
// DeleteAgentConfiguration frees only the memory.
void ClearTrustedCertificates(WorkingSet* ws) {
    if (!ws)
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (ws->AgentConfiguration) {
        TrustedCertificate* node = ws->AgentConfiguration->TrustedCertificates;
        // The list is emptied first, so it does not point at nodes being freed.
        ws->AgentConfiguration->TrustedCertificates = nullptr;
        while (node) {
            TrustedCertificate* next = node->Next;
            DeleteFile(node->Path);
            FreeNode(node);
            node = next;
        }
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

// Appends to whatever is listed already. As duplicates are not looked for here, it expects an
// empty list; a second call would list each file again.
void LoadTrustedCertificates(WorkingSet* ws) {
    if (!ws)
        return;
    char directory[260];
    if (!TrustedCertificateDirectory(ws, directory, sizeof directory))
        return;
    char pattern[300];
    std::snprintf(pattern, sizeof pattern, "%.100s/*.*", directory);
    OSFileInfo* record = new OSFileInfo();
    OSSearchHandle search = OSFindFirstFile(pattern, record);
    // more starts at -1 when nothing was found, which skips the loop. Otherwise the first record
    // is handled before the next one is fetched.
    for (int more = search == OSNoSearch ? -1 : 0; more == 0; more = OSFindNextFile(search, record)) {
        char path[260];
        std::snprintf(path, sizeof path, "%.100s/%.140s", directory, record->Name);
        struct stat information;
        // Skips subdirectories and the like. The result is ignored, so a file that holds no
        // readable certificate does not stop the others.
        if (stat(path, &information) == 0 && S_ISREG(information.st_mode))
            AddTrustedCertificate(ws, path, 0);
    }
    if (search != OSNoSearch)
        OSFindClose(search);
    delete record;
    InitializeClientSSLContext(ws);
}

void AddWQCertificate(EXTENSION_CONTROL_BLOCK* ecb) {
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    WorkingSet* ws = request->ws;
    // Both tests must pass before the posted data is looked at.
    if (!IsAdministrator(request) || IsAnonymousUser(request)) {
        ecb->dwHttpStatusCode = 403;
        SendMessagePage(ecb, nullptr, deniedMessage);
        return;
    }
    // cbAvailable counts the bytes already in lpbData. The rest is not fetched here, so a body
    // that is only partly there is refused rather than read as a cut certificate.
    if (ecb->cbTotalBytes != ecb->cbAvailable) {
        ReportEvent(EventSecurityError, 1, "Unable to add certificate.  The supplied data was too large.\n");
        ecb->dwHttpStatusCode = 500;
        SendMessagePage(ecb, nullptr,
                        "<p><center><b><font size=4 face=Arial><!=Post>Unable to add certificate.<!/Post></font></b>"
                        "<p>Certificate size error.</center><p>");
        return;
    }
    // Without data the body is empty, the field is not found, and the reply is the general
    // failure.
    std::string body(reinterpret_cast<const char*>(ecb->lpbData ? ecb->lpbData : reinterpret_cast<const unsigned char*>("")),
                     ecb->lpbData ? ecb->cbAvailable : 0);
    size_t at = body.find("AddWQCert=");
    int result = TrustAddFailed;
    if (at != std::string::npos) {
        // 10 is the length of "AddWQCert=".
        std::string text = body.substr(at + 10);
        // Must run before %2B is decoded, or the plus signs of the base64 text would become spaces
        // too: "a%2Bb+c" has to give "a+b c".
        for (char& c : text)
            if (c == '+')
                c = ' ';
        auto replaceAll = [&text](const char* from, const char* to) {
            // p moves past the inserted text, so a replacement is not searched again.
            for (size_t p = 0; (p = text.find(from, p)) != std::string::npos; p += std::strlen(to))
                text.replace(p, std::strlen(from), to);
        };
        replaceAll("%2F", "/");
        replaceAll("%2B", "+");
        replaceAll("%3D", "=");
        replaceAll("%0D%0A", "\r\n");
        // Drops any further form fields; without a '&' the whole text stays.
        text = text.substr(0, text.find('&'));
        char base[260];
        std::string path = std::string(OSGetBaseDirectory(base, sizeof base)) + "/AddWQCert.pem";
        // The file name is fixed, so uploads must take turns from its creation to its removal.
        // SectionWorkingSet is entered inside this section; code that needs both should keep that
        // order.
        OSCriticalSection(SectionTagFiles, tag, __LINE__);
        int fd = CreateExclusiveFile(path.c_str());
        bool written = fd >= 0 && WriteAll(fd, text.data(), text.size());
        if (fd >= 0)
            close(fd);
        if (written)
            result = AddTrustedCertificate(ws, path.c_str(), 1);
        // The add routine has stored its own copy by now, so the temporary file can go whatever
        // the result was.
        unlink(path.c_str());
        OSEndCriticalSection(SectionTagFiles, tag, __LINE__);
    }
    const char* message;
    if (result == TrustAdded) {
        ReportEvent(EventSecurityInformation, 0, "Certificate successfully added to the Trusted Certificates List.\n");
        // The trust mode only selects the message; the certificate is listed either way.
        if (std::strstr(GetProcessOptionValues().TrustMode, "TrustByCert"))
            message = "<p><center><b><font size=4 face=Arial><!=Post>Certificate added.<!/Post></font></b><p>The "
                      "certificate has been successfully added to the <a href=/tzkopts.htm#trustedcerts>Trusted "
                      "Certificates List</a>.</center><p>";
        else
            message = "<p><center><b><font size=4 face=Arial><!=Post>Certificate added.<!/Post></font></b><p>"
                      "Certificate has been successfully added to the <a href=/tzkopts.htm#trustedcerts>Trusted "
                      "Certificates List</a>.</center><p><p><b><dd><font color='red'>Warning:</font></dd></b><br><dd>- "
                      "Trust mode needs to be changed to <i>Trust By Certificate</i>.  <p>";
        InitializeClientSSLContext(ws);
    } else if (result == TrustAlreadyTrusted) {
        ReportEvent(EventSecurityError, 1, "Unable to add certificate.  Certificate already exists.\n");
        message = "<p><center><b><font size=4 face=Arial><!=Post>Unable to add certificate.<!/Post></font></b><p>"
                  "Certificate already exists.  Please remove the certificate from the <a "
                  "href=/tzkopts.htm#trustedcerts>Trusted Certificates List</a> and retry.</center><p>";
    } else if (result == TrustNotValidNow) {
        ReportEvent(EventSecurityError, 1, "Unable to add certificate.  The certificate has expired.\n");
        message = "<p><center><b><font size=4 face=Arial><!=Post>Unable to add certificate.<!/Post></font></b><p>"
                  "Certificate has expired.  Please obtain a new certificate and retry.</center><p>";
    } else {
        ReportEvent(EventSecurityError, 1, "Unable to add certificate to the Trusted Certificates List.\n");
        // Of the outcomes of an add, only this one sets a status; the duplicate and expired
        // replies leave it as it was.
        ecb->dwHttpStatusCode = 500;
        message = "<p><center><b><font size=4 face=Arial><!=Post>Unable to add certificate.<!/Post></font></b><p>"
                  "Invalid certificate data.  Make sure certificate is in base64-encoded format.</center><p>";
    }
    SendMessagePage(ecb, nullptr, message);
}
