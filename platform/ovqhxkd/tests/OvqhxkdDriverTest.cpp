/*
 * Drives the simulated memory-test driver as a polling caller would: a profile describes the
 * window and its faults, Open gives a descriptor, and repeated Ioctl calls on one record carry a
 * run forward until it reports 100 % or a result. A run belongs to the descriptor that started it,
 * and a second descriptor is refused with EBUSY while it is going on. The window's contents are
 * shared by all opens of a driver and last until the final Close, so the tests that look at words
 * with PeekWord do it while a descriptor is still open. The video memory request is answered in a
 * single call. The last two tests leave the driver out and call the word sweeps directly on
 * vectors.
 */
#include "platform/ovqhxkd/OvqhxkdDriver.h"

#include "platform/jvrcommon/management/MemoryCorrections.h"
#include "platform/ovqhxkd/PatternSweeps.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The window runs from byte 0x400000 up to, but not including, 0x600000. Since it does not start
// at zero, an offset in the window and an address differ, and a mix-up of the two shows in the
// expected addresses.
const uint32_t windowStartK = 4096;  // 4 MB: addresses that are not zero
const uint32_t windowSizeK = 2048;
const uint64_t windowBegin = uint64_t(windowStartK) * 1024;
// The codes that run over memory. The availability query is not among them, because it answers in
// one call and reports no progress.
const uint16_t testCodes[] = {QHX_MEM_ADDRESS_TEST,        QHX_MEM_WALK_TEST, QHX_MEM_NOISE_TEST,
                              QHX_MEM_RANDOM_ADDRESS_TEST, QHX_MEM_READ_TEST, QHX_MEM_MARCH_TEST};

OvqhxkdProfile SmallWindow() {
    OvqhxkdProfile profile;
    profile.present = true;
    profile.windowStartK = windowStartK;
    profile.windowSizeK = windowSizeK;
    return profile;
}

// Slices small enough that a run takes many polls.
OvqhxkdTuning ManyPolls() {
    OvqhxkdTuning tuning;
    // The 2 MB window holds 512 slices of this size, so a run is still unfinished after its first
    // polls. The tests that cancel a run, or compete with one, depend on that.
    tuning.sliceBytes = 4096;
    return tuning;
}

// The range is given in K with its end exclusive, while block and skip are in bytes. By default
// both are 1 MB, so the blocks follow each other without gaps and the whole window is covered.
// make_unique zeroes the rest of the record, so cancel, seed, cacheSize, invertData and
// percentComplete start at 0 unless a test sets them.
std::unique_ptr<qhxMemData> TestRequest(uint16_t code, uint32_t startK = windowStartK,
                                        uint32_t endK = windowStartK + windowSizeK, uint32_t block = 1 << 20,
                                        uint32_t skip = 1 << 20) {
    auto record = std::make_unique<qhxMemData>();
    record->testCode = code;
    record->runFlag = 1;
    record->startAddressK = startK;
    record->endAddressK = endK;
    record->blockStep = block;
    record->skip = skip;
    return record;
}

// What the caller saw over one run, with one entry in `percents` for each poll, the last one
// included.
struct Polls {
    std::vector<unsigned> percents;
    int unprocessed = 0;  // polls that left `processed` 0
    int eccChecks = 0;    // polls that set `eccCheck`
    std::vector<unsigned> eccPercents;
};

// Polls as the memory component does until the run reports 100 % or a
// result: `processed` cleared before each poll, `eccCheck` after it.
Polls PollToEnd(OvqhxkdDriver& driver, int descriptor, qhxMemData& record) {
    Polls polls;
    // The limit of 1000 polls keeps a run that makes no progress from hanging the test. A record
    // that already stands at 100 % is not polled at all, so each run needs a fresh record.
    while (record.percentComplete < 100 && polls.percents.size() < 1000) {
        record.processed = 0;
        EXPECT_EQ(driver.Ioctl(descriptor, QHX_MEM_REQUEST, &record), 0);
        polls.percents.push_back(record.percentComplete);
        polls.unprocessed += record.processed ? 0 : 1;
        // The flag is counted and then cleared, so that a flag left over from one poll is not
        // counted again at the next. The percentage stored with it is the one reported by the same
        // poll.
        if (record.eccCheck) {
            ++polls.eccChecks;
            polls.eccPercents.push_back(record.percentComplete);
            record.eccCheck = 0;
        }
        // Checked only after the poll has been recorded, so the poll that delivers a failure is
        // counted too.
        if (record.result != 0)
            break;
    }
    return polls;
}

