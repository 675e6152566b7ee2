// The memory-test driver behind "/dev/ovqhxkd", simulated in user space. An
// arena of the process's own memory (mapped at the first test, pre-faulted
// and locked where the system allows) stands for the profile's window of
// physical memory; the tests run real patterns over it at memory bandwidth.
// The arena is given back when the last open descriptor is closed, as a
// device lets its buffers go on its last release: a process that runs a
// test now and then (the daemon) holds none of it between tests.
//
// The request (QhxMemData.h), as this driver reads it:
// - Each open is one descriptor (a memfd) with a state of its own: one run
//   at a time. An ioctl is one poll: it sets `processed`, works one slice
//   (at least 1 % of the run, about 20 ms) and raises `percentComplete`.
// - A poll while no run is going starts one from the record's in-fields: the
//   part of [`startAddressK`, `endAddressK`) inside the window. A run that
//   ends (passed, a mismatch, or a refused request) answers 100 % and its
//   result to every further poll; a poll with `cancel` 1 ends the run (or
//   clears the ended one) and answers 100 %, so the next poll starts anew.
// - `blockStep` is the block, in bytes (rounded down to whole words): each
//   block gets every sweep of its test before the next block, so a block
//   that fits a cache is written and checked within it. `skip` is the
//   distance in bytes from a block's start to the next block's start; a skip
//   smaller than the block counts as the block, so blocks never overlap, and
//   a larger skip leaves the memory between blocks untested. With `skip`
//   equal to `blockStep` the whole range is tested.
// - `cacheSize` non-zero: the run covers the first `cacheSize` bytes of the
//   range and is done whole in its first poll.
// - A mismatch sets `result` 1, `failedAddress` (low 32 bits of the word's
//   byte address), `expectedData` and `actualData`. An unknown code or a
//   block step below one word answers `result` 2 (refused).
// - Code 91 answers `paeEnabled` and the window's 2,048-K chunks inside the
//   requested range: below 917,504 K in `lowBlocks`, the rest in
//   `highBlocks`, each list cut at its capacity.
// - While one open's run is going, another open cannot start one: that
//   ioctl fails with EBUSY and leaves the record alone (`processed` 0), as
//   it does with ENOMEM when the arena cannot be mapped.
// - Stuck bits are applied to the arena after every write, before the
//   sweep that checks it; the read test, which writes nothing, never finds
//   one.
//
// The video-memory request (QhxVideoMemData.h), one ioctl
// QHX_VIDEO_MEM_REQUEST: a write-and-verify pass over the profile's small
// simulated graphics memory (all zeros, all ones, the two alternating bit
// patterns, then each word's own index), done whole inside the call. The
// status word is 0 when every pattern read back, 1 at the first mismatch
// (the profile's video stuck bits); the size field is not used, as its unit
// is not settled. A refusing driver answers -1 with EIO and leaves the block
// alone; a never-processing one answers 0 and leaves it alone too. The
// request does not touch the memory runs and works on any open descriptor.
#pragma once

#include "platform/ovqhxkd/OvqhxkdProfile.h"
#include "platform/ovqhxkd/QhxMemData.h"
#include "platform/ovqhxkd/QhxVideoMemData.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Results beyond passed and mismatch.
constexpr uint32_t ovqhxkdRefused = 2;

struct OvqhxkdTuning {
    // Bytes of sweep work after which a slice ends (once it has done 1 % of
    // its run); 0 ends slices by time. Tests set it to get many polls.
    uint64_t sliceBytes = 0;
};

class OvqhxkdDriver {
public:
    explicit OvqhxkdDriver(const OvqhxkdProfile& profile, const OvqhxkdTuning& tuning = OvqhxkdTuning());
    ~OvqhxkdDriver();
    OvqhxkdDriver(const OvqhxkdDriver&) = delete;
    OvqhxkdDriver& operator=(const OvqhxkdDriver&) = delete;

    // As open(2) of the device node: a new descriptor, or -1 with errno
    // ENOENT when the machine has no driver. O_CLOEXEC is honoured.
    int Open(int flags);
    bool Owns(int descriptor) const;
    // As ioctl(2) on an open descriptor: 0, or -1 with errno EBADF (not
    // ours), ENOTTY (another request), EFAULT (no record), EBUSY or ENOMEM.
    int Ioctl(int descriptor, unsigned long request, void* argument);
    // As close(2): 0, or -1 with errno EBADF.
    int Close(int descriptor);

    const OvqhxkdProfile& Profile() const { return profile; }
    // The arena word at a physical byte address inside the window (mapping
    // the arena if need be, and giving it back after when nothing is open);
    // for tests.
    uint32_t PeekWord(uint64_t byteAddress);
    // Whether the arena is mapped now; for tests.
    bool ArenaMapped();

    struct Run;

private:
    int Poll(int descriptor, unsigned long request, void* argument, std::vector<CorrectedErrorFault>& met);
    int TestVideoMemory(qhxVideoMemData& block);
    void Answer(Run& run, qhxMemData& record, std::vector<CorrectedErrorFault>& met);
    void Query(qhxMemData& record) const;
    void StartRun(Run& run, const qhxMemData& record);
    bool MapArena();
    void ReleaseArena();
    void ApplyStuckBits(uint64_t beginOffset, uint64_t endOffset);
    void WorkSlice(Run& run);
    bool WorkChunk(Run& run, uint64_t& bytes);
    void MeetCorrections(Run& run, qhxMemData& record, std::vector<CorrectedErrorFault>& met);
    bool OtherRunGoing(int descriptor) const;
    Run* Find(int descriptor) const;

    const OvqhxkdProfile profile;
    const OvqhxkdTuning tuning;
    // Polls work one at a time under workLock; the table of opens has a lock
    // of its own, so that asking whether a descriptor is the driver's never
    // waits for a slice. Taken in that order.
    std::mutex workLock;
    mutable std::mutex tableLock;
    uint8_t* arena = nullptr;
    uint64_t arenaBytes = 0;
    std::map<int, std::unique_ptr<Run>> opens;
};
