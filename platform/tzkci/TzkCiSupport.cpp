// The support layer's System V pieces, threads, local semaphores, guarded
// counters, pid and signal helpers and formatted output.
#include "platform/tzkci/tzkci.h"
#include "platform/tzkci/TzkCiTesting.h"

#include "platform/jvrcommon/machine/MachineState.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define TZKCI_TSAN 1
#endif

// Null while no record is attached. Functions here and in TzkCiChannel.cpp test it before they use
// the record.
shared_memory* shm = nullptr;

namespace {

// Waits are cut into slices so that a thread asked to end sees it soon.
const int waitSliceMs = 20;

// This process's own hold on the IPC objects: -1 means none. The semaphore calls work on semId,
// and createdRecord decides whether detaching also removes the segment.
int shmId = -1;
key_t recordKey = 0;
int semId = -1;
bool createdRecord = false;

// TSan does not see the kernel's semaphores: each one hands over through an
// address of its own.
#ifdef TZKCI_TSAN
char semaphoreTokens[1024];
#endif
// Has to run before the kernel call that raises the semaphore; afterwards another thread might
// already have obtained it, and TSan would miss the hand-over. The mask keeps the index inside the
// 1024 tokens.
void SemaphoreReleased(int sem) {
#ifdef TZKCI_TSAN
    __tsan_release(&semaphoreTokens[sem & 1023]);
#else
    (void)sem;
#endif
}
void SemaphoreAcquired(int sem) {
#ifdef TZKCI_TSAN
    __tsan_acquire(&semaphoreTokens[sem & 1023]);
#else
    (void)sem;
#endif
}

// Processes with the same state directory get the same key, which is how clients find the server's
// record. The key is an FNV-1a hash of the canonical path, so different spellings of one directory
// agree; creating the directory first lets it be resolved.
key_t RecordKey() {
    std::string directory = MachineStateDirectory();
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    std::string canonical = std::filesystem::weakly_canonical(directory, ignored).string();
    if (canonical.empty())
        canonical = directory;
    uint32_t hash = 2166136261u;
    for (unsigned char c : canonical) {
        hash ^= c;
        hash *= 16777619u;
    }
    // Keeps the key positive. Zero is replaced because it equals IPC_PRIVATE, which would give
    // each caller a new object of its own.
    hash &= 0x7FFFFFFF;
    return hash == 0 ? 1 : static_cast<key_t>(hash);
}

// Signal 0 delivers nothing and just tests for the process; EPERM means that it exists under
// another user. Zero and negative numbers are refused because kill would take them as process
// groups.
bool ProcessAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// Guards outputCapture and the text it points to, and keeps the output of two threads from mixing.
std::mutex outputMutex;
std::string* outputCapture = nullptr;
std::atomic<int> lastServiceSignal{0};
int mainPid = 0;

}  // namespace

// ---- Threads ---------------------------------------------------------------

struct tzkci_thread {
    pthread_t id{};
    // A request, not a forced end: the thread has to look at it through testcancel_thread or one
    // of the sliced waits.
    std::atomic<bool> cancel{false};
    thread_function function = nullptr;
    void* argument = nullptr;
};

namespace {
// Stays null in threads that create_thread did not start, the main thread among them, so
// testcancel_thread gives 0 there.
thread_local tzkci_thread* currentThread = nullptr;

std::atomic<int> liveThreads{0};

void* ThreadStart(void* raw) {
    auto* thread = static_cast<tzkci_thread*>(raw);
    currentThread = thread;
    void* result = thread->function(thread->argument);
    --liveThreads;
    return result;
}

// An absolute time on the realtime clock, as sem_timedwait expects. The carry keeps the
// nanoseconds below one second: 990000000 plus 20 ms makes 1010000000, which becomes one second
// more and 10000000.
struct timespec Deadline(int ms) {
    struct timespec when;
    clock_gettime(CLOCK_REALTIME, &when);
    when.tv_sec += ms / 1000;
    when.tv_nsec += (ms % 1000) * 1000000L;
    if (when.tv_nsec >= 1000000000L) {
        when.tv_sec += 1;
        when.tv_nsec -= 1000000000L;
    }
    return when;
}

// Uses the monotonic clock, so setting the system time neither stretches nor cuts the waits
// measured with it.
int64_t NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
}  // namespace

