// Tag files: what one tag handler (or one written value) writes before the
// engine expands it, kept in memory under a file name of the user
// directory; the writer handlers call; and the form tags that extensions
// set for a request.
#include "webserver/services/templates/BufferedStream.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/services/templates/PageTemplates.h"
#include "webserver/core/PoolText.h"
#include "webserver/http/RequestText.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/http/WebServicesRequests.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Moves a text from its writer to its expansion through two slots of the request: TagStream while
// it is written, TagText once closed. The expansion claims the kept text by path, so the stream's
// path and the path handed to the expansion have to agree. A form text can go straight into the
// second slot when that is free. Form tags are a separate list on the request, which the tag
// lookup walks from its head.
const char* const tag = "tagfile";

bool Traced() { return DebugCategoryEnabled(DebugForm | DebugIsapiCalls) != 0; }

// Tag files of the process are numbered, so that no two share a name.
std::atomic<unsigned long long> tagFileNumber{0};

}  // namespace

int CreateTagFile(HTTPRequest* request) {
    if (!request)
        return 1;
    if (request->TagStream)
        return 1;
    // Releases a text that was kept but never expanded, such as one whose tag file closed with an
    // error.
    CloseStream(&request->TagText);
    std::string path;
    UserDirectoryName(request->ControlBlock, &path);
    char name[24];
    // The counter is raised before use, so the first file is T1.frm and the 26th T1A.frm. Sixteen
    // hex digits, the letter, the ending and the terminator take 22 of the 24 bytes.
    std::snprintf(name, sizeof name, "T%llX.frm", static_cast<unsigned long long>(++tagFileNumber));
    path += name;
    SetIncludeFile(request, path.c_str());
    request->TagStream = OpenMemoryStream(request, path.c_str());
    if (Traced())
        TzkWexoDebugPrint("%s[%d]: '%s'\n", "CreateTagFile", request->Socket, path.c_str());
    return 0;
}

bool SetIncludeFile(HTTPRequest* request, const char* path) {
    if (std::strlen(path) > static_cast<size_t>(TemplatePathMost))
        return false;
    // One buffer of the longest path serves every file of the request.
    if (!request->IncludeFile) {
        int root = RequestRoot(request);
        request->IncludeFile =
            static_cast<char*>(TzkWexoCallocMemory(&root, &request->MemoryGroup, 1, TemplatePathSize, tag, __LINE__));
    }
    CopyCut(request->IncludeFile, path, TemplatePathSize);
    return true;
}

int CloseTagFile(HTTPRequest* request) {
    if (!request || !request->TagStream)
        return 0;
    int error = request->TagStream->Error;
    // The text moves over even after a write error; the returned error tells the caller not to
    // expand it.
    request->TagText = request->TagStream;
    request->TagStream = nullptr;
    if (Traced())
        TzkWexoDebugPrint("%s[%d]: '%s' %d\n", "CloseTagFile", request->Socket,
                          request->IncludeFile ? request->IncludeFile : "", error);
    return error;
}

// Refuses rather than replaces when a text is already waiting. IncludeFile is left alone, so the
// caller must pass this same path on for the text to be found.
bool KeepFormText(HTTPRequest* request, const char* path, const char* text, size_t length) {
    if (!request || !path || request->TagText || std::strlen(path) > static_cast<size_t>(TemplatePathMost))
        return false;
    BufferedStream* stream = OpenMemoryStream(request, path);
    if (!stream)
        return false;
    if (WriteStreamBytes(stream, text, length) != 0) {
        CloseStream(&stream);
        return false;
    }
    request->TagText = stream;
    return true;
}

// Does nothing once an expansion has taken the text.
void DropFormText(HTTPRequest* request, const char* path) {
    if (IsTagText(request, path))
        CloseStream(&request->TagText);
}

bool IsTagText(HTTPRequest* request, const char* path) {
    return request && request->TagText && path && std::strcmp(request->TagText->Path, path) == 0;
}

BufferedStream* TakeTagText(HTTPRequest* request, const char* path) {
    if (!IsTagText(request, path))
        return nullptr;
    BufferedStream* text = request->TagText;
    // The caller now owns the stream. If the slot kept it, the next CreateTagFile would close it
    // while its own markup is still being expanded.
    request->TagText = nullptr;
    ReadMemoryStream(text);
    return text;
}

int WriteTagFile(EXTENSION_CONTROL_BLOCK* ecb, const char* format, ...) {
    HTTPRequest* request = ecb ? static_cast<HTTPRequest*>(ecb->ConnID) : nullptr;
    if (!request || !request->TagStream || !format)
        return -1;
    va_list args;
    // The usual call hands over a whole text: it goes in as it is.
    if (std::strcmp(format, "%s") == 0) {
        va_start(args, format);
        const char* whole = va_arg(args, const char*);
        va_end(args);
        if (!whole)
            whole = "(null)";
        size_t length = std::strlen(whole);
        // The count is returned as an int, so a longer text is refused before anything is written.
        if (length > static_cast<size_t>(INT_MAX) || WriteStreamBytes(request->TagStream, whole, length) != 0)
            return -1;
        return static_cast<int>(length);
    }
    char small[1024];
    va_start(args, format);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0)
        return -1;
    const char* text = small;
    std::vector<char> large;
    // vsnprintf reports the full length without the terminator: 1023 characters fit, while 1024
    // were cut and need 1025 bytes.
    if (static_cast<size_t>(length) >= sizeof small) {
        large.resize(static_cast<size_t>(length) + 1);
        va_start(args, format);
        std::vsnprintf(large.data(), large.size(), format, args);
        va_end(args);
        text = large.data();
    }
    if (WriteStreamBytes(request->TagStream, text, static_cast<size_t>(length)) != 0)
        return -1;
    return length;
}

int SetFormTag(HTTPRequest* request, FormTag** list, const char* name, const char* value) {
    if (!request || !list || !name)
        return 0;
    // The first value set for a name stays; setting it again in any letter case changes nothing
    // and still returns 0.
    for (FormTag* t = *list; t; t = t->Next)
        if (SameTextIgnoringCase(t->Name, name))
            return 0;
    int root = RequestRoot(request);
    FormTag* node =
        static_cast<FormTag*>(TzkWexoCallocMemory(&root, &request->MemoryGroup, 1, sizeof(FormTag), tag, __LINE__));
    node->Name = CopyRequestText(request, name, tag, __LINE__);
    node->Value = CopyRequestText(request, value ? value : "", tag, __LINE__);
    // Newest first matters because lookups match by prefix: with Title set and then TitleBar, the
    // tag Title finds TitleBar.
    node->Next = *list;
    *list = node;
    return 0;
}
