// The memory-test driver simulated over an arena of the process's memory:
// opens, polls, the availability query, the runs and their faults.
#include "platform/ovqhxkd/OvqhxkdDriver.h"

#include "platform/jvrcommon/management/MemoryCorrections.h"
#include "platform/ovqhxkd/TestPlans.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <numeric>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const uint64_t wordBytes = 4;
const uint64_t chunkBytes = 64 * 1024;             // sweep work per chunk
const uint64_t clockBytes = 1024 * 1024;           // sweep work between clock reads
const uint64_t prefaultLimit = uint64_t(1) << 30;  // larger windows fault on first touch
const auto sliceTime = std::chrono::milliseconds(20);

uint64_t WholeWords(uint64_t bytes) { return bytes & ~(wordBytes - 1); }

// A step through 0 .. count-1 that visits every block once: coprime to count.
uint64_t OrderStep(uint32_t seed, uint64_t count) {
    uint64_t step = (uint64_t(seed) * 0x9E3779B97F4A7C15ULL >> 17) % count;
    if (step == 0)
        step = 1;
    while (std::gcd(step, count) != 1)
        step = step + 1 == count ? 1 : step + 1;
    return step;
}

}  // namespace

struct OvqhxkdDriver::Run {
    enum State { Idle, Going, Ended };
    State state = Idle;
    TestPlan plan;
    uint64_t regionBegin = 0, regionEnd = 0;  // arena offsets
    uint64_t blockBytes = 0, stride = 0, blockCount = 0;
    uint64_t orderStart = 0, orderStep = 1;
    uint64_t visit = 0;      // blocks done
    uint64_t block = 0;      // the block of this visit
    size_t sweep = 0;        // sweep of the current block
    uint64_t sweepDone = 0;  // bytes of that sweep done
    uint64_t workDone = 0, workTotal = 0;
    bool wholeInOnePoll = false;
    std::vector<bool> corrected;  // per corrected-error fault: met in this run
    uint32_t result = QHX_MEM_PASSED, failedAddress = 0, expectedData = 0, actualData = 0;
    uint32_t fold = 0;  // what the read sweeps read

    unsigned Progress() const {
        if (state == Ended || workTotal == 0)
            return 100;
        return static_cast<unsigned>(workDone * 100 / workTotal);
    }
    void End(uint32_t how) {
        state = Ended;
        result = how;
    }
};

OvqhxkdDriver::OvqhxkdDriver(const OvqhxkdProfile& profile, const OvqhxkdTuning& tuning)
    : profile(profile), tuning(tuning) {}

OvqhxkdDriver::~OvqhxkdDriver() {
    for (auto& open : opens)
        syscall(SYS_close, open.first);
    ReleaseArena();
}

int OvqhxkdDriver::Open(int flags) {
    if (!profile.present) {
        errno = ENOENT;
        return -1;
    }
    int descriptor = static_cast<int>(syscall(SYS_memfd_create, "ovqhxkd", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0));
    if (descriptor < 0)
        return -1;
    std::lock_guard<std::mutex> guard(tableLock);
    opens[descriptor] = std::make_unique<Run>();
    return descriptor;
}

bool OvqhxkdDriver::Owns(int descriptor) const {
    std::lock_guard<std::mutex> guard(tableLock);
    return opens.count(descriptor) != 0;
}

OvqhxkdDriver::Run* OvqhxkdDriver::Find(int descriptor) const {
    std::lock_guard<std::mutex> guard(tableLock);
    auto open = opens.find(descriptor);
    return open == opens.end() ? nullptr : open->second.get();
}

int OvqhxkdDriver::Close(int descriptor) {
    {
        std::lock_guard<std::mutex> work(workLock);  // not while a poll of it works
        std::lock_guard<std::mutex> guard(tableLock);
        if (opens.erase(descriptor) == 0) {
            errno = EBADF;
            return -1;
        }
        // The last release: no run can go on, the arena goes back.
        if (opens.empty())
            ReleaseArena();
    }
    return static_cast<int>(syscall(SYS_close, descriptor));
}

int OvqhxkdDriver::Ioctl(int descriptor, unsigned long request, void* argument) {
    // Corrections are logged after the poll, outside its lock: the log's
    // file calls may come back through a shim that asks this driver.
    std::vector<CorrectedErrorFault> met;
    int answer = Poll(descriptor, request, argument, met);
    int error = errno;
    for (const CorrectedErrorFault& fault : met)
        LogMemoryCorrection(fault.board, fault.module);
    errno = error;
    return answer;
}