// Returns 0 or the negated pthread error. The new thread can be running before `*handle` is set,
// so its function must not rely on the handle.
int create_thread(thread_handle* handle, thread_function function, void* argument) {
    if (!handle || !function)
        return -1;
    auto* thread = new tzkci_thread;
    thread->function = function;
    thread->argument = argument;
    // Counted before the start: a thread that ends at once would otherwise lower the count before
    // it was raised.
    ++liveThreads;
    int result = pthread_create(&thread->id, nullptr, ThreadStart, thread);
    if (result != 0) {
        --liveThreads;
        delete thread;
        *handle = nullptr;
        return -result;
    }
    *handle = thread;
    return 0;
}

// Asks the thread to end and waits until it has, so the caller must hold no lock that the thread
// needs to finish.
int kill_thread(thread_handle* handle) {
    if (!handle || !*handle)
        return -1;
    tzkci_thread* thread = *handle;
    thread->cancel = true;
    // A thread cannot join itself: it just gets the request, and the handle stays valid for
    // another thread to join and free.
    if (thread == currentThread)
        return 0;
    pthread_join(thread->id, nullptr);
    delete thread;
    *handle = nullptr;
    return 0;
}

// Waits without asking the thread to end, so its function must return by itself. A thread's call
// on its own handle is refused, since it would wait for itself.
int join_thread(thread_handle* handle) {
    if (!handle || !*handle || *handle == currentThread)
        return -1;
    pthread_join((*handle)->id, nullptr);
    delete *handle;
    *handle = nullptr;
    return 0;
}

void exit_thread(void) { pthread_exit(nullptr); }

int testcancel_thread(void) { return currentThread && currentThread->cancel ? 1 : 0; }

// Returns 0 after the full time and 1 as soon as the thread is asked to end, which it notices
// within about one slice.
int sleep_thread(int ms) {
    int64_t end = NowMs() + (ms > 0 ? ms : 0);
    for (;;) {
        if (testcancel_thread())
            return 1;
        int64_t left = end - NowMs();
        if (left <= 0)
            return 0;
        usleep(static_cast<useconds_t>((left < waitSliceMs ? left : waitSliceMs) * 1000));
    }
}

// ---- Shared record ---------------------------------------------------------

int setup_shared_memory(int server) {
    if (shm)
        return -1;
    key_t key = RecordKey();
    recordKey = key;
    size_t size = sizeof(shared_memory);
    int id;
    if (server) {
        // IPC_EXCL makes creation fail while a record exists, so two servers cannot share one.
        id = shmget(key, size, IPC_CREAT | IPC_EXCL | 0600);
        if (id < 0 && errno == EEXIST) {
            // A record left by a server that died: ours, unattached, and its
            // creator gone. Anything else stays where it is.
            int old = shmget(key, 0, 0);
            struct shmid_ds info;
            if (old >= 0 && shmctl(old, IPC_STAT, &info) == 0 && info.shm_perm.uid == geteuid() &&
                info.shm_perm.cuid == geteuid() && info.shm_nattch == 0 && !ProcessAlive(info.shm_cpid)) {
                shmctl(old, IPC_RMID, nullptr);
                // Exclusive again: if another server created the record in between, this call
                // fails rather than joining it.
                id = shmget(key, size, IPC_CREAT | IPC_EXCL | 0600);
            }
        }
    } else {
        id = shmget(key, 0, 0);
        struct shmid_ds info;
        // A client takes a record that its own user both owns and created, that is closed to group
        // and others, and that is at least as large as the structure it will read.
        if (id >= 0 && (shmctl(id, IPC_STAT, &info) != 0 || info.shm_perm.uid != geteuid() ||
                        info.shm_perm.cuid != geteuid() || (info.shm_perm.mode & 077) != 0 || info.shm_segsz < size))
            id = -1;
    }
    if (id < 0)
        return -1;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        // Removes the segment just created; left behind, it would hold the key with nobody
        // attached.
        if (server)
            shmctl(id, IPC_RMID, nullptr);
        return -1;
    }
    shmId = id;
    createdRecord = server != 0;
    shm = static_cast<shared_memory*>(address);
    if (server)
        memset(shm, 0, size);
    // Atomic because processes attach at the same time. For the server it must follow the memset,
    // which would wipe the count.
    __atomic_add_fetch(&shm->ref_count, 1, __ATOMIC_SEQ_CST);
    return 0;
}

