// The shared record that one dispatcher server creates in System V shared
// memory and its clients attach to, with the types it is made of (naturally
// aligned, so that the semaphore calls may take any field's address). Every
// field is plain data: the record maps at a different address in each
// process, so references inside it are offsets and no code address or
// process-local handle is kept in it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IPMB_MAX_LENGTH 64
#define IPMB_SLOTS 64
#define IPMB_CLIENTS 10
#define TZKCI_KEY_SIZE 128
#define TZKCI_ARENA_SIZE 114828
#define TZKCI_POOLS 7
#define TZKCI_MAP_BUCKETS 51
#define TZKCI_MAP_KEY_SIZE 20

// One message or packet: at most 64 bytes, header included.
typedef struct ipmb_buffer {
    int32_t length;
    uint8_t buffer[IPMB_MAX_LENGTH];
} ipmb_buffer;

typedef struct shared_memory_stats {
    int32_t sem;
    uint32_t packets_sent;
    uint32_t packets_received;
    uint32_t packets_unsolicited;
    uint32_t packets_discarded;
    uint32_t packets_getmessage;
    uint32_t packets_getmessage_nodata;
    uint32_t packets_getmessage_backoff;
    uint32_t packets_broskanswer;
    uint32_t packets_broskanswer_backoff;
    uint32_t packets_broskack;
    uint32_t packets_broskack_backoff;
} shared_memory_stats;

// One sequence slot. The response handler of an asynchronous transaction
// lives in a table of the owning process; `on_response` only says that one
// is set. The thread fields likewise only mark a running thread.
typedef struct ipmb_thread_data {
    int32_t error;
    int32_t sem;
    int32_t on_response;
    int32_t ms;
    int32_t retry;
    int32_t status;
    ipmb_buffer request;
    ipmb_buffer response;
    int32_t ipmb_thread;
    int32_t timer_thread;
    int32_t pid;
} ipmb_thread_data;

typedef struct dispatch_thread_data {
    char key[TZKCI_KEY_SIZE];
    int32_t reset;
    int64_t heartbeat;
    int32_t start;
    ipmb_thread_data thread_data[IPMB_SLOTS];
    int32_t client_data[IPMB_CLIENTS];
    int32_t sem_lock;
    int32_t sem_status;
    int32_t number_clients;
    int32_t dispatch_thread;
    int32_t secondary_dispatch_thread;
    int32_t watchdog_thread;
    int32_t sem_1;
    int32_t sem_2;
    int32_t sem_3;
    int32_t sem_secondary;
    int32_t sem_channel;
    ipmb_buffer alert;
} dispatch_thread_data;

// A pool of equal blocks; `free_list` and `data` are offsets from the start
// of the shared record, 0 for none.
typedef struct shmem_pool {
    int32_t block_size;
    int32_t block_count;
    uint32_t free_list;
    uint32_t data;
} shmem_pool;

typedef struct shmem_allocator {
    int32_t lock;
    shmem_pool pools[TZKCI_POOLS];
} shmem_allocator;

// The string map: buckets of entries {next, key, item}, all offsets.
typedef struct str2void {
    int32_t lock;
    int32_t buckets;
    uint32_t allocator;
    uint32_t bucket[TZKCI_MAP_BUCKETS];
} str2void;

// What the support layer and the dispatcher keep for themselves: the
// semaphores handed out so far, the number of the alert being delivered
// (each client takes one turn per alert), and whether the server still
// hands out turns for it (a turn taken once that is over is dropped).
typedef struct shared_support {
    int32_t semaphores_used;
    int32_t semaphores_total;
    int32_t alert_generation;
    int32_t alert_open;
} shared_support;

typedef struct shared_memory {
    int32_t ref_count;
    int32_t semid;
    uint8_t signal_value;
    uint8_t fromLun;
    uint8_t fromSa;
    uint16_t fromIcmb;
    shared_memory_stats the_stats;
    dispatch_thread_data the_dispatch;
    str2void the_hash_map;
    shmem_allocator the_allocator;
    uint8_t the_mem[TZKCI_ARENA_SIZE];
    shared_support support;
} shared_memory;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(ipmb_buffer) == 68, "ipmb_buffer is a length and 64 bytes");
static_assert(sizeof(shared_memory_stats) == 48, "a semaphore and eleven counters");
static_assert(sizeof(shmem_allocator) == 4 + 7 * 16, "a lock and seven pools");
#endif