int OvqhxkdDriver::Poll(int descriptor, unsigned long request, void* argument, std::vector<CorrectedErrorFault>& met) {
    std::lock_guard<std::mutex> guard(workLock);
    Run* found = Find(descriptor);
    if (!found) {
        errno = EBADF;
        return -1;
    }
    if (request == QHX_VIDEO_MEM_REQUEST && argument)
        return TestVideoMemory(*static_cast<qhxVideoMemData*>(argument));
    if (request != QHX_MEM_REQUEST && request != QHX_VIDEO_MEM_REQUEST) {
        errno = ENOTTY;
        return -1;
    }
    if (!argument) {
        errno = EFAULT;
        return -1;
    }
    qhxMemData& record = *static_cast<qhxMemData*>(argument);
    Run& run = *found;
    if (profile.neverProcessed)
        return 0;
    if (record.testCode == QHX_MEM_AVAILABILITY_QUERY) {
        Query(record);
        return 0;
    }
    if (record.cancel) {
        run.state = Run::Idle;
        record.processed = 1;
        record.percentComplete = 100;
        return 0;
    }
    if (run.state == Run::Idle) {
        if (OtherRunGoing(descriptor)) {
            errno = EBUSY;
            return -1;
        }
        if (!MapArena()) {
            errno = ENOMEM;
            return -1;
        }
        StartRun(run, record);
    }
    if (run.state == Run::Going)
        WorkSlice(run);
    Answer(run, record, met);
    return 0;
}

int OvqhxkdDriver::TestVideoMemory(qhxVideoMemData& block) {
    if (profile.videoRefused) {
        errno = EIO;
        return -1;
    }
    if (profile.neverProcessed)
        return 0;
    // Made for this request only: nothing of it stays between tests.
    std::vector<uint32_t> videoMemory(uint64_t(profile.videoSizeK) * 1024 / wordBytes);
    const uint32_t patterns[] = {0x00000000u, 0xFFFFFFFFu, 0x55555555u, 0xAAAAAAAAu};
    // Pattern `p` at word `i`; past the fixed ones, the word's index.
    auto expected = [&patterns](size_t p, size_t i) {
        return p < std::size(patterns) ? patterns[p] : static_cast<uint32_t>(i);
    };
    block.status = QHX_VIDEO_MEM_PASSED;
    for (size_t p = 0; p <= std::size(patterns); ++p) {
        for (size_t i = 0; i < videoMemory.size(); ++i)
            videoMemory[i] = expected(p, i);
        for (const VideoStuckBitFault& fault : profile.videoStuckBits) {
            uint32_t mask = 1u << (fault.byteOffset % wordBytes * 8 + fault.bit);
            uint32_t& word = videoMemory[fault.byteOffset / wordBytes];
            word = fault.value ? (word | mask) : (word & ~mask);
        }
        for (size_t i = 0; i < videoMemory.size(); ++i)
            if (videoMemory[i] != expected(p, i)) {
                block.status = 1;
                return 0;
            }
    }
    return 0;
}

bool OvqhxkdDriver::OtherRunGoing(int descriptor) const {
    std::lock_guard<std::mutex> guard(tableLock);
    for (const auto& open : opens)
        if (open.first != descriptor && open.second->state == Run::Going)
            return true;
    return false;
}

void OvqhxkdDriver::Query(qhxMemData& record) const {
    const uint64_t chunkK = QHX_MEM_CHUNK_K;
    uint64_t beginK = std::max<uint64_t>(record.startAddressK, profile.windowStartK);
    uint64_t endK = std::min<uint64_t>(record.endAddressK, uint64_t(profile.windowStartK) + profile.windowSizeK);
    beginK = (beginK + chunkK - 1) / chunkK * chunkK;
    uint32_t low = 0, high = 0;
    for (uint64_t chunk = beginK; chunk + chunkK <= endK; chunk += chunkK) {
        if (chunk < QHX_MEM_HIGH_START_K) {
            if (low < QHX_MEM_LOW_CAPACITY)
                record.lowBlocks[low++] = static_cast<uint32_t>(chunk);
        } else if (high < QHX_MEM_HIGH_CAPACITY) {
            record.highBlocks[high++] = static_cast<uint32_t>(chunk);
        } else {
            break;
        }
    }
    record.lowBlockCount = low;
    record.highBlockCount = high;
    record.paeEnabled = profile.pae ? 1 : 0;
    record.result = QHX_MEM_PASSED;
    record.percentComplete = 100;
    record.processed = 1;
}

