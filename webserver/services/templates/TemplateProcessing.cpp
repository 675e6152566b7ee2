// Processing one template request: the file chosen for the path, whether
// it is expanded at all, recursion and depth checks, and at the outermost
// level the page's output file in the user's cache directory, whose name
// becomes the file the server sends. The page is expanded in memory and
// sent from there; only with the setting that retains output files is it
// written to that file.
#include "webserver/services/templates/BufferedStream.h"
#include "webserver/os/BuildDirectory.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpReply.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/services/templates/PageTemplates.h"
#include "webserver/core/PoolText.h"
#include "webserver/http/RequestText.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/services/templates/TemplateMemo.h"
#include "webserver/services/users/HttpSessions.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

const char* const tag = "process";
constexpr int CreateTries = 8;
constexpr int NumberSuffixMost = 32;

std::atomic<unsigned> pageNumber{0};

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

int Depth(const FileNameEntry* stack) {
    int depth = 0;
    for (; stack; stack = stack->Next)
        ++depth;
    return depth;
}

// Creates the output file new, never through a link, in the request's
// user cache, made for it when missing. When a file of that name is there
// already, the page goes to the ".HHH" name instead, which *writing then
// holds. A descriptor or -1.
int CreateOutputFile(HTTPRequest* request, const std::string& name, std::string* writing) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    UserCacheMade(request);
    std::string target = name;
    bool swapped = false;
    for (int n = 0; n < CreateTries; ++n) {
        int fd = open(target.c_str(), flags, 0600);
        if (fd >= 0) {
            *writing = target;
            return fd;
        }
        if (errno == ENOENT && n == 0 && BuildDirectory(target.c_str()))
            continue;
        if (errno != EEXIST)
            return -1;
        if (!swapped) {
            target = name.substr(0, name.size() - 4) + ".HHH";
            swapped = true;
        } else {
            unlink(target.c_str());  // left by an earlier run
        }
    }
    return -1;
}

// The output file's name: the user's port directory, the extension, the
// relative part without ".frm", then the connection and page numbers.
std::string OutputName(EXTENSION_CONTROL_BLOCK* ecb, HTTPRequest* request, const TemplateSearchResult& found) {
    // The directories are made when the file cannot be created for want of
    // them.
    std::string directory;
    UserPortDirectoryName(ecb, &directory);
    if (directory.empty())
        return "";
    directory += '/';
    std::string relative = (found.ExtensionName.size() > 1 ? found.ExtensionName : std::string()) + found.Relative;
    if (EndsWithNoCase(relative, ".frm"))
        relative.erase(relative.size() - 4);
    if (!relative.empty() && relative[0] == '/')
        directory.pop_back();
    char numbers[NumberSuffixMost + 1];
    std::snprintf(numbers, sizeof numbers, "%d%u.frm", request->Socket, ++pageNumber);
    std::string name = directory + relative + numbers;
    return name.size() <= static_cast<size_t>(TemplatePathMost) ? name : "";
}

// The file the server sends for the request.
void SetRequestReplyPath(HTTPRequest* request, const char* path) {
    int root = RequestRoot(request);
    char* fresh = nullptr;
    TzkWexoSetStringMin(&fresh, path, ReplyPathSize, &root, &request->MemoryGroup, tag, __LINE__);
    FreeAndClear(&request->ReplyPath, tag, __LINE__);
    request->ReplyPath = fresh;
}

// Expands the template into the output file, which is kept (the setting
// that retains output files). False when the file cannot be made.
bool ExpandIntoFile(EXTENSION_CONTROL_BLOCK* ecb, HTTPRequest* request, const std::string& file,
                    const std::string& name, const TagEntry* table, int* flags, int argument, int* result) {
    std::string writing;
    int descriptor = CreateOutputFile(request, name, &writing);
    if (descriptor < 0) {
        SetRequestReplyPath(request, name.c_str());
        return false;
    }
    if (writing != name)
        PushFileName(request, &request->DeleteStack, writing.c_str(), 1, FileCheck::KnownPresent);
    {
        StreamGuard page(OpenStream(request, writing.c_str(), "wb", descriptor));
        *result = ParseHtmlForm(ecb, file.c_str(), table, page.stream, flags, argument);
    }
    if (writing != name)
        rename(writing.c_str(), name.c_str());
    return true;
}