// The request spans 0 to 64 GB, far more than the 2 MB window, so the percentages must be measured
// against the part that is really tested. Measured against the request, the run would hardly move.
TEST(OvqhxkdDriver, CleanRunOfEveryCodeReachesHundredStepByStep) {
    for (uint16_t code : testCodes) {
        SCOPED_TRACE(code);
        OvqhxkdDriver driver(SmallWindow(), ManyPolls());
        int descriptor = driver.Open(0);
        ASSERT_GT(descriptor, 0);
        auto record = TestRequest(code, 0, 0x4000000, 256 * 1024, 256 * 1024);
        record->seed = 99;
        Polls polls = PollToEnd(driver, descriptor, *record);
        EXPECT_EQ(record->result, QHX_MEM_PASSED);
        EXPECT_EQ(polls.unprocessed, 0);
        ASSERT_GE(polls.percents.size(), 10u);
        // Whole percentages that rise with every poll can take at most the 101 values from 0 to
        // 100, so this limit and the strict rise checked below belong together.
        EXPECT_LE(polls.percents.size(), 101u);  // at least 1 % a poll
        for (size_t i = 1; i < polls.percents.size(); ++i)
            EXPECT_GT(polls.percents[i], polls.percents[i - 1]) << "poll " << i;
        EXPECT_EQ(polls.percents.back(), 100u);
        EXPECT_EQ(driver.Close(descriptor), 0);
    }
}

TEST(OvqhxkdDriver, StuckBitFailsEveryTestThatWritesTheOppositeValue) {
    // Worked through: the byte is 0x412345, its word starts at 0x412344, and bit 3 of byte 1 is
    // bit 11 of the word, so the mask is 0x800. Byte 1 holds bits 8 to 15 because words are
    // little-endian.
    const uint64_t stuckByte = windowBegin + 0x12345;  // byte 1 of its word
    const unsigned bit = 3;
    const uint32_t wordMask = 1u << (8 * 1 + bit);
    const uint32_t wordAddress = static_cast<uint32_t>(stuckByte & ~uint64_t(3));
    // A bit stuck at 0 shows only after a 1 was written to it, and one stuck at 1 only after a 0.
    // Trying both values proves that each writing test puts both into every bit.
    for (bool value : {false, true}) {
        for (uint16_t code : testCodes) {
            if (code == QHX_MEM_RANDOM_ADDRESS_TEST)
                continue;  // one random value per word: below
            SCOPED_TRACE(std::to_string(code) + (value ? " stuck at 1" : " stuck at 0"));
            OvqhxkdProfile profile = SmallWindow();
            profile.stuckBits.push_back({stuckByte, bit, value});
            OvqhxkdDriver driver(profile);
            int descriptor = driver.Open(0);
            auto record = TestRequest(code);
            PollToEnd(driver, descriptor, *record);
            if (code == QHX_MEM_READ_TEST) {
                EXPECT_EQ(record->result, QHX_MEM_PASSED);  // reads only: nothing to compare
                continue;
            }
            ASSERT_EQ(record->result, QHX_MEM_MISMATCH);
            EXPECT_EQ(record->percentComplete, 100);
            EXPECT_EQ(record->failedAddress, wordAddress);
            // The exclusive or leaves just the bits that differ, so this holds whatever pattern
            // the test was writing when it met the fault. The next check then tells which way the
            // bit is stuck.
            EXPECT_EQ(record->expectedData ^ record->actualData, wordMask);
            EXPECT_EQ((record->actualData & wordMask) != 0, value);
        }
    }
}

// The arena lives from the first run after an open to the last close: a
// descriptor closed while another is open keeps it, the last close gives it
// back, and a run on a new open maps it anew and finds the same fault.
TEST(OvqhxkdDriver, TheLastCloseGivesTheArenaBackAndTheNextRunFindsTheSameFault) {
    // The byte, 0x401234, is the first of its word, so bit 5 of the byte is also bit 5 of the word
    // and the expected difference is 0x20.
    const uint64_t stuckByte = windowBegin + 0x1234;
    OvqhxkdProfile profile = SmallWindow();
    profile.stuckBits.push_back({stuckByte, 5, true});
    OvqhxkdDriver driver(profile);
    EXPECT_FALSE(driver.ArenaMapped());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Only `tested` runs anything. `other` is there to hold the driver open, so that the first
        // Close below is not the last one.
        int tested = driver.Open(0), other = driver.Open(0);
        auto record = TestRequest(QHX_MEM_MARCH_TEST);
        PollToEnd(driver, tested, *record);
        EXPECT_EQ(record->result, QHX_MEM_MISMATCH);
        EXPECT_EQ(record->failedAddress, static_cast<uint32_t>(stuckByte & ~uint64_t(3)));
        EXPECT_EQ(record->expectedData ^ record->actualData, 1u << 5);
        EXPECT_TRUE(driver.ArenaMapped());
        EXPECT_EQ(driver.Close(tested), 0);
        EXPECT_TRUE(driver.ArenaMapped());
        EXPECT_EQ(driver.Close(other), 0);
        EXPECT_FALSE(driver.ArenaMapped());
    }
    // A look at a word with nothing open leaves nothing mapped either.
    EXPECT_EQ(driver.PeekWord(stuckByte & ~uint64_t(3)), 1u << 5);
    EXPECT_FALSE(driver.ArenaMapped());
}

