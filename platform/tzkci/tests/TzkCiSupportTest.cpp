// The support layer: the shared record and semaphore set with their
// permissions, cooperative thread cancellation in waits, the pool allocator
// and the string map over the arena, and the channel to the simulator.
#include "platform/tzkci/tzkci.h"
#include "platform/tzkci/TzkCiTesting.h"
#include "platform/tzkci/TzkSim.h"

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <chrono>

namespace {

// The permission bits of this process's System V objects in a /proc/sysvipc
// table ("perms" column), one per object it created.
std::vector<int> OwnPermissions(const std::string& table, int creatorColumn) {
    // Field positions count from zero after splitting on blanks: word 2 holds the permissions and,
    // in the shm table, word 4 the creating pid. Only shm rows are matched against that pid; for
    // sem the column argument plays no part.
    std::ifstream in("/proc/sysvipc/" + table);
    std::string line;
    // The heading row has to go first, since std::stoi would throw on its words.
    std::getline(in, line);
    std::vector<int> perms;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        std::string word;
        while (fields >> word)
            words.push_back(word);
        // The permissions are printed in octal, hence base 8: "600" becomes 0600, not decimal 600.
        if (int(words.size()) > creatorColumn && table == "shm" && std::stoi(words[creatorColumn]) == getpid())
            perms.push_back(std::stoi(words[2], nullptr, 8));
        if (table == "sem" && words.size() > 4)
            perms.push_back(std::stoi(words[2], nullptr, 8));
    }
    return perms;
}

// The map takes items as untyped memory and learns their length from the size field, so the three
// leading integers (12 bytes) must keep their order. With the text the struct is 52 bytes.
struct Item {
    int32_t type;
    int32_t size;
    int32_t access;
    char text[40];
};

// The size may be given separately so that a test can claim a length other than the struct's own.
// Zeroing the item and copying at most 39 characters keeps the text terminated.
Item MakeItem(int32_t type, const char* text, int32_t size = sizeof(Item)) {
    Item item{};
    item.type = type;
    item.size = size;
    strncpy(item.text, text, sizeof item.text - 1);
    return item;
}

// Gives each test its own record and a set of 100 semaphores under a fresh state directory. The
// IPC key comes from that directory, so the environment must be in place before SetUp and stay
// until TearDown; as fixture members, the directory and variable outlive both calls.
class SharedRecord : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, setup_shared_memory(1));
        int semid = -1;
        ASSERT_EQ(0, setup_semaphores_server(100, &semid));
    }
    void TearDown() override {
        destroy_semaphores_server();
        destroy_shared_memory();
    }
    // A new semaphore has count 0, so one up turns it into an open lock; without it the first down
    // would block. EXPECT is used because ASSERT cannot return from a function that yields a
    // value.
    int Lock() {
        int sem = -1;
        EXPECT_EQ(0, init_semaphore(&sem));
        semaphore_up(sem);
        return sem;
    }

    // Must stay declared before the variable below, whose initializer reads its path.
    ScratchDir scratch;
    ScopedEnv state{"SENTRID_STATE_DIR", scratch.path};
};