bool OvqhxkdDriver::MapArena() {
    if (arena)
        return true;
    const uint64_t bytes = uint64_t(profile.windowSizeK) * 1024;
    const bool prefault = bytes <= prefaultLimit;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    // Large pages where the system gives them, as a driver reaches physical
    // memory through the kernel's large mappings: the sweeps then do not
    // wait on a page walk every 4 KiB. Asked before the first touch.
    madvise(memory, bytes, MADV_HUGEPAGE);
    if (prefault) {
        for (uint64_t page = 0; page < bytes; page += 4096)
            static_cast<volatile uint8_t*>(memory)[page] = 0;
        mlock(memory, bytes);  // where the process may lock that much
    }
    arena = static_cast<uint8_t*>(memory);
    arenaBytes = bytes;
    ApplyStuckBits(0, arenaBytes);
    return true;
}

// The caller holds the work lock, or is the destructor.
void OvqhxkdDriver::ReleaseArena() {
    if (arena)
        munmap(arena, arenaBytes);  // unlocks it too
    arena = nullptr;
    arenaBytes = 0;
}

bool OvqhxkdDriver::ArenaMapped() {
    std::lock_guard<std::mutex> guard(workLock);
    return arena != nullptr;
}

void OvqhxkdDriver::ApplyStuckBits(uint64_t beginOffset, uint64_t endOffset) {
    for (const StuckBitFault& fault : profile.stuckBits) {
        uint64_t offset = fault.byteAddress - profile.WindowBeginByte();
        if (offset < beginOffset || offset >= endOffset)
            continue;
        uint8_t mask = static_cast<uint8_t>(1u << fault.bit);
        arena[offset] = fault.value ? (arena[offset] | mask) : (arena[offset] & ~mask);
    }
}

uint32_t OvqhxkdDriver::PeekWord(uint64_t byteAddress) {
    std::lock_guard<std::mutex> guard(workLock);
    uint32_t word = 0;
    uint64_t offset = WholeWords(byteAddress - profile.WindowBeginByte());
    if (profile.present && byteAddress >= profile.WindowBeginByte() && byteAddress < profile.WindowEndByte() &&
        MapArena())
        std::memcpy(&word, arena + offset, sizeof word);
    std::lock_guard<std::mutex> table(tableLock);
    if (opens.empty())
        ReleaseArena();
    return word;
}

void OvqhxkdDriver::StartRun(Run& run, const qhxMemData& record) {
    run = Run();
    run.corrected.assign(profile.correctedErrors.size(), false);
    if (!PlanForCode(record.testCode, record.seed, record.invertData != 0, run.plan)) {
        run.End(ovqhxkdRefused);
        return;
    }
    run.blockBytes = WholeWords(record.blockStep);
    if (run.blockBytes == 0) {
        run.End(ovqhxkdRefused);
        return;
    }
    const uint64_t windowBegin = profile.WindowBeginByte();
    uint64_t begin = std::max(uint64_t(record.startAddressK) * 1024, windowBegin);
    uint64_t end = std::min(uint64_t(record.endAddressK) * 1024, profile.WindowEndByte());
    if (record.cacheSize != 0) {
        end = std::min(end, begin + WholeWords(record.cacheSize));
        run.wholeInOnePoll = true;
    }
    if (end <= begin) {
        run.End(QHX_MEM_PASSED);  // nothing of the range lies in the window
        return;
    }
    run.regionBegin = begin - windowBegin;
    run.regionEnd = end - windowBegin;
    run.stride = std::max(WholeWords(record.skip), run.blockBytes);
    const uint64_t length = run.regionEnd - run.regionBegin;
    run.blockCount = (length + run.stride - 1) / run.stride;
    const uint64_t lastBlock = std::min(run.blockBytes, length - (run.blockCount - 1) * run.stride);
    run.workTotal = ((run.blockCount - 1) * run.blockBytes + lastBlock) * run.plan.sweeps.size();
    if (run.plan.randomBlockOrder) {
        run.orderStep = OrderStep(record.seed, run.blockCount);
        run.orderStart = (uint64_t(record.seed) * 2654435761u) % run.blockCount;
    }
    run.block = run.orderStart;
    run.state = Run::Going;
}

