/* A plain C program that talks to the memory-test driver through the device
 * node, as the memory component does; run with libovqhxkd_preload.so in
 * LD_PRELOAD. Every request record ends at a guard page, so a driver that
 * touched a byte past the record would kill the program.
 *
 *   shim_client query [startK endK]   availability query
 *   shim_client run CODE STARTK ENDK  one run polled to 100 %
 *   shim_client others FILE           other paths and descriptors
 *
 * Prints one line of results; exits 0 when the driver behaved, else 1 (2
 * when the node does not open). */
#define _GNU_SOURCE
#include "platform/ovqhxkd/QhxMemData.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

/* The fortified forms, declared by the C library only for fortified builds. */
extern int __open_2(const char* path, int flags);
extern int __open64_2(const char* path, int flags);

static int ByOpen(const char* path) { return open(path, O_RDONLY); }
static int ByOpen64(const char* path) { return open64(path, O_RDONLY); }
static int ByOpenat(const char* path) { return openat(AT_FDCWD, path, O_RDONLY); }
static int ByOpenat64(const char* path) { return openat64(AT_FDCWD, path, O_RDONLY); }
static int ByOpen2(const char* path) { return __open_2(path, O_RDONLY); }
static int ByOpen64_2(const char* path) { return __open64_2(path, O_RDONLY); }

static const struct {
    const char* name;
    int (*open)(const char* path);
} openers[] = {
    {"open", ByOpen},         {"open64", ByOpen64},  {"openat", ByOpenat},
    {"openat64", ByOpenat64}, {"__open_2", ByOpen2}, {"__open64_2", ByOpen64_2},
};

static qhxMemData* GuardedRecord(void) {
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t span = (sizeof(qhxMemData) + page - 1) / page * page;
    unsigned char* base = mmap(NULL, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED || mprotect(base + span, page, PROT_NONE) != 0) {
        perror("guard page");
        exit(1);
    }
    return (qhxMemData*)(base + span - sizeof(qhxMemData));
}

static int OpenNode(void) {
    int fd = open(QHX_MEM_DEVICE_PATH, O_RDONLY);
    if (fd <= 0) {
        printf("open failed: %s\n", strerror(errno));
        exit(2);
    }
    return fd;
}

static int Query(unsigned long startK, unsigned long endK) {
    qhxMemData* record = GuardedRecord();
    int fd = OpenNode();
    record->testCode = QHX_MEM_AVAILABILITY_QUERY;
    record->startAddressK = (uint32_t)startK;
    record->endAddressK = (uint32_t)endK;
    int answer = ioctl(fd, QHX_MEM_REQUEST, record);
    uint32_t lastHigh = record->highBlockCount ? record->highBlocks[record->highBlockCount - 1] : 0;
    printf("query answer=%d processed=%u pae=%u low=%u high=%u lastHigh=%u\n", answer, record->processed,
           record->paeEnabled, record->lowBlockCount, record->highBlockCount, lastHigh);
    return close(fd) == 0 && answer == 0 && record->processed ? 0 : 1;
}

static int Run(unsigned code, unsigned long startK, unsigned long endK) {
    qhxMemData* record = GuardedRecord();
    int fd = OpenNode();
    record->testCode = (uint16_t)code;
    record->runFlag = 1;
    record->startAddressK = (uint32_t)startK;
    record->endAddressK = (uint32_t)endK;
    record->blockStep = record->skip = 1024 * 1024;
    int polls = 0, ok = 1;
    unsigned last = 0;
    while (record->percentComplete < 100 && polls < 1000) {
        record->processed = 0;
        if (ioctl(fd, QHX_MEM_REQUEST, record) != 0 || !record->processed || record->percentComplete < last)
            ok = 0;
        last = record->percentComplete;
        ++polls;
        if (record->result != 0)
            break;
    }
    printf("run code=%u result=%u percent=%u polls=%d\n", code, record->result, record->percentComplete, polls);
    return close(fd) == 0 && ok && record->percentComplete == 100 ? 0 : 1;
}

static int Others(const char* file) {
    qhxMemData* record = GuardedRecord();
    memset(record, 0x5A, sizeof *record);
    int ok = 1;

    /* ioctl on a descriptor the driver does not own reaches the kernel. */
    int pipes[2];
    if (pipe(pipes) != 0)
        return 1;
    errno = 0;
    int answer = ioctl(pipes[0], QHX_MEM_REQUEST, record);
    int pipeErrno = errno;
    if (answer != -1 || pipeErrno != ENOTTY || record->processed != 0x5A5A)
        ok = 0;
    close(pipes[0]);
    close(pipes[1]);

    /* Other paths open, read and close as ever, by every open form. */
    char text[64] = {0};
    int fd = open(file, O_RDONLY);
    if (fd < 0 || read(fd, text, sizeof text - 1) <= 0 || close(fd) != 0)
        ok = 0;
    int at = openat(AT_FDCWD, file, O_RDONLY);
    if (at < 0 || close(at) != 0)
        ok = 0;
    int created = open("created.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (created < 0 || write(created, "x", 1) != 1 || close(created) != 0)
        ok = 0;

    /* Every open form reaches the driver; each descriptor is its own, and
     * takes only the driver's request. */
    for (size_t i = 0; i < sizeof openers / sizeof openers[0]; ++i) {
        memset(record, 0, sizeof *record);
        record->testCode = QHX_MEM_AVAILABILITY_QUERY;
        record->endAddressK = 0x4000000;
        int node = openers[i].open(QHX_MEM_DEVICE_PATH);
        int wrongRequest = node > 0 ? ioctl(node, 0x1234, record) : 0;
        int wrongErrno = errno;
        if (node <= 0 || wrongRequest != -1 || wrongErrno != ENOTTY || record->processed ||
            ioctl(node, QHX_MEM_REQUEST, record) != 0 || !record->processed || close(node) != 0) {
            printf("the node by %s: descriptor %d\n", openers[i].name, node);
            ok = 0;
        }
    }

    printf("others pipe=%s file=%s\n", pipeErrno == ENOTTY ? "ENOTTY" : strerror(pipeErrno), text);
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "query") == 0)
        return Query(argc >= 4 ? strtoul(argv[2], NULL, 0) : 0, argc >= 4 ? strtoul(argv[3], NULL, 0) : 0x4000000);
    if (argc >= 5 && strcmp(argv[1], "run") == 0)
        return Run((unsigned)strtoul(argv[2], NULL, 0), strtoul(argv[3], NULL, 0), strtoul(argv[4], NULL, 0));
    if (argc >= 3 && strcmp(argv[1], "others") == 0)
        return Others(argv[2]);
    fprintf(stderr, "usage: shim_client query [startK endK] | run CODE STARTK ENDK | others FILE\n");
    return 1;
}
