// The availability query to the memory-test driver at identification, and
// the testing sizes taken from its answer.
#include "tc/memory/MemoryAvailability.h"

#include "xml/DebugOutput.h"
#include "xml/JvrError.h"
#include "tc/memory/MemDriverPort.h"
#include "tc/memory/MemoryTestComponent.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const uint32_t queryEndK = 0x4000000;  // 64 GB
const uint32_t mostLowChunks = 1023;
const uint32_t mostHighChunks = 1048575;

uint32_t Usable(uint32_t count, uint32_t most, uint32_t capacity) {
    return count >= 1 && count <= most ? std::min(count, capacity) : 0;
}

// K of [startK, endK) inside the chunk that starts at chunkK.
uint64_t Overlap(uint32_t chunkK, uint32_t startK, uint32_t endK) {
    uint64_t from = std::max<uint64_t>(startK, chunkK);
    uint64_t to = std::min<uint64_t>(endK, uint64_t(chunkK) + QHX_MEM_CHUNK_K);
    return to > from ? to - from : 0;
}

}  // namespace

uint32_t UsableLowChunks(const qhxMemData& reply) {
    return Usable(reply.lowBlockCount, mostLowChunks, QHX_MEM_LOW_CAPACITY);
}

uint32_t UsableHighChunks(const qhxMemData& reply) {
    return Usable(reply.highBlockCount, mostHighChunks, QHX_MEM_HIGH_CAPACITY);
}

bool ListsChunks(const qhxMemData* reply) {
    return reply && (UsableLowChunks(*reply) != 0 || UsableHighChunks(*reply) != 0);
}

uint32_t TestableK(const qhxMemData* reply, uint32_t startK, uint32_t endK, uint32_t sizeK) {
    if (!ListsChunks(reply))
        return sizeK;
    uint32_t low = UsableLowChunks(*reply);
    uint32_t high = UsableHighChunks(*reply);
    uint64_t covered = 0;
    for (uint32_t i = 0; i < low; ++i)
        covered += Overlap(reply->lowBlocks[i], startK, endK);
    for (uint32_t i = 0; i < high; ++i)
        covered += Overlap(reply->highBlocks[i], startK, endK);
    // A chunk listed twice does not make the range larger.
    uint64_t rangeK = endK > startK ? endK - startK : 0;
    return static_cast<uint32_t>(std::min(covered, rangeK));
}

void MemoryTestComponent::GetAvailableMemory() {
    paeEnabled = false;
    pMyQhxMemData.reset(new qhxMemData());
    qhxMemData& record = *pMyQhxMemData;
    record.testCode = QHX_MEM_AVAILABILITY_QUERY;
    record.startAddressK = 0;
    record.endAddressK = queryEndK;

    errno = 0;
    int descriptor = OpenMemDriver();
    if (descriptor < 0) {
        int cause = errno;
        dbgprintf("memory component: %s does not open (%s)\n", QHX_MEM_DEVICE_PATH, std::strerror(cause));
        // For want of a descriptor or memory nothing is known of the
        // memory: that is no memory without a driver.
        if (IsOwnShortage(cause))
            ThrowMachineDataUnreadable(QHX_MEM_DEVICE_PATH, cause);
        return;
    }
    if (SendMemRequest(descriptor, record) < 0) {
        dbgprintf("memory component: availability query failed (%s)\n", std::strerror(errno));
        record.lowBlockCount = 0;
        record.highBlockCount = 0;
    }
    CloseMemDriver(descriptor);
    paeEnabled = record.paeEnabled != 0;
}

void MemoryTestComponent::SetTestingSizeK(MemDevice* record) {
    if (record)
        record->testingSizeK = TestableK(pMyQhxMemData.get(), record->start1K, record->end1K, record->testingSizeK);
}
