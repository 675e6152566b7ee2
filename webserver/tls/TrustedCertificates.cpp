/*
 * Keeps the list of trusted certificates in the agent configuration, in step with PEM files in the
 * certs directory. Certificates arrive by path or as text, and both ways end in AddCertificate,
 * which vets the certificate, settles its file and appends a node while holding SectionWorkingSet.
 * Loading replays the directory into the list with the checks off, and the posted form adds with
 * them on; both then rebuild the client TLS context, which reads the list through BuildCAFile.
 * Removing and clearing delete the files as well, so those certificates do not return at the next
 * load, but leave the context as it is.
 */
#include "webserver/tls/TrustedCertificates.h"

#include "webserver/os/BuildDirectory.h"
#include "webserver/tls/CertificateForms.h"
#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/tls/PemFiles.h"
#include "webserver/core/PoolText.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFindFile.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSProcesses.h"
#include "webserver/core/TempFiles.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/tls/TrustedCertificate.h"
#include "webserver/core/UserOptions.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const tag = "trust";

// X509_cmp_current_time gives 0 for a date it cannot read, so with both comparisons strict a
// malformed date counts as not valid.
bool ValidNow(X509* certificate) {
    return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
           X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

// The subject's common name as it stands (UTF-8); empty when it has none
// or one with a zero byte in it.
std::string CommonName(X509* certificate) {
    X509_NAME* subject = X509_get_subject_name(certificate);
    // The search starts after index -1, so the first common name is taken when the subject has
    // several.
    int index = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
    if (index < 0)
        return "";
    unsigned char* text = nullptr;
    // The library allocates the UTF-8 text and the caller must free it. On failure the length is
    // negative and the pointer stays null, which OPENSSL_free accepts.
    int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    std::string name;
    if (length > 0)
        name.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    OPENSSL_free(text);
    // The name is later held in a char array and compared as a C string, which would end at the
    // zero byte: "a\0b" would pass for "a".
    return name.find('\0') == std::string::npos ? name : "";
}

// A file name made from the common name: at most 100 of its characters,
// each outside [A-Za-z0-9._-] made '_', and never a leading '.', so that the
// name stays one plain, visible entry of the certs directory.
std::string FileNameOf(const std::string& commonName) {
    // The limit counts bytes, not letters: in the C locale a two-byte UTF-8 letter becomes "__".
    std::string name = commonName.substr(0, 100);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            c = '_';
    // Runs after the replacement, so "../a" first becomes ".._a" and then "_._a".
    if (!name.empty() && name[0] == '.')
        name[0] = '_';
    return name;
}

// lstat does not follow links, so a dangling symbolic link still counts as a name in use.
bool Exists(const char* path) {
    struct stat information;
    return lstat(path, &information) == 0;
}

// The path of a new file in the certs directory for the common name:
// "<name>.pem", "<name><time>.pem" for names of 100 characters or more, and
// a number added while that file exists; empty when it does not fit.
std::string NewCertificatePath(const char* directory, const std::string& commonName) {
    std::string stem = std::string(directory) + "/" + FileNameOf(commonName);
    // FileNameOf cuts long names at 100 bytes, so two different ones can share a stem; the time
    // helps to keep them apart.
    if (commonName.size() >= 100)
        stem += std::to_string(static_cast<unsigned>(time(nullptr)));
    std::string path = stem + ".pem";
    // With "host.pem" taken it tries "host-1.pem", "host-2.pem" and so on up to "host-999.pem".
    // The loop can end on a name that is also taken, hence the second Exists test below.
    for (unsigned n = 1; Exists(path.c_str()) && n < 1000; ++n)
        path = stem + "-" + std::to_string(n) + ".pem";
    return path.size() < sizeof(TrustedCertificate::Path) && !Exists(path.c_str()) ? path : std::string();
}

// True when the path names an entry directly inside the directory.
bool InDirectory(const std::string& path, const char* directory) {
    // Compares text only and resolves nothing. For "/b/certs", "/b/certs/a.pem" passes, while
    // "/b/certs/x/a.pem" and "/b/certsold/a.pem" do not.
    size_t length = std::strlen(directory);
    return path.size() > length + 1 && path.compare(0, length, directory) == 0 && path[length] == '/' &&
           path.find('/', length + 1) == std::string::npos;
}

// Both results are ignored, so a file that is already gone does not keep its entry in the list.
void DeleteFile(const char* path) {
    chmod(path, 0664);
    unlink(path);
}

// The node owns its certificate. It must be out of the list before this call, since its memory
// goes too.
void FreeNode(TrustedCertificate* node) {
    X509_free(node->Certificate);
    TzkWexoFreeMemory(node, tag, __LINE__);
}

}  // namespace

