/* The request record of the memory-test driver behind "/dev/ovqhxkd": the
 * contract between the memory component, which fills it and polls, and
 * whatever answers in the driver's place (the stand-in beside this header;
 * the component in tc/memory includes it from here). One ioctl QHX_MEM_REQUEST with the record's
 * address is one poll: the driver updates the record in place.
 *
 * 131,204 bytes, packed, integers little-endian. Bytes not named here are
 * never written by the component. Addresses and sizes in K (1,024 bytes)
 * unless the field says bytes. Plain C, so that C test programs share it. */
#ifndef SENTRID_QHXMEMDATA_H
#define SENTRID_QHXMEMDATA_H

#include <stddef.h>
#include <stdint.h>

#define QHX_MEM_DEVICE_PATH "/dev/ovqhxkd"

enum {
    QHX_MEM_REQUEST = 0xCDD0, /* the ioctl request number, raw */

    /* Test codes. */
    QHX_MEM_ADDRESS_TEST = 4,
    QHX_MEM_WALK_TEST = 5,
    QHX_MEM_NOISE_TEST = 14,
    QHX_MEM_RANDOM_ADDRESS_TEST = 15,
    QHX_MEM_READ_TEST = 30,
    QHX_MEM_MARCH_TEST = 32,
    QHX_MEM_AVAILABILITY_QUERY = 91,

    /* Results. Any other value is the driver's own refusal. */
    QHX_MEM_PASSED = 0,
    QHX_MEM_MISMATCH = 1,

    /* The availability query's chunk lists. */
    QHX_MEM_CHUNK_K = 2048,
    QHX_MEM_HIGH_START_K = 917504, /* 896 MB: the low list lies below it */
    QHX_MEM_LOW_CAPACITY = 448,
    QHX_MEM_HIGH_CAPACITY = 32320
};

typedef struct qhxMemData {
    uint16_t testCode; /*   0 in: test code, or the availability query */
    uint16_t runFlag;  /*   2 in: 1 in every test request */
    uint16_t cancel;   /*   4 in: 1 asks the driver to end the run */
    uint8_t unused6[16];
    uint16_t percentComplete; /*  22 out */
    uint8_t unused24[4];
    uint16_t reserved;   /*  28 in: 0 */
    uint16_t processed;  /*  30 out: non-zero once the driver took the poll */
    uint16_t invertData; /*  32 in: random address test: invert the data */
    uint16_t paeEnabled; /*  34 out: query reply */
    uint16_t eccCheck;   /*  36 out: look for corrected errors; the caller clears it */
    uint8_t unused38[2];
    uint32_t tablePointer;  /*  40 in: always 0 (a 32-bit slot cannot hold a pointer here) */
    uint32_t startAddressK; /*  44 in */
    uint32_t endAddressK;   /*  48 in: end-exclusive */
    uint8_t unused52[20];
    uint32_t blockStep; /*  72 in: bytes, see the driver for the meaning */
    uint32_t skip;      /*  76 in: bytes */
    uint32_t seed;      /*  80 in: random address test */
    uint32_t cacheSize; /*  84 in: bytes; non-zero for a cache-sized run */
    uint8_t unused88[12];
    uint32_t result;        /* 100 in/out */
    uint32_t failedAddress; /* 104 in/out: low 32 bits of the byte address */
    uint32_t expectedData;  /* 108 in/out */
    uint32_t actualData;    /* 112 in/out */
    uint8_t unused116[8];
    uint32_t lowBlockCount;                     /* 124 in/out: query */
    uint32_t highBlockCount;                    /* 128 in/out: query */
    uint32_t lowBlocks[QHX_MEM_LOW_CAPACITY];   /*  132 out: chunk starts in K */
    uint32_t highBlocks[QHX_MEM_HIGH_CAPACITY]; /* 1924 out: to the end of the record */
} __attribute__((packed)) qhxMemData;

#ifdef __cplusplus
#define QHX_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define QHX_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

QHX_STATIC_ASSERT(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the record is little-endian");
QHX_STATIC_ASSERT(sizeof(qhxMemData) == 131204, "record size");
QHX_STATIC_ASSERT(offsetof(qhxMemData, testCode) == 0, "testCode");
QHX_STATIC_ASSERT(offsetof(qhxMemData, runFlag) == 2, "runFlag");
QHX_STATIC_ASSERT(offsetof(qhxMemData, cancel) == 4, "cancel");
QHX_STATIC_ASSERT(offsetof(qhxMemData, percentComplete) == 22, "percentComplete");
QHX_STATIC_ASSERT(offsetof(qhxMemData, reserved) == 28, "reserved");
QHX_STATIC_ASSERT(offsetof(qhxMemData, processed) == 30, "processed");
QHX_STATIC_ASSERT(offsetof(qhxMemData, invertData) == 32, "invertData");
QHX_STATIC_ASSERT(offsetof(qhxMemData, paeEnabled) == 34, "paeEnabled");
QHX_STATIC_ASSERT(offsetof(qhxMemData, eccCheck) == 36, "eccCheck");
QHX_STATIC_ASSERT(offsetof(qhxMemData, tablePointer) == 40, "tablePointer");
QHX_STATIC_ASSERT(offsetof(qhxMemData, startAddressK) == 44, "startAddressK");
QHX_STATIC_ASSERT(offsetof(qhxMemData, endAddressK) == 48, "endAddressK");
QHX_STATIC_ASSERT(offsetof(qhxMemData, blockStep) == 72, "blockStep");
QHX_STATIC_ASSERT(offsetof(qhxMemData, skip) == 76, "skip");
QHX_STATIC_ASSERT(offsetof(qhxMemData, seed) == 80, "seed");
QHX_STATIC_ASSERT(offsetof(qhxMemData, cacheSize) == 84, "cacheSize");
QHX_STATIC_ASSERT(offsetof(qhxMemData, result) == 100, "result");
QHX_STATIC_ASSERT(offsetof(qhxMemData, failedAddress) == 104, "failedAddress");
QHX_STATIC_ASSERT(offsetof(qhxMemData, expectedData) == 108, "expectedData");
QHX_STATIC_ASSERT(offsetof(qhxMemData, actualData) == 112, "actualData");
QHX_STATIC_ASSERT(offsetof(qhxMemData, lowBlockCount) == 124, "lowBlockCount");
QHX_STATIC_ASSERT(offsetof(qhxMemData, highBlockCount) == 128, "highBlockCount");
QHX_STATIC_ASSERT(offsetof(qhxMemData, lowBlocks) == 132, "lowBlocks");
QHX_STATIC_ASSERT(offsetof(qhxMemData, highBlocks) == 1924, "highBlocks");

#undef QHX_STATIC_ASSERT

#endif
