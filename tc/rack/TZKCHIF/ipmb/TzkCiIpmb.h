// IPMB messages to the management processor through the channel interface:
// the packet header, the direct, bridged and double-bridged request forms
// with their checksums, one request and its answer as a single blocking
// call, the debug mask of the IPMB objects and the request timing settings.
#pragma once

#include "platform/tzkci/tzkci.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

// Four little-endian 16-bit fields; a request packet carries one IPMB
// message after it.
typedef struct chif_pkthdr {
    uint16_t len;
    uint16_t seq;
    uint16_t cmd;
    uint16_t id;
} chif_pkthdr;

typedef struct ipmb_1 {
    uint8_t sa;
    uint8_t netFnLn;
    uint8_t cSum;
} ipmb_1;

typedef struct ipmb_2 {
    uint8_t sa;
    uint8_t seqLn;
    uint8_t cmd;
} ipmb_2;

// The remote bridge's ICMB address goes high byte first.
typedef struct ipmb_br {
    uint8_t rmBrXa[2];
    uint8_t cmd;
} ipmb_br;

typedef struct ipmb_br_br {
    uint8_t sa;
    uint8_t netFnLn;
    uint8_t cmd;
} ipmb_br_br;

// The message forms: `data` is where the data start; the second checksum
// follows the data.
typedef struct ipmb_req {
    ipmb_1 one;
    ipmb_2 two;
    uint8_t data[1];
} ipmb_req;

typedef struct ipmb_br_req {
    ipmb_1 one;
    ipmb_2 two;
    ipmb_br br;
    uint8_t data[1];
} ipmb_br_req;

typedef struct ipmb_br_br_req {
    ipmb_1 one;
    ipmb_2 two;
    ipmb_br br;
    ipmb_br_br br_br;
    uint8_t data[1];
} ipmb_br_br_req;

typedef struct ipmb_resp {
    ipmb_1 one;
    ipmb_2 two;
    uint8_t cCode;
    uint8_t data[1];
} ipmb_resp;
typedef ipmb_resp ipmb_br_resp;
typedef ipmb_resp ipmb_br_br_resp;

#pragma pack(pop)

// Debug mask bits of the IPMB objects (output to stream 2).
#define TZKCI_DEBUG_DISPATCH 0x1
#define TZKCI_DEBUG_FRU 0x2
#define TZKCI_DEBUG_HEALTH 0x4
#define TZKCI_DEBUG_PACKETS 0x10
#define TZKCI_DEBUG_CACHE 0x20
#define TZKCI_DEBUG_SEMAPHORES 0x40
#define TZKCI_DEBUG_ERRORS 0x40000000

// Failure bits of the negative results (their magnitude's low byte may
// carry a completion code).
#define TZKCI_ERR_TIMEOUT 0x100
#define TZKCI_ERR_NODATA 0x200
#define TZKCI_ERR_SEMAPHORE 0x400
#define TZKCI_ERR_NO_HANDSHAKE 0x800
#define TZKCI_ERR_ALERT_REMOVAL 0x1000
#define TZKCI_ERR_NO_SEQUENCE 0x2000
#define TZKCI_ERR_OVERLOAD 0x4000
#define TZKCI_ERR_CHECKSUM 0x8000
#define TZKCI_ERR_KEY 0x10000
#define TZKCI_ERR_FRU 0x08000000
#define TZKCI_ERR_HEALTH 0x10000000
#define TZKCI_ERR_SRAM 0x20000000
#define TZKCI_ERR_MIB 0x40000000

// The most data bytes the ex forms take.
#define IPMB_EX_MAX_DATA 22

TZKCI_API extern uint32_t tzkci_debug_mask;
TZKCI_API extern int latency_ms;
TZKCI_API extern int max_number_retries;

TZKCI_API uint8_t checksum(const uint8_t* bytes, int length);

// Builders: 0, or the number of bytes by which the message would pass 64
// (nothing built).
TZKCI_API int mk_chif_req(int offset, ipmb_buffer* result, int size);
TZKCI_API int mk_ipmb_req_ex(int offset, ipmb_buffer* result, uint8_t fromLun, uint8_t fromSeq, uint8_t locSa,
                             uint8_t locNetFn, uint8_t locLun, uint8_t cmd, const uint8_t* data, int data_length);
TZKCI_API int mk_ipmb_req(int offset, ipmb_buffer* result, uint8_t fromSeq, uint8_t locSa, uint8_t locNetFn,
                          uint8_t locLun, uint8_t cmd, const uint8_t* data, int data_length);
TZKCI_API int mk_ipmb_br_req_ex(int offset, ipmb_buffer* result, uint8_t fromLun, uint8_t fromSeq, uint8_t locSa,
                                uint8_t locLun, uint16_t rmBrXa, uint8_t cmd, const uint8_t* data, int data_length);
TZKCI_API int mk_ipmb_br_req(int offset, ipmb_buffer* result, uint8_t fromSeq, uint8_t locSa, uint8_t locLun,
                             uint16_t rmBrXa, uint8_t cmd, const uint8_t* data, int data_length);
TZKCI_API int mk_ipmb_br_br_req_ex(int offset, ipmb_buffer* result, uint8_t fromLun, uint8_t fromSeq, uint8_t locSa,
                                   uint8_t locLun, uint16_t rmBrXa, uint8_t rmSa, uint8_t rmNetFn, uint8_t rmLun,
                                   uint8_t cmd, const uint8_t* data, int data_length);