// Pops the template from the form stack on every way out.
class FormStackEntry {
public:
    explicit FormStackEntry(HTTPRequest* request) : request_(request) {}
    FormStackEntry(const FormStackEntry&) = delete;
    FormStackEntry& operator=(const FormStackEntry&) = delete;
    ~FormStackEntry() { TzkWexoPopFileName(request_, &request_->FormStack); }

private:
    HTTPRequest* request_;
};

}  // namespace

int TzkWexoProcessHtmlForm(EXTENSION_CONTROL_BLOCK* ecb, uint32_t code, int search, const char* path,
                           const TagEntry* table, BufferedStream* out, int* flags, int argument) {
    HTTPRequest* request = ecb ? static_cast<HTTPRequest*>(ecb->ConnID) : nullptr;
    if (!request || !path)
        return 1;
    int ownFlags = 0;
    if (!flags)
        flags = &ownFlags;
    std::string file = path;
    if (file.size() > static_cast<size_t>(TemplatePathMost))
        return 1;
    std::replace(file.begin(), file.end(), '\\', '/');
    TemplateSearchResult found;
    if (search) {
        TzkWexoSearchHtmlForm(ecb, nullptr, &file, &found);
    } else {
        std::string portDirectory;
        UserPortDirectoryName(ecb, &portDirectory);
        if (!portDirectory.empty() && file.size() >= portDirectory.size() &&
            strncasecmp(file.c_str(), portDirectory.c_str(), portDirectory.size()) == 0) {
            found.Relative = file.substr(portDirectory.size());
            found.ExtensionName = "/";
            found.Cache = true;
            found.Htm = FindString(found.Relative.c_str(), ".htm", 1) != nullptr;
            if (found.Htm && EndsWithNoCase(file, ".htm")) {
                file.replace(file.size() - 4, 4, ".frm");
                found.Relative.replace(found.Relative.size() - 4, 4, ".frm");
            }
        }
    }
    bool outermost = out == nullptr;
    if (outermost) {
        SetRequestReplyPath(request, file.c_str());
        SetReplyPage(request, nullptr, 0);
        // The reply sends the file found without looking it up again.
        if (S_ISREG(found.Status.st_mode))
            RecordCheckedReplyFile(request, file.c_str(), found.Status);
    }
    bool expand = code == HSE_REQ_SEND_AS_FORM ||
                  (code == HSE_REQ_SEND_GENERIC_FORM && found.Htm && FindString(file.c_str(), ".frm", 1));
    if (!expand)
        return 0;
    // A template already on the path of includes, one too deep or one too
    // many is a recursion.
    if (Depth(request->FormStack) >= TemplateNestingMost || ++MemoOf(request)->expansions > TemplateExpansionsMost ||
        PushFileName(request, &request->FormStack, file.c_str(), IsTagText(request, file.c_str()) ? 1 : 0,
                     IsTagText(request, file.c_str()) ? FileCheck::NotOnDisk
                     : found.Present                  ? FileCheck::KnownPresent
                                                      : FileCheck::LookAtDisk) == 0) {
        if (!outermost)
            WriteStreamText(out, ("<!-- Error; recursion or other error parsing " + file + " -->").c_str());
        if (DebugCategoryEnabled(DebugForm | DebugFormSummary))
            TzkWexoDebugPrint("%s[%d]: error '%s' %s#%d\n", "TzkWexoProcessHtmlForm", request->Socket, file.c_str(),
                              tag, __LINE__);
        return 1;
    }
    FormStackEntry entry(request);
    if (!outermost)
        return ParseHtmlForm(ecb, file.c_str(), table, out, flags, argument);

    std::string name = OutputName(ecb, request, found);
    if (name.empty()) {
        // Never the template itself in place of the page.
        SetRequestReplyPath(request, name.c_str());
        return 1;
    }
    int result = 0;
    if (request->ws->Flags & WsRetainOutputFiles) {
        if (!ExpandIntoFile(ecb, request, file, name, table, flags, argument, &result))
            return 1;
    } else {
        StreamGuard page(OpenMemoryStream(request, name.c_str()));
        result = ParseHtmlForm(ecb, file.c_str(), table, page.stream, flags, argument);
        SetReplyPage(request, page.stream->Memory->data(), page.stream->Memory->size());
    }
    SetRequestReplyPath(request, name.c_str());
    *flags |= 1;
    return result;
}