const char* TrustedCertificateDirectory(WorkingSet* ws, char* buffer, int size) {
    char base[260];
    const char* root = ws && ws->StartupInfo && ws->StartupInfo->WBEMDirectory[0]
                           ? ws->StartupInfo->WBEMDirectory
                           : OSGetBaseDirectory(base, sizeof base);
    // A directory that does not fit is none (an empty text): nothing is
    // written at a cut path, nor under a base directory that was cut.
    int length = std::snprintf(buffer, static_cast<size_t>(size), "%s/certs", root);
    // A full buffer cannot be told from a cut one, so a base of 259 characters already counts as
    // cut. The startup directory is not subject to this test.
    bool cutBase = root == base && std::strlen(base) + 1 >= sizeof base;
    // "/certs" takes 6 characters, so a buffer of 260 holds a root of at most 253.
    if (size > 0 && (cutBase || length < 0 || length >= size))
        buffer[0] = '\0';
    return buffer;
}

namespace {

// Adds the certificate (taken over) to the list. Its file: the source file
// when it lies in the certs directory, else a copy of it there, or without
// a source file the certificate written there as PEM.
int AddCertificate(WorkingSet* ws, X509* certificate, const char* sourcePath, int check) {
    // Held from the duplicate test to the linking, so that two adds at once cannot both find the
    // name absent or choose the same new file.
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    int result = TrustAddFailed;
    // Runs once; each break leads to the shared exit below, which leaves the section and frees a
    // certificate that was not taken over.
    do {
        if (!ws->AgentConfiguration || !certificate)
            break;
        // With check at zero neither the dates nor duplicates are tested, so a stored certificate
        // that has since expired is still listed after a load.
        if (check && !ValidNow(certificate)) {
            if (DebugCategoryEnabled(DebugSSOSTE))
                TzkWexoDebugPrint("Add cert failed...expired cert.\n");
            // Covers a certificate past its end as well as one whose start is still ahead.
            result = TrustNotValidNow;
            break;
        }
        std::string name = CommonName(certificate);
        if (name.empty())
            break;
        // Walks the links rather than the nodes: at the end it points at the last Next, or at the
        // list head when the list is empty, so one assignment appends in both cases.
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
        if (!*TrustedCertificateDirectory(ws, directory, sizeof directory))
            break;
        std::string stored = sourcePath ? sourcePath : "";
        // A file already in the certs directory is used where it lies; otherwise each load would
        // copy the whole directory into itself.
        if (!sourcePath || !InDirectory(stored, directory)) {
            stored = NewCertificatePath(directory, name);
            if (stored.empty())
                break;
            bool written;
            if (sourcePath) {
                written = OSCopyFile(sourcePath, stored.c_str()) != 0;
            } else {
                BuildDirectory(stored.c_str());
                BIO* memory = BIO_new(BIO_s_mem());
                char* data = nullptr;
                // The data pointer refers to the BIO's own buffer, so the BIO may be freed only
                // after the file is written. Without a BIO the length is 0 and the add fails.
                long length = memory && PEM_write_bio_X509(memory, certificate) == 1 ? BIO_get_mem_data(memory, &data)
                                                                                     : 0;
                written = length > 0 && ReplaceFileContents(stored.c_str(), data, static_cast<size_t>(length), 0644);
                BIO_free(memory);
            }
            if (!written)
                break;
        }
        // Matters for a source file used in place, as NewCertificatePath has already limited its
        // own paths. A cut path would name another file when the entry is removed.
        if (stored.size() >= sizeof(TrustedCertificate::Path))
            break;
        // The memory comes zeroed, so Next is null and the node can end the list.
        TrustedCertificate* node = static_cast<TrustedCertificate*>(
            TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(TrustedCertificate), tag, __LINE__));
        if (!node)
            break;
        std::snprintf(node->Path, sizeof node->Path, "%s", stored.c_str());
        std::snprintf(node->CommonName, sizeof node->CommonName, "%s", name.c_str());
        // Ownership passes to the node; clearing the local pointer turns the X509_free at the exit
        // into a no-op.
        node->Certificate = certificate;
        certificate = nullptr;
        *link = node;
        result = TrustAdded;
    } while (false);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    X509_free(certificate);
    return result;
}

}  // namespace

