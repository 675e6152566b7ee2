// The lists of an extension: count checks, deep copies and releases.
#include "webserver/services/registry/ExtensionLists.h"

#include "webserver/core/DebugLog.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/core/PoolText.h"

#include <cstring>

namespace {

// Checks, copies and frees the counted arrays that hang off an extension record. A count includes
// the end entry, so every copy and free loop runs over the full count. Properties and status items
// go through the same templates, which hand their nested descriptions to the message functions.
// The copies take their memory from the pool root and group passed in and share no text with the
// source, so each must go back through its matching free function.
const char* const tag = "isapilists";

// The common first step of the list copies: null covers both an absent list and a failed
// allocation, so callers can't tell the two apart.
template <typename Entry>
Entry* NewList(int* root, int* group, const Entry* list, uint32_t count) {
    if (!list || count == 0)
        return nullptr;
    return static_cast<Entry*>(TzkWexoCallocMemory(root, group, count, sizeof(Entry), tag, __LINE__));
}

// Properties and status items share their shape up to the description.
template <typename Item>
bool CheckItems(uint32_t count, const Item* list) {
    if (!CheckListCount(count, list))
        return false;
    // Stops before the end entry, whose descriptions aren't checked. Writing n + 1 < count also
    // keeps a count of 0 from wrapping, as count - 1 would.
    for (uint32_t n = 0; n + 1 < count; ++n)
        if (!CheckListCount(list[n].DescriptionCount, list[n].Description))
            return false;
    return true;
}

template <typename Item>
Item* CopyItems(int* root, int* group, const Item* list, uint32_t count) {
    Item* copy = NewList(root, group, list, count);
    if (!copy)
        return nullptr;
    for (uint32_t n = 0; n < count; ++n) {
        // The plain assignment brings over the scalar fields but also the source's pointers, so
        // both pointers must be replaced before the copy is used or freed.
        copy[n] = list[n];
        copy[n].Name = TzkWexoDuplicateString(list[n].Name, root, group, tag, __LINE__);
        copy[n].Description = TzkWexoCopyWEXOMessage(root, group, list[n].Description, list[n].DescriptionCount);
        // Keeps the pairing CheckListCount expects: no list goes with a count of 0.
        if (!copy[n].Description)
            copy[n].DescriptionCount = 0;
    }
    return copy;
}

template <typename Item>
void FreeItems(Item* list, uint32_t count) {
    if (!list)
        return;
    // Texts and nested lists go first, because the pointers to them live in the array freed last.
    for (uint32_t n = 0; n < count; ++n) {
        FreeAndClear(&list[n].Name, tag, __LINE__);
        TzkWexoFreeWEXOMessage(list[n].Description, list[n].DescriptionCount);
    }
    TzkWexoFreeMemory(list, tag, __LINE__);
}

}  // namespace

bool CheckExtensionLists(const WEXOIsapiExtension* extension) {
    // Evaluation stops at the first list that fails.
    return CheckListCount(extension->DescriptionCount, extension->Description) &&
           CheckItems(extension->PropertiesCount, extension->Properties) &&
           CheckItems(extension->StatusCount, extension->Status);
}

WEXOMessage* TzkWexoCopyWEXOMessage(int* root, int* group, const WEXOMessage* list, uint32_t count) {
    WEXOMessage* copy = NewList(root, group, list, count);
    if (!copy)
        return nullptr;
    // The end entry is copied like the others, so its Size of 0 still closes the copy.
    for (uint32_t n = 0; n < count; ++n) {
        copy[n].Size = list[n].Size;
        copy[n].Language = TzkWexoDuplicateString(list[n].Language, root, group, tag, __LINE__);
        copy[n].Content = TzkWexoDuplicateString(list[n].Content, root, group, tag, __LINE__);
    }
    return copy;
}

WEXOIsapiProperty* CopyPropertyList(int* root, int* group, const WEXOIsapiProperty* list, uint32_t count) {
    return CopyItems(root, group, list, count);
}

WEXOIsapiStatus* CopyStatusList(int* root, int* group, const WEXOIsapiStatus* list, uint32_t count) {
    return CopyItems(root, group, list, count);
}

void TzkWexoFreeWEXOMessage(WEXOMessage* list, uint32_t count) {
    if (!list)
        return;
    for (uint32_t n = 0; n < count; ++n) {
        FreeAndClear(&list[n].Language, tag, __LINE__);
        FreeAndClear(&list[n].Content, tag, __LINE__);
    }
    TzkWexoFreeMemory(list, tag, __LINE__);
}

void FreePropertyList(WEXOIsapiProperty* list, uint32_t count) { FreeItems(list, count); }

void FreeStatusList(WEXOIsapiStatus* list, uint32_t count) { FreeItems(list, count); }

// A flat copy: pointers inside the structure still refer to the source's data.
void* CopyStructure(int* root, int* group, const void* data, size_t size) {
    if (!data || size == 0)
        return nullptr;
    void* copy = TzkWexoCallocMemory(root, group, 1, size, tag, __LINE__);
    if (copy)
        std::memcpy(copy, data, size);
    return copy;
}

// Works in place and keeps the length; null comes back as null.
char* ReplaceCharacter(char* text, char from, char to) {
    if (text)
        for (char* p = text; *p; ++p)
            if (*p == from)
                *p = to;
    return text;
}

void DumpIsapiExtension(const WEXOIsapiExtension* extension) {
    if (!extension)
        return;
    TzkWexoDebugPrint(
        "DumpIsapiExtension: Size=%u Name='%s' File='%s' Script='%s' UrlBase='%s' Flags=%08X "
        "Description=%u Properties=%u Status=%u\n",
        extension->Size, extension->Name, extension->File, extension->Script, extension->UrlBase, extension->Flags,
        extension->DescriptionCount, extension->PropertiesCount, extension->StatusCount);
    DebugHexDump("DumpIsapiExtension", extension, static_cast<int>(sizeof *extension));
}

void DumpIsapiReference(const WEXOIsapiReference* reference) {
    if (!reference)
        return;
    // Prints the base part first; the hex dump below then covers the whole record, base bytes
    // included.
    DumpIsapiExtension(reference);
    TzkWexoDebugPrint(
        "DumpIsapiReference: Redirect='%s' DeviceId='%s' ExtensionId='%s' HostName='%s' "
        "HostInetAddress='%s' HostInetPort='%s'\n",
        reference->Redirect, reference->DeviceId, reference->ExtensionId, reference->HostName,
        reference->HostInetAddress, reference->HostInetPort);
    DebugHexDump("DumpIsapiReference", reference, static_cast<int>(sizeof *reference));
}
