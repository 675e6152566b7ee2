// Which memory the memory-test driver can test: its answer to the
// availability query lists 2,048-K chunks, below 896 MB in the low list and
// above in the high list.
#pragma once

#include "platform/ovqhxkd/QhxMemData.h"

#include <cstdint>

// Entries of each list that count: none when the list's count is outside
// what the driver may answer (1 to 1,023 low, 1 to 1,048,575 high), else
// the count cut to the list's capacity in the record.
uint32_t UsableLowChunks(const qhxMemData& reply);
uint32_t UsableHighChunks(const qhxMemData& reply);

// Whether there is a reply and it lists any chunk.
bool ListsChunks(const qhxMemData* reply);

// The K of [startK, endK) that the listed chunks cover; `sizeK` when the
// reply lists no chunk (or there is no reply): the driver said nothing
// about the range then.
uint32_t TestableK(const qhxMemData* reply, uint32_t startK, uint32_t endK, uint32_t sizeK);