int AddTrustedCertificate(WorkingSet* ws, const char* path, int check) {
    if (!ws || !path || !ws->AgentConfiguration)
        return TrustAddFailed;
    // An unreadable file needs no test here: AddCertificate answers a null certificate with
    // TrustAddFailed.
    return AddCertificate(ws, ReadPemCertificate(path), path, check);
}

int AddTrustedCertificateText(WorkingSet* ws, const char* text, size_t length, int check) {
    if (!ws || !text || !ws->AgentConfiguration)
        return TrustAddFailed;
    // The BIO reads the caller's text in place, so the text must stay until the BIO is freed. Only
    // the first certificate in it is read.
    BIO* memory = BIO_new_mem_buf(text, static_cast<int>(length));
    X509* certificate = memory ? PEM_read_bio_X509(memory, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(memory);
    // A failed parse leaves entries in this thread's OpenSSL error queue, where a later TLS call
    // could take them for its own.
    ERR_clear_error();
    return AddCertificate(ws, certificate, nullptr, check);
}

// Takes no lock and returns the list's own node, so the caller must hold SectionWorkingSet for as
// long as it uses the result. Case matters here, unlike in the duplicate test, and the earliest
// added of equal names wins.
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

bool TrustedCertificatePath(WorkingSet* ws, const char* commonName, char* path, int size) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    TrustedCertificate* node = FindTrustedCertificate(ws, commonName);
    // Copied inside the section, because another thread may free the node once it is left. The
    // buffer is untouched when nothing is found.
    if (node)
        std::snprintf(path, static_cast<size_t>(size), "%s", node->Path);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return node != nullptr;
}