// A slice ends by its work or its time. The clock is read once per
// `clockBytes` of work, not per chunk: a read costs as much as sweeping
// some KiB that the cache holds.
void OvqhxkdDriver::WorkSlice(Run& run) {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t leastWork = (run.workTotal + 99) / 100;
    uint64_t sliceWork = 0, clockWork = 0;
    while (run.state == Run::Going) {
        uint64_t bytes = 0;
        WorkChunk(run, bytes);
        sliceWork += bytes;
        if (run.wholeInOnePoll || sliceWork < leastWork)
            continue;
        if (tuning.sliceBytes) {
            if (sliceWork >= tuning.sliceBytes)
                break;
        } else if (sliceWork >= clockWork + clockBytes) {
            clockWork = sliceWork;
            if (std::chrono::steady_clock::now() - start >= sliceTime)
                break;
        }
    }
}

// One chunk of the current sweep over the current block; false on a
// mismatch, which ends the run.
bool OvqhxkdDriver::WorkChunk(Run& run, uint64_t& bytes) {
    const uint64_t blockBegin = run.regionBegin + run.block * run.stride;
    const uint64_t blockLength = std::min(run.blockBytes, run.regionEnd - blockBegin);
    const Sweep& sweep = run.plan.sweeps[run.sweep];
    bytes = std::min(chunkBytes, blockLength - run.sweepDone);
    const uint64_t begin = sweep.descending ? blockBegin + blockLength - run.sweepDone - bytes
                                            : blockBegin + run.sweepDone;
    uint32_t* words = reinterpret_cast<uint32_t*>(arena + begin);
    const size_t count = bytes / wordBytes;
    const uint64_t firstByte = profile.WindowBeginByte() + begin;

    // A march of constant words checks and writes in one pass; a mismatch
    // leaves the chunk unwritten, as a check before the write does.
    const bool oneMarchPass = sweep.kind == SweepKind::March && sweep.expected.kind == PatternKind::Constant &&
                              sweep.written.kind == PatternKind::Constant;
    size_t bad = count;
    if (oneMarchPass)
        bad = MarchWords(words, count, sweep.expected.first, sweep.written.first, sweep.descending);
    else if (sweep.Checks())
        bad = FindMismatch(words, count, firstByte, sweep.expected, sweep.descending);
    if (bad < count) {
        const uint64_t address = firstByte + bad * wordBytes;
        run.failedAddress = static_cast<uint32_t>(address);
        run.expectedData = sweep.expected.ValueAt(address);
        run.actualData = words[bad];
        run.End(QHX_MEM_MISMATCH);
        return false;
    }
    if (sweep.Writes()) {
        if (!oneMarchPass)
            FillWords(words, count, firstByte, sweep.written);
        SweepBarrier();
        ApplyStuckBits(begin, begin + bytes);
    }
    if (sweep.kind == SweepKind::Scan)
        run.fold ^= FoldWords(words, count);

    run.workDone += bytes;
    run.sweepDone += bytes;
    if (run.sweepDone == blockLength) {
        run.sweepDone = 0;
        if (++run.sweep == run.plan.sweeps.size()) {
            run.sweep = 0;
            if (++run.visit == run.blockCount)
                run.End(QHX_MEM_PASSED);
            run.block = (run.orderStart + run.visit * run.orderStep) % run.blockCount;
        }
    }
    return true;
}

void OvqhxkdDriver::Answer(Run& run, qhxMemData& record, std::vector<CorrectedErrorFault>& met) {
    record.processed = 1;
    record.percentComplete = static_cast<uint16_t>(run.Progress());
    record.result = run.result;
    if (run.result == QHX_MEM_MISMATCH) {
        record.failedAddress = run.failedAddress;
        record.expectedData = run.expectedData;
        record.actualData = run.actualData;
    }
    MeetCorrections(run, record, met);
}

// A corrected error is met once per run, when the run's work reaches its
// percentage; a run that stops before that, or has nothing to test, meets
// none.
void OvqhxkdDriver::MeetCorrections(Run& run, qhxMemData& record, std::vector<CorrectedErrorFault>& met) {
    if (run.workTotal == 0)
        return;
    const uint64_t reached = run.workDone * 100 / run.workTotal;
    for (size_t i = 0; i < profile.correctedErrors.size(); ++i) {
        const CorrectedErrorFault& fault = profile.correctedErrors[i];
        if (run.corrected[i] || reached < fault.percent)
            continue;
        run.corrected[i] = true;
        met.push_back(fault);
        record.eccCheck = 1;
    }
}