// This test writes one value per word, so a bit stuck at 1 goes unnoticed wherever the data has a
// 1 there anyway. The outcome is therefore worked out from the same Pattern for each seed and
// inversion, rather than from fixed numbers.
TEST(OvqhxkdDriver, RandomAddressTestFailsAStuckBitOnlyWhereItsDataDiffers) {
    const uint64_t stuckByte = windowBegin + 0x40002;
    const uint32_t wordAddress = static_cast<uint32_t>(stuckByte & ~uint64_t(3));
    // The stuck byte is 0x440002, which is byte 2 of the word at 0x440000, so its bit 0 is bit 16
    // of the word.
    const uint32_t wordMask = 1u << 16;
    for (uint32_t seed : {0u, 7u, 1759u}) {
        for (bool invert : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (invert ? " inverted" : ""));
            Pattern written{PatternKind::Random, invert ? 0xFFFFFFFFu : 0, seed};
            bool bitWritten = (written.ValueAt(wordAddress) & wordMask) != 0;
            OvqhxkdProfile profile = SmallWindow();
            profile.stuckBits.push_back({stuckByte, 0, true});
            OvqhxkdDriver driver(profile);
            int descriptor = driver.Open(0);
            auto record = TestRequest(QHX_MEM_RANDOM_ADDRESS_TEST, windowStartK, windowStartK + windowSizeK, 64 * 1024,
                                      64 * 1024);
            record->seed = seed;
            record->invertData = invert;
            PollToEnd(driver, descriptor, *record);
            if (bitWritten) {
                EXPECT_EQ(record->result, QHX_MEM_PASSED);
            } else {
                EXPECT_EQ(record->result, QHX_MEM_MISMATCH);
                EXPECT_EQ(record->failedAddress, wordAddress);
                EXPECT_EQ(record->expectedData, written.ValueAt(wordAddress));
                // The bit can only be forced to 1, so the value read is the written one with that
                // single bit added.
                EXPECT_EQ(record->actualData, record->expectedData | wordMask);
            }
        }
    }
}

