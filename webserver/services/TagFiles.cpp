// Tag files: the file one tag handler (or one written value) writes into
// before the engine expands it, the writer handlers call, and the form tags
// that extensions set for a request.
#include "BufferedStream.h"
#include "DebugLog.h"
#include "HTTPRequest.h"
#include "IsapiControlBlock.h"
#include "MemoryPool.h"
#include "PageTemplates.h"
#include "PoolText.h"
#include "RequestText.h"
#include "TempFiles.h"
#include "TemplateFiles.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const tag = "tagfile";

// Either of the two categories is enough to turn the trace on.
bool Traced() { return DebugCategoryEnabled(DebugForm | DebugIsapiCalls) != 0; }

}  // namespace

// Returns 1 when there is no request or a tag file is still open, otherwise 0, even if no file
// could be created. That failure is left in TagStream->Error, so a result of 0 does not prove that
// a file exists.
int CreateTagFile(HTTPRequest* request) {
    if (!request)
        return 1;
    if (request->TagStream)
        return 1;
    char directory[TemplatePathSize];
    std::string path;
    int descriptor = -1;
    if (GetUserDirectory(request->ControlBlock, directory) == 0) {
        size_t length = std::strlen(directory);
        // Drops one trailing slash, so "/tmp/" becomes "/tmp"; the length test keeps the root "/"
        // from becoming empty.
        if (length > 1 && directory[length - 1] == '/')
            directory[length - 1] = '\0';
        // A fresh name each time: never an existing file or a link.
        descriptor = CreateUniqueFile(directory, ".frm", &path);
    }
    if (descriptor >= 0) {
        ReplaceRequestText(request, &request->IncludeFile, path.c_str(), tag, __LINE__);
        // Queued for removal as soon as it exists. The 1 is keepMissing, which records the name
        // even if its status cannot be read.
        TzkWexoPushFileName(request, &request->DeleteStack, path.c_str(), 1, nullptr, nullptr, nullptr, nullptr);
    } else {
        // Without this, IncludeFile would still name the previous tag file.
        FreeAndClear(&request->IncludeFile, tag, __LINE__);
    }
    // Opened even with descriptor -1, so that there is a stream to carry the error set below.
    request->TagStream = OpenStream(request, path.c_str(), "wb", descriptor);
    // An error already recorded by the stream is kept; ENOENT stands in when errno is 0, so the
    // failure is never stored as 0.
    if (descriptor < 0 && request->TagStream->Error == 0)
        request->TagStream->Error = errno ? errno : ENOENT;
    if (Traced())
        TzkWexoDebugPrint("%s[%d]: '%s'\n", "CreateTagFile", request->Socket, path.c_str());
    return 0;
}

// Returns 0 when nothing is open, otherwise the stream's error. IncludeFile is left set, so the
// finished file can still be found by name.
int CloseTagFile(HTTPRequest* request) {
    if (!request || !request->TagStream)
        return 0;
    // A failed write shows only once the buffered bytes are written.
    int error = CloseStream(&request->TagStream);
    if (Traced())
        TzkWexoDebugPrint("%s[%d]: '%s' %d\n", "CloseTagFile", request->Socket,
                          request->IncludeFile ? request->IncludeFile : "", error);
    return error;
}

// Returns the number of bytes formatted, or -1 when no tag file is open, the formatting fails or
// the stream refuses the bytes. The request is taken from the control block's ConnID.
int WriteTagFile(EXTENSION_CONTROL_BLOCK* ecb, const char* format, ...) {
    HTTPRequest* request = ecb ? static_cast<HTTPRequest*>(ecb->ConnID) : nullptr;
    if (!request || !request->TagStream || !format)
        return -1;
    char small[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the full length without the terminator even when the text was cut. A
    // length of 1023 still fits in small; 1024 does not and takes a second pass into 1025 bytes.
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0)
        return -1;
    const char* text = small;
    std::vector<char> large;
    if (static_cast<size_t>(length) >= sizeof small) {
        large.resize(static_cast<size_t>(length) + 1);
        // The first pass used up the argument list, so it has to be started again.
        va_start(args, format);
        std::vsnprintf(large.data(), large.size(), format, args);
        va_end(args);
        text = large.data();
    }
    if (WriteStreamBytes(request->TagStream, text, static_cast<size_t>(length)) != 0)
        return -1;
    return length;
}

// The first value set for a name wins: a later call with the same name, in whatever case, changes
// nothing. The result is 0 in every case, so it does not tell whether the tag was added. A null
// value is stored as an empty text.
int SetFormTag(HTTPRequest* request, FormTag** list, const char* name, const char* value) {
    if (!request || !list || !name)
        return 0;
    for (FormTag* t = *list; t; t = t->Next)
        if (SameTextIgnoringCase(t->Name, name))
            return 0;
    int root = RequestRoot(request);
    FormTag* node =
        static_cast<FormTag*>(TzkWexoCallocMemory(&root, &request->MemoryGroup, 1, sizeof(FormTag), tag, __LINE__));
    node->Name = CopyRequestText(request, name, tag, __LINE__);
    node->Value = CopyRequestText(request, value ? value : "", tag, __LINE__);
    // New tags go to the front, so the list runs from newest to oldest.
    node->Next = *list;
    *list = node;
    return 0;
}
