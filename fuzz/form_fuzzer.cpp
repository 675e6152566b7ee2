// Feeds arbitrary bytes to the form-data decoder, the parameter lookup and
// the multipart upload parser of the web server's services, on a request
// record without a server. The input is split at the byte 0x01 into the
// form text, the multipart boundary and the multipart body; the first byte
// of the form text chooses the method (bit 0: POST) and the upload flags
// (bits 1 and 2). The body arrives partly with the request and the rest
// through ReadClient in pieces. Every stored file must lie under the
// upload directory; they are removed after each input.
#include "fuzz/FuzzParts.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "testsupport/webserver/TemplateRequest.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string root;
std::string uploads;
TemplateRequest* t = nullptr;
std::string body;
size_t bodyAt = 0;
size_t piece = 1;

int BodyPieces(HCONN, void* buffer, uint32_t* size) {
    size_t n = std::min({static_cast<size_t>(*size), body.size() - bodyAt, piece});
    std::memcpy(buffer, body.data() + bodyAt, n);
    bodyAt += n;
    *size = static_cast<uint32_t>(n);
    return 1;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    chmod(path, 0755);
    return remove(path);
}

// Files anywhere under the root but outside the upload directory.
int strays = 0;
int CountStray(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_F && std::strncmp(path, uploads.c_str(), uploads.size()) != 0)
        ++strays;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/form-fuzz-XXXXXX";
    root = mkdtemp(pattern);
    uploads = root + "/files/uploads";
    mkdir((root + "/base").c_str(), 0755);
    mkdir((root + "/files").c_str(), 0755);
    t = new TemplateRequest(root + "/base", root + "/files");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts = FuzzParts(data, size, 3);
    unsigned choice = parts[0].empty() ? 0 : static_cast<unsigned char>(parts[0][0]);
    std::string form = parts[0].empty() ? "" : parts[0].substr(1);

    t->Begin(form, "ENG", choice & 1 ? "POST" : "GET");
    std::string first = GetFormData(t->ecb) ? GetFormData(t->ecb) : "";
    std::string second = GetFormData(t->ecb) ? GetFormData(t->ecb) : "";
    if (first != second)
        std::abort();
    LookupParameter(t->ecb, "name=");
    std::string once = form;
    UrlDecode(&once[0], "");
    if (std::strlen(once.c_str()) > form.size())
        std::abort();
    t->End();

    body = parts[2];
    bodyAt = std::min(body.size(), size % 97);
    piece = 1 + size % 4096;
    t->Begin(std::string(body, 0, bodyAt), "ENG", "POST");
    t->ecb->lpbData = reinterpret_cast<unsigned char*>(&t->form[0]);
    t->ecb->cbAvailable = static_cast<uint32_t>(bodyAt);
    t->ecb->cbTotalBytes = static_cast<uint32_t>(body.size());
    t->ecb->ReadClient = BodyPieces;
    uint32_t status = 0;
    char output[TemplatePathSize] = "";
    ProcessMultiFormData(t->ecb, parts[1].c_str(), (choice >> 1) & 3, "file", uploads.c_str(), &status, output);
    t->End();
    if (output[0] && std::strncmp(output, uploads.c_str(), uploads.size()) != 0)
        std::abort();
    strays = 0;
    nftw(root.c_str(), CountStray, 8, FTW_PHYS);
    if (strays)
        std::abort();
    nftw(uploads.c_str(), RemoveEntry, 8, FTW_PHYS | FTW_DEPTH);
    return 0;
}