TEST_F(SharedRecord, IsCreatedExclusivelyForItsUserOnly) {
    std::vector<int> perms = OwnPermissions("shm", 4);
    ASSERT_EQ(1u, perms.size());
    // The mask drops status flags that the kernel may show above the nine permission bits.
    EXPECT_EQ(0600, perms[0] & 0777);
    // A second record under the same state directory is refused while the
    // first lives (here from a child process, which has no record of its own).
    pid_t child = fork();
    if (child == 0) {
        // Clears only the child's copy of the pointer. The exit code is 0 when creation was
        // refused, and _exit keeps the child from running the exit handlers and flushing the
        // output buffers inherited from the test process.
        shm = nullptr;
        _exit(setup_shared_memory(1) == 0 ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child that died from a signal must not pass for a refusal, so a normal exit is required
    // too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SharedRecord, SemaphoresCountAndTimeOut) {
    int sem = -1;
    ASSERT_EQ(0, init_semaphore(&sem));
    EXPECT_EQ(0, semaphore_value(sem));
    // The count is still 0, so this runs out its 30 ms. After the two ups below, the timed down
    // leaves 1 and the plain down leaves 0, so neither has to wait.
    EXPECT_NE(0, semaphore_down_timeout(sem, 30));
    semaphore_up(sem);
    semaphore_up(sem);
    EXPECT_EQ(2, semaphore_value(sem));
    EXPECT_EQ(0, semaphore_down_timeout(sem, 30));
    EXPECT_EQ(0, semaphore_down(sem));
    EXPECT_EQ(0, semaphore_set(sem, 5));
    EXPECT_EQ(5, semaphore_value(sem));
}

TEST_F(SharedRecord, TheSetIsUsedUp) {
    int sem = -1;
    int handed = 0;
    // The fixture itself takes no semaphore, so all 100 requested in SetUp are still to be had.
    // Taking one in SetUp would lower the expected number.
    while (init_semaphore(&sem) == 0)
        ++handed;
    EXPECT_EQ(100, handed);
}

// The result starts at 1, which no cancelled wait returns, so a negative value proves that the
// wait ended in failure. It is atomic because the thread writes it and the test reads it.
struct Waiter {
    int sem;
    int lock;
    std::atomic<int> result{1};
};

void* WaitOnSemaphore(void* argument) {
    auto* waiter = static_cast<Waiter*>(argument);
    // Holds the lock while it waits; leaves through its own code.
    if (semaphore_down(waiter->lock) == 0) {
        // The result is kept but not acted on, so the lock is given back on the next line even
        // when the wait was cut short.
        waiter->result = semaphore_down(waiter->sem);
        semaphore_up(waiter->lock);
    }
    return nullptr;
}

TEST_F(SharedRecord, AKilledThreadLeavesItsWaitAndReleasesWhatItHeld) {
    Waiter waiter;
    ASSERT_EQ(0, init_semaphore(&waiter.sem));
    waiter.lock = Lock();
    thread_handle thread = nullptr;
    ASSERT_EQ(0, create_thread(&thread, WaitOnSemaphore, &waiter));
    // The kill must come after the thread has taken the lock (count 1 to 0). Killed earlier, it
    // could fail at its first down and leave the result at 1.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (semaphore_value(waiter.lock) != 0 && std::chrono::steady_clock::now() < end)
        usleep(1000);
    ASSERT_EQ(semaphore_value(waiter.lock), 0) << "the thread never took the lock";
    // Returns only after the thread has ended, so the checks below read final values and the
    // waiter on this stack is no longer in use. A lock count of 1 shows the release.
    EXPECT_EQ(0, kill_thread(&thread));
    EXPECT_EQ(nullptr, thread);
    EXPECT_LT(waiter.result.load(), 0);
    EXPECT_EQ(1, semaphore_value(waiter.lock));
    EXPECT_EQ(0, semaphore_value(waiter.sem));
}

TEST_F(SharedRecord, GuardedCountersAndBits) {
    int lock = Lock();
    uint32_t counter = 0;
    int32_t word = 0x0F;
    atomic_increment(lock, &counter);
    atomic_increment(lock, &counter);
    // 0x0F without the bits of 0x3 is 0x0C; adding 0x30 gives 0x3C. The lock's final count of 1
    // shows that each call gave it back.
    atomic_nand(lock, &word, 0x3);
    atomic_or(lock, &word, 0x30);
    EXPECT_EQ(2u, counter);
    EXPECT_EQ(0x3C, word);
    EXPECT_EQ(1, semaphore_value(lock));
}

// Size times count gives 8192 bytes for each of the first four pools, then 16384, 32768 and 32768:
// 114688 in all, the figure expected from the constructor.
const int poolSizes[TZKCI_POOLS] = {16, 32, 64, 128, 256, 512, 1024};
const int poolCounts[TZKCI_POOLS] = {512, 256, 128, 64, 64, 64, 32};

TEST_F(SharedRecord, PoolsFillTheArenaAndHandBlocksBack) {
    EXPECT_EQ(114688,
              shmem_allocator_ctor(&shm->the_allocator, Lock(), poolSizes, poolCounts, shm->the_mem, TZKCI_ARENA_SIZE));
    // Blocks come from the smallest pool that fits, then from larger ones.
    std::vector<void*> blocks;
    // Only the 1024-byte pool fits 1000 bytes, and these 32 requests empty it.
    for (int i = 0; i < 32; ++i)
        blocks.push_back(shmem_alloc(&shm->the_allocator, 1000));
    EXPECT_EQ(nullptr, shmem_alloc(&shm->the_allocator, 1000));
    EXPECT_EQ(nullptr, shmem_alloc(&shm->the_allocator, 1025));
    shmem_free(&shm->the_allocator, blocks[7]);
    // 600 bytes are too many for the 512 pool, so the one block just freed is the only candidate.
    EXPECT_EQ(blocks[7], shmem_alloc(&shm->the_allocator, 600));
    void* small = shmem_alloc(&shm->the_allocator, 10);
    ASSERT_NE(nullptr, small);
    // Ten bytes belong in the 16-byte pool, which fills the first 512 * 16 = 8192 bytes of the
    // arena.
    EXPECT_GE(static_cast<uint8_t*>(small), shm->the_mem);
    EXPECT_LT(static_cast<uint8_t*>(small), shm->the_mem + 512 * 16);
    // One more 1024-byte block brings the total to 115712, which must be refused.
    int tooMuch[TZKCI_POOLS] = {512, 256, 128, 64, 64, 64, 33};
    EXPECT_EQ(-1,
              shmem_allocator_ctor(&shm->the_allocator, Lock(), poolSizes, tooMuch, shm->the_mem, TZKCI_ARENA_SIZE));
}

TEST_F(SharedRecord, ReferencesAreOffsetsFromTheirBase) {
    EXPECT_EQ(0u, _shared_ptr_ex(nullptr, shm));
    EXPECT_EQ(nullptr, _real_ptr_ex(0, shm));
    uint32_t reference = _shared_ptr_ex(shm->the_mem + 10, shm);
    EXPECT_EQ(shm->the_mem + 10, _real_ptr_ex(reference, shm));
    // Another mapping of the same record: the same reference names the same byte.
    std::vector<uint8_t> copy(reinterpret_cast<uint8_t*>(shm), reinterpret_cast<uint8_t*>(shm) + sizeof(shared_memory));
    EXPECT_EQ(copy.data() + (shm->the_mem + 10 - reinterpret_cast<uint8_t*>(shm)),
              _real_ptr_ex(reference, copy.data()));
}

TEST_F(SharedRecord, TheMapKeepsCopiesByKey) {
    // The allocator has to be built before the map that draws on it. It returns a byte count,
    // hence the check for more than 0, while the map returns 0.
    ASSERT_GT(shmem_allocator_ctor(&shm->the_allocator, Lock(), poolSizes, poolCounts, shm->the_mem, TZKCI_ARENA_SIZE),
              0);
    ASSERT_EQ(0, str2void_ctor(&shm->the_hash_map, &shm->the_allocator, TZKCI_MAP_BUCKETS, Lock()));
    Item first = MakeItem(1, "rack");
    ASSERT_EQ(0, str2void_set(&shm->the_hash_map, "D", &first));
    strcpy(first.text, "changed after storing");
    Item out{};
    ASSERT_EQ(0, str2void_find(&shm->the_hash_map, "D", &out));
    EXPECT_STREQ("rack", out.text);
    EXPECT_EQ(2, str2void_find(&shm->the_hash_map, "H0123.05", &out));

    // Replacing keeps one entry; removing makes it absent.
    Item second = MakeItem(2, "chassis");
    ASSERT_EQ(0, str2void_set(&shm->the_hash_map, "D", &second));
    ASSERT_EQ(0, str2void_find(&shm->the_hash_map, "D", &out));
    EXPECT_EQ(2, out.type);
    EXPECT_EQ(0, str2void_remove(&shm->the_hash_map, "D"));
    EXPECT_EQ(2, str2void_find(&shm->the_hash_map, "D", &out));
    EXPECT_EQ(2, str2void_remove(&shm->the_hash_map, "D"));
}

TEST_F(SharedRecord, TheMapSaysWhenMemoryRunsOut) {
    ASSERT_GT(shmem_allocator_ctor(&shm->the_allocator, Lock(), poolSizes, poolCounts, shm->the_mem, TZKCI_ARENA_SIZE),
              0);
    ASSERT_EQ(0, str2void_ctor(&shm->the_hash_map, &shm->the_allocator, TZKCI_MAP_BUCKETS, Lock()));
    // The item claims 1024 bytes, so the buffer must really be that long; only the 12-byte
    // descriptor is filled in.
    std::vector<uint8_t> big(1024);
    Item head = MakeItem(1, "", 1024);
    memcpy(big.data(), &head, 12);
    int stored = 0;
    int result = 0;
    // Each item needs a 1024-byte block, so K0 to K31 fit and the 33rd call returns 1.
    while ((result = str2void_set(&shm->the_hash_map, ("K" + std::to_string(stored)).c_str(), big.data())) == 0)
        ++stored;
    EXPECT_EQ(1, result);
    EXPECT_EQ(32, stored);
    // A bad item or key stores nothing.
    Item tiny = MakeItem(1, "", 4);
    EXPECT_EQ(-1, str2void_set(&shm->the_hash_map, "T", &tiny));
    // The header item claims 1024 bytes but is only 52 long, so this call and the next rely on the
    // key being refused before the item is copied.
    EXPECT_EQ(-1, str2void_set(&shm->the_hash_map, "", &head));
    EXPECT_EQ(-1, str2void_set(&shm->the_hash_map, "a key far too long for it", &head));
}

TEST(TzkCiOutput, GoesToItsStreamAndToACapture) {
    tzkci::OutputCapture capture;
    xprintf(2, "value %d %s\n", 42, "x");
    xprintf(1, "not captured\n");
    EXPECT_EQ("value 42 x\n", capture.Text());
}

TEST(TzkCiChannel, PacketsReachTheSimulatorAndAnswersTheCreator) {
    ScratchDir scratch;
    ScopedEnv state("SENTRID_STATE_DIR", scratch.path);
    // Counts are static and survive restarts; the single Get Device ID expected below depends on
    // this.
    tzkci::Simulator::Reset();
    char key[TZKCI_KEY_SIZE];
    tzkci_handle creator = nullptr, other = nullptr;
    ASSERT_EQ(0, TzkCiCreateRel(key, &creator, 256, 64, 256, 64, 0, 0));
    ASSERT_EQ(0, TzkCiOpenRel(key, &other));
    tzkci_handle none = nullptr;
    EXPECT_NE(0, TzkCiOpenRel("tzkci:no-such-simulator", &none));
    // Get Device ID from the other channel: the answer comes to the creator.
    uint8_t request[15] = {15, 0, 0, 0, 0, 0, 1, 0, 0x00, 0x18, 0xE8, 0x81, 0x04, 0x01, 0x7A};
    int status = -1;
    // Byte 0 is the whole length, 15, and the message starts at byte 8. Its checksums make 0x00 +
    // 0x18 + 0xE8 and 0x81 + 0x04 + 0x01 + 0x7A each come to 0x100, so changing a byte means
    // recomputing one.
    ASSERT_EQ(0, TzkCiSendRel(other, request, sizeof request, &status, 0));
    EXPECT_EQ(0, status);
    uint8_t answer[64];
    int timeout = 5000;
    int length = TzkCiRecvRel(creator, answer, sizeof answer, &status, &timeout);
    ASSERT_EQ(0, status);
    // Eight header bytes and seven up to the completion code at index 14, with more to follow.
    ASSERT_GT(length, 8 + 7);
    EXPECT_EQ(length, answer[0]);
    EXPECT_EQ(0x81, answer[8]);        // to the requester
    EXPECT_EQ(7 << 2, answer[9]);      // App response
    EXPECT_EQ(0x01 << 2, answer[12]);  // its sequence number
    EXPECT_EQ(0, answer[14]);          // completion code
    EXPECT_EQ(1, tzkci::Simulator::Count(6, 1));
    // Nothing more: the wait ends empty.
    timeout = 50;
    EXPECT_EQ(0, TzkCiRecvRel(creator, answer, sizeof answer, &status, &timeout));
    // The status tells an empty wait (21) from a lost channel (38); both return length 0.
    EXPECT_EQ(tzkci_status_no_data, status);
    // An oversized packet is refused without reaching the simulator.
    uint8_t huge[65] = {};
    EXPECT_NE(0, TzkCiSendRel(other, huge, sizeof huge, &status, 0));
    EXPECT_EQ(0, TzkCiCloseRel(other));
    EXPECT_EQ(0, TzkCiCloseRel(creator));
    EXPECT_FALSE(tzkci::Simulator::Running());
}

}  // namespace