int destroy_shared_memory(void) {
    if (!shm)
        return -1;
    __atomic_sub_fetch(&shm->ref_count, 1, __ATOMIC_SEQ_CST);
    shmdt(shm);
    shm = nullptr;
    // The creator marks the segment for removal. Clients still attached can go on using their
    // mapping; the kernel frees it after the last one detaches.
    if (createdRecord)
        shmctl(shmId, IPC_RMID, nullptr);
    createdRecord = false;
    shmId = -1;
    return 0;
}

// ---- Global semaphores -----------------------------------------------------

int setup_semaphores_server(int count, int* semid) {
    // The record has to be attached first, since the set's id and its counters are stored in it.
    if (!shm || count <= 0)
        return -1;
    key_t key = RecordKey();
    int id = semget(key, count, IPC_CREAT | IPC_EXCL | 0600);
    if (id < 0 && errno == EEXIST) {
        // This server holds the record exclusively, so a set of its user
        // under the same key is left from a server that died.
        int old = semget(key, 0, 0);
        struct semid_ds info;
        union semun {
            int val;
            struct semid_ds* buf;
        } argument;
        argument.buf = &info;
        if (old >= 0 && semctl(old, 0, IPC_STAT, argument) == 0 && info.sem_perm.uid == geteuid() &&
            info.sem_perm.cuid == geteuid()) {
            semctl(old, 0, IPC_RMID);
            // Exclusive again, so a set that someone else made since the removal is not taken
            // over.
            id = semget(key, count, IPC_CREAT | IPC_EXCL | 0600);
        }
    }
    if (id < 0)
        return -1;
    semId = id;
    // Publishes the id; setup_semaphores_client accepts a set under the key just if its id matches
    // this one.
    shm->semid = id;
    shm->support.semaphores_used = 0;
    shm->support.semaphores_total = count;
    if (semid)
        *semid = id;
    return 0;
}

int setup_semaphores_client(int count, int* semid) {
    if (!shm || count <= 0)
        return -1;
    int id = semget(RecordKey(), 0, 0);
    struct semid_ds info;
    union semun {
        int val;
        struct semid_ds* buf;
    } argument;
    argument.buf = &info;
    if (id < 0 || id != shm->semid || semctl(id, 0, IPC_STAT, argument) != 0 || info.sem_perm.uid != geteuid() ||
        info.sem_perm.cuid != geteuid() || (info.sem_perm.mode & 077) != 0 || static_cast<int>(info.sem_nsems) < count)
        return -1;
    semId = id;
    if (semid)
        *semid = id;
    return 0;
}

// Removing the set makes waits on it in other processes fail, so their semaphore_down returns -1.
int destroy_semaphores_server(void) {
    if (semId < 0)
        return -1;
    semctl(semId, 0, IPC_RMID);
    semId = -1;
    return 0;
}

// Forgets the id and leaves the set to the server. The semaphore calls of this process fail until
// the next setup.
int destroy_semaphores_client(void) {
    if (semId < 0)
        return -1;
    semId = -1;
    return 0;
}

int init_semaphore(int* sem) {
    if (!shm || semId < 0 || !sem)
        return -1;
    // The atomic step gives two processes different numbers. With a total of 10 the calls get 0 to
    // 9 and the eleventh fails. Numbers are not handed back.
    int index = __atomic_fetch_add(&shm->support.semaphores_used, 1, __ATOMIC_SEQ_CST);
    if (index >= shm->support.semaphores_total)
        return -1;
    *sem = index;
    // Starts at 0, so a semaphore meant as a lock must be raised or set to 1 before its first
    // down.
    return semaphore_set(index, 0);
}

// The zero flag leaves out SEM_UNDO: the raise outlasts this process, so one process can signal
// and another consume it.
int semaphore_up(int sem) {
    struct sembuf op = {static_cast<unsigned short>(sem), 1, 0};
    SemaphoreReleased(sem);
    return semop(semId, &op, 1) == 0 ? 0 : -1;
}

namespace {
// One try of at most ms: 0 obtained, 1 timed out, -1 failed or cancelled.
int SemaphoreTry(int sem, int ms) {
    // Tested before the wait, so a thread already asked to end does not take a semaphore on its
    // way out.
    if (testcancel_thread())
        return -1;
    struct sembuf op = {static_cast<unsigned short>(sem), -1, 0};
    struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
    if (semtimedop(semId, &op, 1, &wait) == 0) {
        SemaphoreAcquired(sem);
        return 0;
    }
    // An interrupted wait counts as a timeout; the callers loop and look at the clock and the
    // request to end again.
    if (errno == EAGAIN || errno == EINTR)
        return 1;
    return -1;
}
}  // namespace

