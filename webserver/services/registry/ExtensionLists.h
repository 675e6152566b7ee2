// The three lists of an extension (descriptions, properties, status items):
// count checks, deep copies into a pool and their release, and the debug
// dumps of the registration records.
#pragma once

#include "webserver/core/IsapiReference.h"

#include <cstddef>
#include <cstdint>

// True when the count is 0 and there is no list, or the list has exactly
// count - 1 entries before an entry whose Size is 0. Reads at most count
// entries.
template <typename Entry>
bool CheckListCount(uint32_t count, const Entry* list) {
    if (count == 0)
        return list == nullptr;
    if (!list)
        return false;
    for (uint32_t n = 0; n + 1 < count; ++n)
        if (list[n].Size == 0)
            return false;
    return list[count - 1].Size == 0;
}

// Descriptions, then properties with their descriptions, then status items
// with their descriptions.
bool CheckExtensionLists(const WEXOIsapiExtension* extension);

// Deep copies into the given pool root and group: the count entries (the
// end entry included) and every text. None for a count of 0 or no list.
WEXOMessage* TzkWexoCopyWEXOMessage(int* root, int* group, const WEXOMessage* list, uint32_t count);
WEXOIsapiProperty* CopyPropertyList(int* root, int* group, const WEXOIsapiProperty* list, uint32_t count);
WEXOIsapiStatus* CopyStatusList(int* root, int* group, const WEXOIsapiStatus* list, uint32_t count);
// Releases a copied list with its texts.
void TzkWexoFreeWEXOMessage(WEXOMessage* list, uint32_t count);
void FreePropertyList(WEXOIsapiProperty* list, uint32_t count);
void FreeStatusList(WEXOIsapiStatus* list, uint32_t count);
// A pooled copy of size bytes.
void* CopyStructure(int* root, int* group, const void* data, size_t size);

// Every `from` character of the text becomes `to`; returns the text.
char* ReplaceCharacter(char* text, char from, char to);

// Field lists and hex dumps under the labels "DumpIsapiExtension" and
// "DumpIsapiReference".
void DumpIsapiExtension(const WEXOIsapiExtension* extension);
void DumpIsapiReference(const WEXOIsapiReference* reference);
