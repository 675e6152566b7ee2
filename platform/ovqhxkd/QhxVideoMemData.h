/* The video-memory request of the driver behind "/dev/ovqhxkd": the contract
 * between the video component, which fills it, and whatever answers in the
 * driver's place (the stand-in in platform/ovqhxkd). One ioctl
 * QHX_VIDEO_MEM_REQUEST with the block's address runs the whole test of the
 * graphics controller's memory inside the call and leaves the status word
 * in the block.
 *
 * 12 bytes, packed, integers little-endian. Plain C, so that C test programs
 * share it. */
#ifndef SENTRID_QHXVIDEOMEMDATA_H
#define SENTRID_QHXVIDEOMEMDATA_H

#include <stddef.h>
#include <stdint.h>

enum {
    QHX_VIDEO_MEM_REQUEST = 0xCDD1, /* the ioctl request number, raw */
    QHX_VIDEO_MEM_PASSED = 0        /* status; any other value: the memory failed */
};

typedef struct qhxVideoMemData {
    uint16_t reserved0;  /* 0 in: 0 */
    uint16_t reserved2;  /* 2 in: 0 */
    uint16_t status;     /* 4 out */
    uint16_t reserved6;  /* 6 in: 0 */
    uint32_t memorySize; /* 8 in: the number at the start of the controller's memory text */
} __attribute__((packed)) qhxVideoMemData;

#ifdef __cplusplus
#define QHX_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define QHX_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

QHX_STATIC_ASSERT(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the block is little-endian");
QHX_STATIC_ASSERT(sizeof(qhxVideoMemData) == 12, "block size");
QHX_STATIC_ASSERT(offsetof(qhxVideoMemData, status) == 4, "status");
QHX_STATIC_ASSERT(offsetof(qhxVideoMemData, memorySize) == 8, "memorySize");

#undef QHX_STATIC_ASSERT

#endif