// Waits without limit. A result of -1 means the thread was asked to end or the call failed; the
// semaphore is then not held and must not be raised.
int semaphore_down(int sem) {
    for (;;) {
        int result = SemaphoreTry(sem, waitSliceMs);
        if (result <= 0)
            return result;
    }
}

// Returns 0 when obtained and 1 otherwise; a timeout, a failure and a request to end all give 1.
int semaphore_down_timeout(int sem, int ms) {
    int64_t end = NowMs() + (ms > 0 ? ms : 0);
    for (;;) {
        int64_t left = end - NowMs();
        int slice = left < waitSliceMs ? static_cast<int>(left > 0 ? left : 0) : waitSliceMs;
        // At least 1 ms, so even a timeout of 0 makes one real try. A timeout of 50 ms is spent in
        // slices of about 20, 20 and 10.
        int result = SemaphoreTry(sem, slice > 0 ? slice : 1);
        if (result == 0)
            return 0;
        if (result < 0 || left <= 0)
            return 1;
    }
}

// Replaces the count whatever it was. A value above 0 can let waiters through, which is why it is
// recorded as a release.
int semaphore_set(int sem, int value) {
    union semun {
        int val;
        struct semid_ds* buf;
    } argument;
    argument.val = value;
    SemaphoreReleased(sem);
    return semctl(semId, sem, SETVAL, argument) == 0 ? 0 : -1;
}

int semaphore_value(int sem) { return semctl(semId, sem, GETVAL); }

// ---- Process-local semaphores ----------------------------------------------

struct tzkci_local_sem {
    sem_t sem;
};

// The semaphore is shared between the threads of this process alone. On success the caller owns it
// and gives it back with local_destroy_semaphore.
int local_init_semaphore(local_semaphore* sem, int initial) {
    if (!sem)
        return -1;
    auto* made = new tzkci_local_sem;
    if (sem_init(&made->sem, 0, static_cast<unsigned>(initial)) != 0) {
        delete made;
        return -1;
    }
    *sem = made;
    return 0;
}

// No thread may still be waiting on the semaphore, as its memory is freed here.
int local_destroy_semaphore(local_semaphore* sem) {
    if (!sem || !*sem)
        return -1;
    sem_destroy(&(*sem)->sem);
    delete *sem;
    *sem = nullptr;
    return 0;
}

int local_semaphore_down(local_semaphore sem) {
    if (!sem)
        return -1;
    for (;;) {
        if (testcancel_thread())
            return -1;
        // The deadline is absolute, so each round needs a fresh one; a reused one would already
        // have passed and turn the loop into a busy wait.
        struct timespec until = Deadline(waitSliceMs);
        if (sem_timedwait(&sem->sem, &until) == 0)
            return 0;
        if (errno != ETIMEDOUT && errno != EINTR)
            return -1;
    }
}

int local_semaphore_up(local_semaphore sem) { return sem && sem_post(&sem->sem) == 0 ? 0 : -1; }

// ---- Guarded counters ------------------------------------------------------

int atomic_increment(int sem, uint32_t* counter) {
    if (semaphore_down(sem) < 0)
        return -1;
    __atomic_add_fetch(counter, 1u, __ATOMIC_ACQ_REL);
    semaphore_up(sem);
    return 0;
}

int atomic_nand(int sem, int32_t* word, int32_t mask) {
    if (semaphore_down(sem) < 0)
        return -1;
    // Clears the bits of the mask and keeps the rest: word 7 with mask 2 becomes 5.
    __atomic_fetch_and(word, ~mask, __ATOMIC_ACQ_REL);
    semaphore_up(sem);
    return 0;
}

int atomic_or(int sem, int32_t* word, int32_t mask) {
    if (semaphore_down(sem) < 0)
        return -1;
    // Sets the bits of the mask and leaves the others: word 5 with mask 2 becomes 7. If the
    // semaphore cannot be obtained, the word is unchanged and the result is -1.
    __atomic_fetch_or(word, mask, __ATOMIC_ACQ_REL);
    semaphore_up(sem);
    return 0;
}

// ---- Process and service helpers -------------------------------------------

int configure_behavior(void) {
    // Must run in the main process: the pid stored here is what get_main_pid returns from then on,
    // also in a child forked later, while get_service_pid asks for the current one.
    mainPid = getpid();
    lastServiceSignal = 0;
    return 0;
}

int get_service_pid(void) { return getpid(); }

int get_main_pid(void) { return mainPid ? mainPid : getpid(); }