TZKCI_API int mk_ipmb_br_br_req(int offset, ipmb_buffer* result, uint8_t fromSeq, uint8_t locSa, uint8_t locLun,
                                uint16_t rmBrXa, uint8_t rmSa, uint8_t rmNetFn, uint8_t rmLun, uint8_t cmd,
                                const uint8_t* data, int data_length);
TZKCI_API void checksum_ipmb_1(uint8_t* message);
TZKCI_API void checksum_ipmb_req(uint8_t* message, int data_length);
TZKCI_API void checksum_ipmb_br_req(uint8_t* message, int data_length);
TZKCI_API void checksum_ipmb_br_br_req(uint8_t* message, int data_length);

// Whole request packets; the result is the dispatcher's status word: 1 (one
// answer awaited) or 3 (an acknowledgement, then the forwarded answer).
TZKCI_API int mk_ipmb_request(ipmb_buffer* request, uint8_t fromSeq, uint8_t locSa, uint8_t locNetFn, uint8_t locLun,
                              uint8_t cmd, const uint8_t* send, int send_length);
TZKCI_API int mk_ipmb_br_request(ipmb_buffer* request, uint8_t fromSeq, uint8_t locSa, uint8_t locLun, uint16_t rmBrXa,
                                 uint8_t cmd, const uint8_t* send, int send_length);
TZKCI_API int mk_ipmb_br_br_request(ipmb_buffer* request, uint8_t fromSeq, uint8_t locSa, uint8_t locLun,
                                    uint16_t rmBrXa, uint8_t rmSa, uint8_t rmLun, uint8_t rmNetFn, uint8_t cmd,
                                    const uint8_t* send, int send_length);

// Transactions: a negative error, else the number of response bytes copied
// (0 without a response buffer).
TZKCI_API int ipmb_trans(ipmb_buffer* response_buffer, uint8_t locLun, uint8_t locSa, uint8_t locNetFn, uint8_t cmd,
                         int send_length, const uint8_t* send);
TZKCI_API int ipmb_br_trans(ipmb_buffer* response_buffer, uint8_t locLun, uint8_t locSa, uint16_t rmBrXa, uint8_t cmd,
                            int send_length, const uint8_t* send);
TZKCI_API int ipmb_br_br_trans(ipmb_buffer* response_buffer, uint8_t locLun, uint8_t locSa, uint16_t rmBrXa,
                               uint8_t rmLun, uint8_t rmSa, uint8_t rmNetFn, uint8_t cmd, int send_length,
                               const uint8_t* send);
// The data bytes follow data_length as ints (low byte used), at most 22.
TZKCI_API int ipmb_trans_ex(ipmb_buffer* response_buffer, uint8_t locLun, uint8_t locSa, uint8_t locNetFn, uint8_t cmd,
                            int data_length, ...);
TZKCI_API int ipmb_br_trans_ex(ipmb_buffer* response_buffer, uint8_t locLun, uint8_t locSa, uint16_t rmBrXa,
                               uint8_t cmd, int data_length, ...);
TZKCI_API int ipmb_br_br_trans_ex(ipmb_buffer* response_buffer, uint8_t locLun, uint8_t locSa, uint16_t rmBrXa,
                                  uint8_t rmLun, uint8_t rmSa, uint8_t rmNetFn, uint8_t cmd, int data_length, ...);
// n 1: addr[0] the target; n 2: addr[0] the controller, addr[1] the remote
// bridge; n 3: addr[2] the device behind it. Words: address in the low
// byte, LUN in bits 8-9. Any other n sends nothing and gives 0.
TZKCI_API int ipmb_xx_trans(ipmb_buffer* response_buffer, int n, const uint16_t* addr, uint8_t netFn, uint8_t cmd,
                            int send_length, const uint8_t* send);
TZKCI_API int ipmb_xx_trans_ex(ipmb_buffer* response_buffer, int n, const uint16_t* addr, uint8_t netFn, uint8_t cmd,
                               int data_length, ...);
TZKCI_API int ipmb_alert_trans(void);
TZKCI_API int ipmb_change_cfg(int latency, int retries);
TZKCI_API int cp_ipmb_response(int status, ipmb_buffer* response_buffer, const ipmb_buffer* response);

// Debug printers; each message printer then prints its data bytes.
TZKCI_API void print_ipmb_req(int stream, const uint8_t* message, int data_length);
TZKCI_API void print_ipmb_resp(int stream, const uint8_t* message, int data_length);
TZKCI_API void print_ipmb_br_req(int stream, const uint8_t* message, int data_length);
TZKCI_API void print_ipmb_br_br_req(int stream, const uint8_t* message, int data_length);
TZKCI_API void print_buffer(int stream, const uint8_t* bytes, int length);

#ifdef __cplusplus
}

static_assert(sizeof(chif_pkthdr) == 8, "packet header");
static_assert(sizeof(ipmb_1) == 3 && sizeof(ipmb_2) == 3 && sizeof(ipmb_br) == 3 && sizeof(ipmb_br_br) == 3,
              "three-byte pieces");
static_assert(sizeof(ipmb_req) == 7, "direct request: 7 bytes plus data");
static_assert(sizeof(ipmb_br_req) == 10, "bridged request: 10 bytes plus data");
static_assert(sizeof(ipmb_br_br_req) == 13, "double-bridged request: 13 bytes plus data");
static_assert(sizeof(ipmb_resp) == 8, "response: 7 bytes, data, checksum");
#endif