// Coverage is judged by what the run leaves in memory: each case names words just inside and just
// outside the edges of its range or blocks. With a block of 64 K and a skip of 256 K, for example,
// bytes 0 to 64 K are tested, those from 64 K to 256 K are not, and the next block starts at 256
// K. With a skip smaller than the block the blocks overlap and leave no gap. A range that ends
// where the window begins tests nothing, yet still passes at 100 %.
TEST(OvqhxkdDriver, RunCoversOnlyItsRangeInsideTheWindowByBlockAndSkip) {
    // clang-format off
    const struct {
        const char* what;
        uint32_t startK, endK, block, skip;
        std::vector<std::pair<uint32_t, bool>> tested;  // offset in the window (bytes), tested?
    } cases[] = {
        {"range inside the window", windowStartK + 512, windowStartK + 1024, 1 << 20, 1 << 20,
         {{512 * 1024 - 4, false}, {512 * 1024, true}, {1024 * 1024 - 4, true}, {1024 * 1024, false}}},
        {"range beyond the window's ends", 0, 0x4000000, 1 << 20, 1 << 20,
         {{0, true}, {windowSizeK * 1024 - 4, true}}},
        {"skip larger than the block", windowStartK, windowStartK + windowSizeK, 64 * 1024, 256 * 1024,
         {{0, true}, {64 * 1024 - 4, true}, {64 * 1024, false}, {256 * 1024 - 4, false}, {256 * 1024, true}}},
        {"skip smaller than the block", windowStartK, windowStartK + windowSizeK, 64 * 1024, 1024,
         {{64 * 1024, true}, {1024 * 1024 + 4, true}, {windowSizeK * 1024 - 4, true}}},
        {"range outside the window", 0, windowStartK, 1 << 20, 1 << 20, {{0, false}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OvqhxkdDriver driver(SmallWindow());
        // Left open on purpose until the words have been looked at, since the last Close would
        // give the arena back and the written values with it.
        int descriptor = driver.Open(0);
        auto record = TestRequest(QHX_MEM_ADDRESS_TEST, c.startK, c.endK, c.block, c.skip);
        PollToEnd(driver, descriptor, *record);
        EXPECT_EQ(record->result, QHX_MEM_PASSED);
        EXPECT_EQ(record->percentComplete, 100);
        // The address test leaves each word it tested holding its address
        // inverted; untested words keep the arena's zeros.
        for (const auto& [offset, tested] : c.tested) {
            uint64_t address = windowBegin + offset;
            // For offset 0 the address is 0x400000, so a tested word holds 0xFFBFFFFF. No address
            // in the window has an inverse of zero, so tested and untested words can't be
            // confused.
            EXPECT_EQ(driver.PeekWord(address), tested ? ~static_cast<uint32_t>(address) : 0u) << offset;
        }
    }
}

// A cacheSize limits the run to that many bytes and finishes it within one call, even with slices
// that would otherwise spread it over many polls: 256 K is 64 slices of 4096 bytes.
TEST(OvqhxkdDriver, CacheSizedRunIsDoneInItsFirstPoll) {
    OvqhxkdDriver driver(SmallWindow(), ManyPolls());
    int descriptor = driver.Open(0);
    // The address test has to come last, because the checks after the loop look for the values it
    // leaves behind.
    for (uint16_t code : {QHX_MEM_MARCH_TEST, QHX_MEM_NOISE_TEST, QHX_MEM_WALK_TEST, QHX_MEM_ADDRESS_TEST}) {
        SCOPED_TRACE(code);
        auto record = TestRequest(code, 0, 1048576, 256 * 1024, 256 * 1024);
        record->cacheSize = 256 * 1024;
        EXPECT_EQ(driver.Ioctl(descriptor, QHX_MEM_REQUEST, record.get()), 0);
        EXPECT_EQ(record->processed, 1);
        EXPECT_EQ(record->percentComplete, 100);
        EXPECT_EQ(record->result, QHX_MEM_PASSED);
        // The cache test's stop request ends the run; the next code starts anew.
        record->cancel = 1;
        record->processed = 0;
        EXPECT_EQ(driver.Ioctl(descriptor, QHX_MEM_REQUEST, record.get()), 0);
        EXPECT_EQ(record->processed, 1);
    }
    // The address test, last, left its inverted addresses in the cache-sized part only.
    EXPECT_EQ(driver.PeekWord(windowBegin + 256 * 1024 - 4), ~static_cast<uint32_t>(windowBegin + 256 * 1024 - 4));
    // The first word past the cache-sized part. The request reached much further, so a nonzero
    // value here would mean the limit was not kept.
    EXPECT_EQ(driver.PeekWord(windowBegin + 256 * 1024), 0u);
}

TEST(OvqhxkdDriver, CancelEndsTheRunAndTheNextPollStartsAnew) {
    OvqhxkdDriver driver(SmallWindow(), ManyPolls());
    int descriptor = driver.Open(0);
    auto record = TestRequest(QHX_MEM_MARCH_TEST);
    // Three polls are enough to get the run under way but not to finish it, which the next
    // assertion makes sure of. A cancel sent to a finished run would prove nothing.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(driver.Ioctl(descriptor, QHX_MEM_REQUEST, record.get()), 0);
    ASSERT_LT(record->percentComplete, 100);
    unsigned reached = record->percentComplete;

    record->cancel = 1;
    record->processed = 0;
    ASSERT_EQ(driver.Ioctl(descriptor, QHX_MEM_REQUEST, record.get()), 0);
    EXPECT_EQ(record->processed, 1);
    // A stopped run reports 100 % and passed, so a caller that polls until 100 % ends its loop in
    // the usual way. The percentage alone doesn't tell that the range was only partly tested.
    EXPECT_EQ(record->percentComplete, 100);
    EXPECT_EQ(record->result, QHX_MEM_PASSED);
    // A stopped run stays stopped while the caller goes on asking to stop.
    ASSERT_EQ(driver.Ioctl(descriptor, QHX_MEM_REQUEST, record.get()), 0);
    EXPECT_EQ(record->percentComplete, 100);

    record->cancel = 0;
    ASSERT_EQ(driver.Ioctl(descriptor, QHX_MEM_REQUEST, record.get()), 0);
    // One poll of a new run can't be further on than three polls of the old one. Had the old run
    // been resumed, the percentage would have gone past `reached`.
    EXPECT_LE(record->percentComplete, reached);
}

TEST(OvqhxkdDriver, EndedRunKeepsAnsweringItsResult) {
    OvqhxkdProfile profile = SmallWindow();
    profile.stuckBits.push_back({windowBegin + 8, 0, true});
    OvqhxkdDriver driver(profile);
    int descriptor = driver.Open(0);
    auto record = TestRequest(QHX_MEM_NOISE_TEST);
    PollToEnd(driver, descriptor, *record);
    ASSERT_EQ(record->result, QHX_MEM_MISMATCH);
    // A fresh record with nothing filled in but the request, so the failure and its address can
    // only come from what the driver keeps for the descriptor. An ended run is not repeated by
    // further polls; a cancel is what clears the way for a new one, as the cache-sized test shows.
    auto again = TestRequest(QHX_MEM_NOISE_TEST);
    ASSERT_EQ(driver.Ioctl(descriptor, QHX_MEM_REQUEST, again.get()), 0);
    EXPECT_EQ(again->result, QHX_MEM_MISMATCH);
    EXPECT_EQ(again->failedAddress, record->failedAddress);
    EXPECT_EQ(again->percentComplete, 100);
}

// A refusal is not an Ioctl error: the call returns 0 and the record carries the verdict. It comes
// with processed set and 100 %, so a polling caller stops at once instead of waiting for a run
// that never began. A block of 3 bytes is refused because it can't hold one 4-byte word.
TEST(OvqhxkdDriver, RefusedRequestsAnswerAResultOtherThanPassedOrMismatch) {
    const struct {
        const char* what;
        uint16_t code;
        uint32_t block;
    } cases[] = {
        {"unknown code", 12, 1 << 20},
        {"another unknown code", 0, 1 << 20},
        {"block below one word", QHX_MEM_ADDRESS_TEST, 3},
        {"no block", QHX_MEM_WALK_TEST, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OvqhxkdDriver driver(SmallWindow());
        int descriptor = driver.Open(0);
        auto record = TestRequest(c.code, windowStartK, windowStartK + windowSizeK, c.block, c.block);
        ASSERT_EQ(driver.Ioctl(descriptor, QHX_MEM_REQUEST, record.get()), 0);
        EXPECT_EQ(record->processed, 1);
        EXPECT_EQ(record->result, ovqhxkdRefused);
        EXPECT_EQ(record->percentComplete, 100);
    }
}

// The call itself succeeds, and the only sign of the fault is a record that stays unanswered, for
// the query and for a run alike. The polls are made by hand here because PollToEnd would go on to
// its limit of 1000.
TEST(OvqhxkdDriver, NeverProcessedFaultLeavesProcessedZero) {
    OvqhxkdProfile profile = SmallWindow();
    profile.neverProcessed = true;
    OvqhxkdDriver driver(profile);
    int descriptor = driver.Open(0);
    for (uint16_t code : {uint16_t(QHX_MEM_AVAILABILITY_QUERY), uint16_t(QHX_MEM_ADDRESS_TEST)}) {
        SCOPED_TRACE(code);
        auto record = TestRequest(code, 0, 0x4000000);
        for (int poll = 0; poll < 3; ++poll) {
            EXPECT_EQ(driver.Ioctl(descriptor, QHX_MEM_REQUEST, record.get()), 0);
            EXPECT_EQ(record->processed, 0);
            EXPECT_EQ(record->percentComplete, 0);
            EXPECT_EQ(record->lowBlockCount, 0u);
        }
    }
}

// The query lists the start, in K, of each whole 2 MB chunk that lies in both the window and the
// request, with those below 896 MB in one list and the rest in the other. From 0 to 64 GB there
// are 32768 chunks: 448 below the split and 32320 above. A window twice that size gives the same
// counts, so nothing beyond 64 GB is listed.
TEST(OvqhxkdDriver, QuerySplitsTheWindowAt896MegabytesWithinBothCapacities) {
    // Both are in K, like the addresses in the record. The expected values in the table are built
    // from them and move along if they change.
    const uint32_t split = QHX_MEM_HIGH_START_K, chunk = QHX_MEM_CHUNK_K;
    const struct {
        const char* what;
        uint32_t windowStartK, windowSizeK, requestStartK, requestEndK;
        bool pae;
        uint32_t low, high, firstLow, firstHigh, lastHigh;
    } cases[] = {
        {"window across the split", split - 2 * chunk, 5 * chunk, 0, 0x4000000, true, 2, 3, split - 2 * chunk, split,
         split + 2 * chunk},
        {"window below the split", 0, 4 * chunk, 0, 0x4000000, false, 4, 0, 0, 0, 0},
        {"request cuts the window", 0, 8 * chunk, chunk + 1, 5 * chunk + 7, false, 3, 0, 2 * chunk, 0, 0},
        {"window to 64 GB", 0, 0x4000000, 0, 0x4000000, false, 448, 32320, 0, split, 0x4000000 - chunk},
        {"window and request beyond 64 GB", 0, 0x8000000, 0, 0xFFFFFFFF, true, 448, 32320, 0, split, 0x4000000 - chunk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OvqhxkdProfile profile;
        profile.present = true;
        profile.windowStartK = c.windowStartK;
        profile.windowSizeK = c.windowSizeK;
        profile.pae = c.pae;
        OvqhxkdDriver driver(profile);
        int descriptor = driver.Open(0);
        auto record = std::make_unique<qhxMemData>();
        record->testCode = QHX_MEM_AVAILABILITY_QUERY;
        record->startAddressK = c.requestStartK;
        record->endAddressK = c.requestEndK;
        ASSERT_EQ(driver.Ioctl(descriptor, QHX_MEM_REQUEST, record.get()), 0);
        EXPECT_EQ(record->processed, 1);
        EXPECT_EQ(record->paeEnabled, c.pae ? 1 : 0);
        // These must hold before the lists are looked at, since the counts serve as indexes below.
        // That is why they are assertions that end the test.
        ASSERT_EQ(record->lowBlockCount, c.low);
        ASSERT_EQ(record->highBlockCount, c.high);
        if (c.low) {
            EXPECT_EQ(record->lowBlocks[0], c.firstLow);
            EXPECT_LT(record->lowBlocks[c.low - 1], split);
        }
        for (uint32_t i = 1; i < c.low; ++i)
            ASSERT_EQ(record->lowBlocks[i], record->lowBlocks[i - 1] + chunk);
        if (c.high) {
            EXPECT_EQ(record->highBlocks[0], c.firstHigh);
            EXPECT_EQ(record->highBlocks[c.high - 1], c.lastHigh);
        }
    }
}

TEST(OvqhxkdDriver, CorrectedErrorIsMetOnceAndLoggedWithBoardAndModule) {
    ScratchDir dir;
    // Points the log of corrections at an empty scratch directory, so the entries read back can
    // only come from this test. It has to be in place before the driver runs.
    ScopedEnv state("SENTRID_STATE_DIR", dir.File("state"));
    OvqhxkdProfile profile = SmallWindow();
    // The error is due at 40 % of a run, on board 1, module 3.
    profile.correctedErrors.push_back({40, 1, 3});
    OvqhxkdDriver driver(profile, ManyPolls());
    int descriptor = driver.Open(0);
    auto record = TestRequest(QHX_MEM_ADDRESS_TEST);
    Polls polls = PollToEnd(driver, descriptor, *record);
    EXPECT_EQ(record->result, QHX_MEM_PASSED);
    ASSERT_EQ(polls.eccChecks, 1);
    // A poll moves by whole steps and may jump past 40, so the flag is expected at or after that
    // point, but with small slices still before the end.
    EXPECT_GE(polls.eccPercents[0], 40u);
    EXPECT_LT(polls.eccPercents[0], 100u);
    EXPECT_EQ(ReadMemoryCorrections(), (std::vector<MemoryCorrection>{{1, 3}}));

    // A run that stops before the error's point meets none.
    auto stopped = TestRequest(QHX_MEM_ADDRESS_TEST);
    // The first descriptor is still open, but its run has ended, so it doesn't block a run on this
    // one.
    int other = driver.Open(0);
    ASSERT_EQ(driver.Ioctl(other, QHX_MEM_REQUEST, stopped.get()), 0);
    stopped->cancel = 1;
    ASSERT_EQ(driver.Ioctl(other, QHX_MEM_REQUEST, stopped.get()), 0);
    // The flag isn't cleared between the two polls, so this covers both of them. The log still
    // holds just the entry of the first run.
    EXPECT_EQ(stopped->eccCheck, 0);
    EXPECT_EQ(ReadMemoryCorrections().size(), 1u);
}

// Runs exclude each other across descriptors because they share one memory. The refused request
// leaves its record unprocessed, so the same record can be sent again once the memory is free.
TEST(OvqhxkdDriver, OneRunAtATimeAcrossOpens) {
    OvqhxkdDriver driver(SmallWindow(), ManyPolls());
    int first = driver.Open(0), second = driver.Open(0);
    ASSERT_NE(first, second);
    auto running = TestRequest(QHX_MEM_WALK_TEST);
    ASSERT_EQ(driver.Ioctl(first, QHX_MEM_REQUEST, running.get()), 0);
    ASSERT_LT(running->percentComplete, 100);

    auto other = TestRequest(QHX_MEM_ADDRESS_TEST);
    errno = 0;
    EXPECT_EQ(driver.Ioctl(second, QHX_MEM_REQUEST, other.get()), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(other->processed, 0);
    // The query does not need the memory.
    auto query = TestRequest(QHX_MEM_AVAILABILITY_QUERY, 0, 0x4000000);
    EXPECT_EQ(driver.Ioctl(second, QHX_MEM_REQUEST, query.get()), 0);

    // The first run is still unfinished here. Closing its descriptor drops it and frees the memory
    // for the second.
    EXPECT_EQ(driver.Close(first), 0);
    EXPECT_EQ(driver.Ioctl(second, QHX_MEM_REQUEST, other.get()), 0);
    EXPECT_EQ(other->processed, 1);
}

// Each row gives a fault and the answer expected for it. A bit stuck at 1 is only noticed if a 0
// is written to it, and one stuck at 0 only if a 1 is, so the two rows together require both
// values. Offset 0x3FFFF is the last byte of the 256 K, so the pass has to reach the very end.
TEST(OvqhxkdDriver, VideoMemoryRequestWritesAndVerifiesTheSimulatedVideoMemory) {
    const struct {
        const char* what;
        const char* faults;
        int answer;
        int error;
        uint16_t status;  // 0xFFFF: the block left alone
    } cases[] = {
        {"faultless memory passes", "", 0, 0, QHX_VIDEO_MEM_PASSED},
        {"a bit stuck at 1 fails", "<fault kind='videoStuckBit' offset='0x3FFFF' bit='7' value='1'/>", 0, 0, 1},
        {"a bit stuck at 0 fails", "<fault kind='videoStuckBit' offset='5' bit='0' value='0'/>", 0, 0, 1},
        {"a refusing driver", "<fault kind='videoRefused'/>", -1, EIO, 0xFFFF},
        {"a driver that never processes", "<fault kind='neverProcessed'/>", 0, 0, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OvqhxkdProfile profile;
        std::string error;
        ASSERT_TRUE(ParseOvqhxkdProfile(std::string("<ovqhxkd sizeK='2048' videoK='256'>") + c.faults + "</ovqhxkd>",
                                        profile, error))
            << error;
        OvqhxkdDriver driver(profile);
        int descriptor = driver.Open(0);
        ASSERT_GE(descriptor, 0);
        // Twice: each request is a fresh pass.
        for (int pass = 0; pass < 2; ++pass) {
            qhxVideoMemData block{};
            // A marker the driver has to overwrite: if it is still there after the call, the block
            // was not answered.
            block.status = 0xFFFF;
            block.memorySize = 64;
            errno = 0;
            EXPECT_EQ(driver.Ioctl(descriptor, QHX_VIDEO_MEM_REQUEST, &block), c.answer);
            // Cleared just before the call, so this also checks that a successful request leaves
            // errno alone.
            EXPECT_EQ(errno, c.error);
            EXPECT_EQ(block.status, c.status);
            EXPECT_EQ(block.memorySize, 64u);
            EXPECT_EQ(block.reserved0 | block.reserved2 | block.reserved6, 0);
        }
        // The memory runs of the same open are untouched.
        auto record = TestRequest(QHX_MEM_ADDRESS_TEST);
        if (!profile.neverProcessed) {
            EXPECT_EQ(driver.Ioctl(descriptor, QHX_MEM_REQUEST, record.get()), 0);
            EXPECT_EQ(record->processed, 1);
        }
        EXPECT_EQ(driver.Close(descriptor), 0);
    }
    OvqhxkdDriver driver(SmallWindow());
    int descriptor = driver.Open(0);
    errno = 0;
    EXPECT_EQ(driver.Ioctl(descriptor, QHX_VIDEO_MEM_REQUEST, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    qhxVideoMemData block{};
    block.status = 0xFFFF;
    // The number was never handed out by Open, while the block is valid, so the error can only be
    // about the descriptor. errno still holds EFAULT from the call before, which EBADF can't be
    // mistaken for.
    EXPECT_EQ(driver.Ioctl(descriptor + 100, QHX_VIDEO_MEM_REQUEST, &block), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(block.status, 0xFFFF);
    EXPECT_EQ(driver.Close(descriptor), 0);
}

TEST(OvqhxkdDriver, OpenAndRequestErrors) {
    // The braces matter: with parentheses this line would declare a function instead of a driver.
    // A default profile is not present, so Open fails as it would for a missing device node.
    OvqhxkdDriver absent{OvqhxkdProfile()};
    errno = 0;
    EXPECT_EQ(absent.Open(0), -1);
    EXPECT_EQ(errno, ENOENT);

    OvqhxkdDriver driver(SmallWindow());
    int descriptor = driver.Open(0);
    auto record = TestRequest(QHX_MEM_ADDRESS_TEST);
    // Each row has one thing wrong and the rest valid, so the error can be traced to that one
    // thing.
    const struct {
        const char* what;
        int descriptor;
        unsigned long request;
        void* argument;
        int error;
    } cases[] = {
        {"another request", descriptor, 0xCDD2, record.get(), ENOTTY},
        {"no record", descriptor, QHX_MEM_REQUEST, nullptr, EFAULT},
        {"not a descriptor of the driver", descriptor + 100, QHX_MEM_REQUEST, record.get(), EBADF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        errno = 0;
        EXPECT_EQ(driver.Ioctl(c.descriptor, c.request, c.argument), -1);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(record->processed, 0);
    }
    EXPECT_EQ(driver.Close(descriptor), 0);
    errno = 0;
    // A closed descriptor is no longer known to the driver, so closing it twice is an error and
    // not a silent success.
    EXPECT_EQ(driver.Close(descriptor), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace

// A march element checks and writes in one pass: on a clean span every word
// is written; on a faulty one it reports the first bad word in its direction
// (across group boundaries, in the first group and in the last) and leaves
// the span exactly as it found it, its bad words too (one of which already
// holds the value the element writes), for either pair of values.
TEST(OvqhxkdSweeps, MarchReportsTheFirstBadWordInItsDirectionAndLeavesTheSpanUnwritten) {
    // That is 3089 words, with the part group starting at index 3072; the bad word at 3080 lies in
    // it. A result equal to `count` means that no bad word was found.
    const size_t count = 3 * 1024 + 17;  // groups of 1024 words and a part
    struct Case {
        std::vector<size_t> bad;
        bool descending;
        size_t found;
    } cases[] = {
        {{}, false, count},
        {{}, true, count},
        {{5, 2500}, false, 5},
        {{5, 2500}, true, 2500},
        {{1500, 1501, 3080}, false, 1500},
        {{1500, 1501, 3080}, true, 3080},
        {{count - 1}, false, count - 1},
        {{0}, true, 0},
        {{1023, 1024}, false, 1023},
        {{1023, 1024}, true, 1024},
    };
    // The first pair are complements and the second are not, so a sweep that took the written
    // value to be the inverse of the expected one would fail here.
    const std::pair<uint32_t, uint32_t> values[] = {{0, 0xFFFFFFFFu}, {0x0F0F0F0Fu, 0x3C3C3C3Cu}};
    for (auto [expected, written] : values)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(expected) + " " + std::to_string(c.found) +
                         (c.descending ? " descending" : " ascending"));
            std::vector<uint32_t> words(count, expected);
            // Bad words with an odd index already hold the value to be written, and those with an
            // even index have one bit flipped. Index 5 gets `written`, while 2500 gets `expected`
            // with bit 4 flipped, as 2500 % 32 is 4. The first sort would be missed by a sweep
            // that looks only at the memory after its write.
            for (size_t i : c.bad)
                words[i] = i % 2 ? written : expected ^ (1u << (i % 32));
            const std::vector<uint32_t> before = words;
            EXPECT_EQ(MarchWords(words.data(), count, expected, written, c.descending), c.found);
            if (c.bad.empty())
                EXPECT_EQ(words, std::vector<uint32_t>(count, written));
            else
                EXPECT_EQ(words, before);
        }
}

// Every pattern's fill reads back clean through its check, and a word that
// differs is found first from either end: in a whole group of 1024 words, at
// a group boundary and in the part group at the end.
TEST(OvqhxkdSweeps, CheckFindsTheFirstBadWordFromEitherEndOfEveryPatternsFill) {
    // That is 2085 words: two whole groups and a part group that starts at index 2048.
    const size_t count = 2 * 1024 + 37;
    const uint64_t firstByte = windowBegin + 12;  // odd word: the alternating pattern starts on `second`
    const Pattern patterns[] = {{PatternKind::Constant, 0x12345678u, 0},
                                {PatternKind::Address, 0xFFFFFFFFu, 0},
                                {PatternKind::Alternate, 0x55555555u, 0xAAAAAAAAu},
                                {PatternKind::Random, 0, 1759}};
    struct Case {
        std::vector<size_t> bad;
        size_t lowest, highest;
    } cases[] = {
        {{}, count, count},
        {{0}, 0, 0},
        {{7, 1500}, 7, 1500},
        {{1023, 1024}, 1023, 1024},
        {{2047, 2048, count - 1}, 2047, count - 1},
    };
    for (const Pattern& pattern : patterns)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(int(pattern.kind)) + " " + std::to_string(c.lowest));
            std::vector<uint32_t> words(count);
            FillWords(words.data(), count, firstByte, pattern);
            // Compares one filled word with the pattern's own definition. Without this, a fill and
            // a check that shared the same mistake would agree with each other and pass. The word
            // is at byte 0x400020.
            EXPECT_EQ(words[5], pattern.ValueAt(firstByte + 5 * 4));
            // Flipping a single bit makes the word wrong under every pattern, and the bit's
            // position varies with the index: 1023 flips bit 31 and 1024 flips bit 0.
            for (size_t i : c.bad)
                words[i] ^= 1u << (i % 32);
            EXPECT_EQ(FindMismatch(words.data(), count, firstByte, pattern, false), c.lowest);
            EXPECT_EQ(FindMismatch(words.data(), count, firstByte, pattern, true), c.highest);
        }
}