// Sends no signal; it stores the value for LastServiceSignal to read.
int send_client_to_self(int value) {
    lastServiceSignal = value;
    return 0;
}

namespace {
// A pid counts as known when it stands in the client table or in one of the sequence slots.
bool RegisteredInRecord(int pid) {
    if (!shm)
        return false;
    const dispatch_thread_data& dispatch = shm->the_dispatch;
    for (int pidOfClient : dispatch.client_data)
        if (pidOfClient == pid)
            return true;
    for (const ipmb_thread_data& slot : dispatch.thread_data)
        if (slot.pid == pid)
            return true;
    return false;
}

// The process is ours (same user) and runs the dispatcher: it has our
// shared record attached.
bool SameUserAndAttached(int pid) {
    std::string proc = "/proc/" + std::to_string(pid);
    struct stat info;
    if (stat(proc.c_str(), &info) != 0 || info.st_uid != geteuid())
        return false;
    char name[32];
    // Linux lists a System V segment in the maps file as /SYSV and its key in eight hex digits:
    // key 0x1a2b shows as /SYSV00001a2b.
    snprintf(name, sizeof name, "/SYSV%08x", static_cast<unsigned>(recordKey));
    std::ifstream maps(proc + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}
}  // namespace

// Accepts the value 255 alone and then sends SIGTERM. A pid in the record may have been reused
// after its client died, so the process must also be alive, belong to this user and have the
// record mapped. The tests on plain numbers come before those that read /proc.
int send_server_to_client(int pid, int value) {
    if (value != 255 || pid <= 0 || pid == getpid() || !RegisteredInRecord(pid) || !ProcessAlive(pid) ||
        !SameUserAndAttached(pid))
        return -1;
    return kill(pid, SIGTERM) == 0 ? 0 : -1;
}

int zero_stats(void) {
    if (!shm)
        return -1;
    shared_memory_stats& stats = shm->the_stats;
    if (semaphore_down(stats.sem) < 0)
        return -1;
    // The semaphore's number lies inside the structure being cleared. It is kept aside and put
    // back, or later users of the statistics would take semaphore 0 instead.
    int sem = stats.sem;
    memset(&stats, 0, sizeof stats);
    stats.sem = sem;
    semaphore_up(sem);
    return 0;
}

// ---- SRAM ------------------------------------------------------------------

// read_sram_data and write_sram_data go to the simulated management
// processor over a connection of their own (TzkCiChannel.cpp).

// ---- Output ----------------------------------------------------------------

int xprintf(int stream, const char* format, ...) {
    char stackText[512];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // The first vsnprintf uses up `arguments`, so a second pass over a long text needs this copy.
    va_copy(again, arguments);
    int length = vsnprintf(stackText, sizeof stackText, format, arguments);
    va_end(arguments);
    if (length < 0) {
        va_end(again);
        return length;
    }
    std::string text;
    // `length` leaves out the terminator: 511 characters still fit the buffer, while 512 are
    // formatted again in a string of the right size.
    if (static_cast<size_t>(length) < sizeof stackText) {
        text.assign(stackText, static_cast<size_t>(length));
    } else {
        text.resize(static_cast<size_t>(length) + 1);
        vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    std::lock_guard<std::mutex> lock(outputMutex);
    // Captured text still goes to stderr as well; stream 1 is not captured.
    if (outputCapture && stream == 2)
        outputCapture->append(text);
    FILE* out = stream == 1 ? stdout : stderr;
    fwrite(text.data(), 1, text.size(), out);
    fflush(out);
    return length;
}

// ---- Test seams ------------------------------------------------------------

namespace tzkci {

OutputCapture::OutputCapture() {
    std::lock_guard<std::mutex> lock(outputMutex);
    // Captures nest: the newest one gets the text, and its destructor puts the previous one back.
    // They must therefore end in the reverse order of their creation.
    previous = outputCapture;
    outputCapture = &text;
}

OutputCapture::~OutputCapture() {
    std::lock_guard<std::mutex> lock(outputMutex);
    outputCapture = previous;
}

std::string OutputCapture::Text() const {
    // xprintf may be appending from another thread, so the copy is made under the same mutex.
    std::lock_guard<std::mutex> lock(outputMutex);
    return text;
}

int LastServiceSignal() { return lastServiceSignal; }

int64_t MonotonicMs() { return NowMs(); }

int RecordIpcKey() { return static_cast<int>(RecordKey()); }

int LiveThreads() { return liveThreads; }

}  // namespace tzkci