bool RemoveTrustedCertificate(WorkingSet* ws, const char* path) {
    if (!ws || !path)
        return false;
    bool removed = false;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (ws->AgentConfiguration) {
        for (TrustedCertificate** link = &ws->AgentConfiguration->TrustedCertificates; *link; link = &(*link)->Next) {
            // Case is ignored here, while IsTrustedCertificatePath compares exactly.
            if (strcasecmp((*link)->Path, path) != 0)
                continue;
            TrustedCertificate* node = *link;
            *link = node->Next;
            // Deletes by the stored path, not the caller's spelling, and before FreeNode, which
            // releases that path.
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

bool IsTrustedCertificatePath(WorkingSet* ws, const char* path) {
    if (!ws || !path)
        return false;
    bool found = false;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    for (TrustedCertificate* node = ws->AgentConfiguration ? ws->AgentConfiguration->TrustedCertificates : nullptr;
         node && !found; node = node->Next)
        found = std::strcmp(node->Path, path) == 0;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return found;
}

void ClearTrustedCertificates(WorkingSet* ws) {
    if (!ws)
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (ws->AgentConfiguration) {
        TrustedCertificate* node = ws->AgentConfiguration->TrustedCertificates;
        ws->AgentConfiguration->TrustedCertificates = nullptr;
        while (node) {
            // Read before FreeNode releases the node that holds it.
            TrustedCertificate* next = node->Next;
            DeleteFile(node->Path);
            FreeNode(node);
            node = next;
        }
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

// Adds to whatever the list already holds, without a duplicate test: a second call with no
// ClearTrustedCertificates between would list each certificate twice.
void LoadTrustedCertificates(WorkingSet* ws) {
    if (!ws)
        return;
    char directory[260];
    std::string pattern = std::string(TrustedCertificateDirectory(ws, directory, sizeof directory)) + "/*.*";
    OSFileInfo* record = new OSFileInfo();
    OSSearchHandle search = *directory ? OSFindFirstFile(pattern.c_str(), record) : OSNoSearch;
    for (int more = search == OSNoSearch ? -1 : 0; more == 0; more = OSFindNextFile(search, record)) {
        std::string path = std::string(directory) + "/" + record->Name;
        struct stat information;
        // Keeps out subdirectories and paths too long for a node; stat follows links, so a link to
        // a regular file is accepted. The add's result is ignored, and a file that holds no
        // certificate is passed over.
        if (path.size() < sizeof(TrustedCertificate::Path) && stat(path.c_str(), &information) == 0 &&
            S_ISREG(information.st_mode))
            AddTrustedCertificate(ws, path.c_str(), 0);
    }
    if (search != OSNoSearch)
        OSFindClose(search);
    delete record;
    // Comes last because the CA file is built from the finished list, and runs even when nothing
    // was loaded, so that a context exists. It enters SectionWorkingSet itself.
    InitializeClientSSLContext(ws);
}

void AddWQCertificate(EXTENSION_CONTROL_BLOCK* ecb) {
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    WorkingSet* ws = request->ws;
    if (!AdministratorFormAllowed(ecb))
        return;
    // cbAvailable counts the bytes already in memory and cbTotalBytes the whole body. When they
    // differ, only part of the form could be parsed.
    if (ecb->cbTotalBytes != ecb->cbAvailable) {
        ReportEvent(EventSecurityError, 1, "Unable to add certificate.  The supplied data was too large.\n");
        ecb->dwHttpStatusCode = 500;
        SendMessagePage(ecb, nullptr,
                        "<p><center><b><font size=4 face=Arial><!=Post>Unable to add certificate.<!/Post></font></b>"
                        "<p>Certificate size error.</center><p>");
        return;
    }
    std::string body(ecb->lpbData ? reinterpret_cast<const char*>(ecb->lpbData) : "",
                     ecb->lpbData ? ecb->cbAvailable : 0);
    std::string text;
    // Read from memory: no file of the text is ever written.
    int result = PostedPemField(body, "AddWQCert", &text) ? AddTrustedCertificateText(ws, text.data(), text.size(), 1)
                                                          : TrustAddFailed;
    const char* message;
    if (result == TrustAdded) {
        ReportEvent(EventSecurityInformation, 0, "Certificate successfully added to the Trusted Certificates List.\n");
        // The trust mode only chooses the wording; the certificate is in the list either way.
        if (std::strstr(GetProcessOptionValues().TrustMode, "TrustByCert"))
            message =
                "<p><center><b><font size=4 face=Arial><!=Post>Certificate added.<!/Post></font></b><p>The "
                "certificate has been successfully added to the <a href=/tzkopts.htm#trustedcerts>Trusted "
                "Certificates List</a>.</center><p>";
        else
            message =
                "<p><center><b><font size=4 face=Arial><!=Post>Certificate added.<!/Post></font></b><p>"
                "Certificate has been successfully added to the <a href=/tzkopts.htm#trustedcerts>Trusted "
                "Certificates List</a>.</center><p><p><b><dd><font color='red'>Warning:</font></dd></b><br><dd>- "
                "Trust mode needs to be changed to <i>Trust By Certificate</i>.  <p>";
        // Only a successful add changes the list, so the other outcomes need no rebuild.
        InitializeClientSSLContext(ws);
    } else if (result == TrustAlreadyTrusted) {
        ReportEvent(EventSecurityError, 1, "Unable to add certificate.  Certificate already exists.\n");
        message =
            "<p><center><b><font size=4 face=Arial><!=Post>Unable to add certificate.<!/Post></font></b><p>"
            "Certificate already exists.  Please remove the certificate from the <a "
            "href=/tzkopts.htm#trustedcerts>Trusted Certificates List</a> and retry.</center><p>";
    } else if (result == TrustNotValidNow) {
        ReportEvent(EventSecurityError, 1, "Unable to add certificate.  The certificate has expired.\n");
        message =
            "<p><center><b><font size=4 face=Arial><!=Post>Unable to add certificate.<!/Post></font></b><p>"
            "Certificate has expired.  Please obtain a new certificate and retry.</center><p>";
    } else {
        ReportEvent(EventSecurityError, 1, "Unable to add certificate to the Trusted Certificates List.\n");
        // Only this general failure sets status 500; a duplicate or a certificate outside its
        // dates leaves the status as it was and is explained on the page.
        ecb->dwHttpStatusCode = 500;
        message =
            "<p><center><b><font size=4 face=Arial><!=Post>Unable to add certificate.<!/Post></font></b><p>"
            "Invalid certificate data.  Make sure certificate is in base64-encoded format.</center><p>";
    }
    SendMessagePage(ecb, nullptr, message);
}
