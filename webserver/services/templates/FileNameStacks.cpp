// File-name stacks of a request (the templates being expanded, the files
// to remove at the request's end): pushing a name once, with its parts and
// the file's status, and popping the top entry.
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSPaths.h"
#include "webserver/os/OSText.h"
#include "webserver/core/PoolText.h"
#include "webserver/http/RequestText.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/http/WebServicesRequests.h"

#include <cstring>
#include <strings.h>

namespace {

// Each stack is a linked list whose head pointer the caller holds. A push splits the name,
// rebuilds it into one path, looks for that path in the whole stack, settles the file's status and
// links a new entry at the head; a pop unlinks and frees the head. No lock is taken around the
// list here, so callers must not change one stack from two threads at once.
const char* const tag = "filenames";

void TracePush(HTTPRequest* request, FileNameEntry** stack, const char* name, bool exists) {
    if (DebugCategoryEnabled(DebugForm))
        TzkWexoDebugPrint("%s[%d]: %16llX '%s' %s\n", "TzkWexoPushFileName", request->Socket,
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(stack)), name,
                          exists ? "exists" : "does not exist");
}

}  // namespace

// The four unnamed texts are ignored; the status always comes from the disk.
int TzkWexoPushFileName(HTTPRequest* request, FileNameEntry** stack, const char* name, int keepMissing, const char*,
                        const char*, const char*, const char*) {
    return PushFileName(request, stack, name, keepMissing, FileCheck::LookAtDisk);
}

// Returns 1 for a pushed file that is present, -1 for a missing one pushed because keepMissing is
// set, and 0 when nothing was pushed: null input, a path that cannot be split or rebuilt, a
// duplicate, or an unwanted missing file. Only a nonzero result should be matched by a pop.
int PushFileName(HTTPRequest* request, FileNameEntry** stack, const char* name, int keepMissing, FileCheck check) {
    if (!request || !stack || !name)
        return 0;
    char drive[TemplatePathSize], directory[TemplatePathSize], base[TemplatePathSize], extension[TemplatePathSize];
    int driveSize = sizeof drive, directorySize = sizeof directory, baseSize = sizeof base,
        extensionSize = sizeof extension;
    if (!OSSplitPath(name, drive, &driveSize, directory, &directorySize, base, &baseSize, extension, &extensionSize))
        return 0;
    char path[TemplatePathSize];
    int pathSize = sizeof path;
    if (!OSMakePath(path, &pathSize, drive, directory, base, extension))
        return 0;
    OSFixPath(path);
    // Compares the rebuilt path, not the name as given, and ignores case: a.htm is refused while
    // A.HTM of the same directory is anywhere in the stack.
    for (FileNameEntry* entry = *stack; entry; entry = entry->Next)
        if (entry->Path && SameTextIgnoringCase(entry->Path, path))
            return 0;
    struct stat information = {};
    // KnownPresent skips the stat call, so such an entry has StatResult 0 but a zeroed
    // Information.
    int statResult = check == FileCheck::LookAtDisk     ? stat(path, &information)
                     : check == FileCheck::KnownPresent ? 0
                                                        : -1;
    TracePush(request, stack, path, statResult == 0);
    if (statResult != 0 && !keepMissing)
        return 0;
    // The entry and its texts in one block: the pools have one lock for
    // every request of the instance.
    const char* parts[] = {path, drive, directory, base, extension};
    size_t size = sizeof(FileNameEntry);
    // The added byte is the terminator, so an empty part still takes one.
    for (const char* part : parts)
        size += std::strlen(part) + 1;
    int root = RequestRoot(request);
    FileNameEntry* entry =
        static_cast<FileNameEntry*>(TzkWexoCallocMemory(&root, &request->MemoryGroup, 1, size, tag, __LINE__));
    char* text = reinterpret_cast<char*>(entry + 1);
    // Must keep the order of parts, since the loop pairs the two arrays by index.
    char** fields[] = {&entry->Path, &entry->Drive, &entry->Directory, &entry->Name, &entry->Extension};
    for (size_t n = 0; n < 5; ++n) {
        *fields[n] = text;
        size_t length = std::strlen(parts[n]) + 1;
        std::memcpy(text, parts[n], length);
        text += length;
    }
    entry->StatResult = statResult;
    if (statResult == 0)
        entry->Information = information;
    entry->Next = *stack;
    *stack = entry;
    return statResult == 0 ? 1 : -1;
}

// Pointers taken from the entry's texts end with it, as they lie in the freed block.
void TzkWexoPopFileName(HTTPRequest* request, FileNameEntry** stack) {
    if (!stack || !*stack)
        return;
    FileNameEntry* entry = *stack;
    *stack = entry->Next;
    // Names the new top, not the entry being removed.
    if (request && DebugCategoryEnabled(DebugForm))
        TzkWexoDebugPrint("%s[%d]: %16llX '%s'\n", "TzkWexoPopFileName", request->Socket,
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(stack)),
                          *stack ? (*stack)->Path : "top of stack");
    TzkWexoFreeMemory(entry, tag, __LINE__);
}
