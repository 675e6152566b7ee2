// File-name stacks of a request (the templates being expanded, the files
// to remove at the request's end): pushing a name once, with its parts and
// the file's status, and popping the top entry.
#include "DebugLog.h"
#include "HTTPRequest.h"
#include "MemoryPool.h"
#include "OSPaths.h"
#include "OSText.h"
#include "PoolText.h"
#include "RequestText.h"
#include "TemplateFiles.h"
#include "WebServicesRequests.h"

#include <cstring>
#include <strings.h>

namespace {

const char* const tag = "filenames";

// Prints the address of the list head, not of an entry, so that lines about different stacks of
// one request can be told apart.
void TracePush(HTTPRequest* request, FileNameEntry** stack, const char* name, bool exists) {
    if (DebugCategoryEnabled(DebugForm))
        TzkWexoDebugPrint("%s[%d]: %16llX '%s' %s\n", "TzkWexoPushFileName", request->Socket,
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(stack)), name,
                          exists ? "exists" : "does not exist");
}

}  // namespace

// The four trailing texts are ignored. This form passes true for onDisk, so the file's status is
// always looked up.
int TzkWexoPushFileName(HTTPRequest* request, FileNameEntry** stack, const char* name, int keepMissing, const char*,
                        const char*, const char*, const char*) {
    return PushFileName(request, stack, name, keepMissing, true);
}

// Returns 1 when the name was pushed and stat found the file, -1 when it was pushed without a
// status, and 0 when the stack is unchanged. Only a nonzero result therefore leaves an entry to
// pop. With onDisk false no lookup is made and the file counts as missing, so the push succeeds
// only if keepMissing is nonzero.
int PushFileName(HTTPRequest* request, FileNameEntry** stack, const char* name, int keepMissing, bool onDisk) {
    if (!request || !stack || !name)
        return 0;
    char drive[TemplatePathSize], directory[TemplatePathSize], base[TemplatePathSize], extension[TemplatePathSize];
    int driveSize = sizeof drive, directorySize = sizeof directory, baseSize = sizeof base,
        extensionSize = sizeof extension;
    if (!OSSplitPath(name, drive, &driveSize, directory, &directorySize, base, &baseSize, extension, &extensionSize))
        return 0;
    // The path is rebuilt from its parts and fixed before the search below, because the stored
    // paths went through the same steps and are compared as text.
    char path[TemplatePathSize];
    int pathSize = sizeof path;
    if (!OSMakePath(path, &pathSize, drive, directory, base, extension))
        return 0;
    OSFixPath(path);
    // The whole stack is searched, not just its top, and case is ignored: with "Index.htm"
    // anywhere on it, "index.htm" in the same directory is refused until that entry is popped.
    for (FileNameEntry* entry = *stack; entry; entry = entry->Next)
        if (entry->Path && SameTextIgnoringCase(entry->Path, path))
            return 0;
    struct stat information;
    int statResult = onDisk ? stat(path, &information) : -1;
    TracePush(request, stack, path, statResult == 0);
    if (statResult != 0 && !keepMissing)
        return 0;
    int root = RequestRoot(request);
    FileNameEntry* entry = static_cast<FileNameEntry*>(
        TzkWexoCallocMemory(&root, &request->MemoryGroup, 1, sizeof(FileNameEntry), tag, __LINE__));
    // Path holds the fixed path, while the four parts are the split's own results from before
    // OSFixPath, so joining them need not give the same text as Path.
    entry->Path = CopyRequestText(request, path, tag, __LINE__);
    entry->Drive = CopyRequestText(request, drive, tag, __LINE__);
    entry->Directory = CopyRequestText(request, directory, tag, __LINE__);
    entry->Name = CopyRequestText(request, base, tag, __LINE__);
    entry->Extension = CopyRequestText(request, extension, tag, __LINE__);
    entry->StatResult = statResult;
    // Information is filled in only on success, so StatResult must be checked before it is read.
    if (statResult == 0)
        entry->Information = information;
    entry->Next = *stack;
    *stack = entry;
    return statResult == 0 ? 1 : -1;
}

// Does nothing on an empty stack. A null request only suppresses the trace. The entry and its
// texts are freed here, so no pointer taken from them may be used after the pop.
void TzkWexoPopFileName(HTTPRequest* request, FileNameEntry** stack) {
    if (!stack || !*stack)
        return;
    // Unlinked before the trace, which therefore names the entry that is now on top, not the one
    // removed.
    FileNameEntry* entry = *stack;
    *stack = entry->Next;
    if (request && DebugCategoryEnabled(DebugForm))
        TzkWexoDebugPrint("%s[%d]: %16llX '%s'\n", "TzkWexoPopFileName", request->Socket,
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(stack)),
                          *stack ? (*stack)->Path : "top of stack");
    // The texts are separate allocations and must go before the entry that holds their pointers.
    FreeAndClear(&entry->Path, tag, __LINE__);
    FreeAndClear(&entry->Drive, tag, __LINE__);
    FreeAndClear(&entry->Directory, tag, __LINE__);
    FreeAndClear(&entry->Name, tag, __LINE__);
    FreeAndClear(&entry->Extension, tag, __LINE__);
    TzkWexoFreeMemory(entry, tag, __LINE__);
}
